// The browser build's C API: the same files, previews and messages as the
// program for the same pixels and options; viewing, disk images, bad input.
#include "web/web_api.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk/disk_image.h"
#include "disk/prodos.h"
#include "files/file_ptr.h"
#include "files/picture_read.h"
#include "support/png_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "view/view.h"

namespace {

// Deleter that hands each result back through vorlix_result_free, so a result is released even
// when an ASSERT leaves a test early.
struct ResultFree {
  void operator()(VorlixResult* r) const { vorlix_result_free(r); }
};
using ResultPtr = std::unique_ptr<VorlixResult, ResultFree>;

// Builds the path under VORLIX_TEST_DATA/pictures without checking that the file exists; decoded()
// turns a missing file into an empty Rgba.
std::string sample(const std::string& name) {
  return std::string(VORLIX_TEST_DATA) + "/pictures/" + name;
}

// A bundled picture decoded by the program's own reader, as RGBA (alpha 255).
struct Rgba {
  // Left at 0 by 0 with no pixels when reading fails, so callers test px.empty().
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> px;
};

// Opens the sample in binary mode and reads it with default ReadLimits. It appends four bytes per
// pixel in the reader's order. A 280x192 picture gives 280*192*4 = 215040 bytes. An open or read
// failure returns the empty Rgba.
Rgba decoded(const std::string& name, PictureKind kind) {
  FilePtr f(std::fopen(sample(name).c_str(), "rb"));
  Rgba out;
  if (!f) return out;
  ImagePtr im(readPicture(kind, f.get(), ReadLimits()));
  if (!im) return out;
  out.w = im->w;
  out.h = im->h;
  // The width is widened to size_t before multiplying, so the pixel count is computed in size_t
  // rather than in the narrower pixel-dimension type.
  for (size_t i = 0; i < size_t(im->w) * im->h; ++i)
    out.px.insert(out.px.end(), {im->p[i].r, im->p[i].g, im->p[i].b, 255});
  return out;
}

// The words of `options` (separated by spaces) as the API takes them.
std::string wordsOf(const std::string& options) {
  // Each space becomes a newline. Runs of spaces are not collapsed, so "-q 2" becomes "-q\n2" and
  // "" stays empty.
  std::string words = options;
  for (char& c : words)
    if (c == ' ') c = '\n';
  return words;
}

// Splits on spaces, dropping empty words, then puts the file last, as on a command line. "-q 2"
// with "a.png" gives {"-q", "2", "a.png"}, and "" gives just {"a.png"}.
std::vector<std::string> argsOf(const std::string& options, const std::string& file) {
  std::vector<std::string> args;
  std::string word;
  // The extra trailing space flushes the last word, which would otherwise never be pushed.
  for (char c : options + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      args.push_back(word);
      word.clear();
    }
  }
  args.push_back(file);
  return args;
}

// The result's preview against the pixels of a PNG the program wrote.
void expectPreviewIs(const VorlixResult* r, const std::string& png) {
  // The width and height are ASSERTed before the loop, so `got` is only read when it is as large
  // as the PNG. A pixel counts as differing if any colour byte differs or its alpha is not 255.
  DecodedPng want = readTestPng(png);
  ASSERT_TRUE(want.ok) << png;
  ASSERT_EQ(vorlix_result_preview_width(r), want.w);
  ASSERT_EQ(vorlix_result_preview_height(r), want.h);
  const uint8_t* got = vorlix_result_preview_rgba(r);
  size_t differ = 0;
  for (size_t i = 0; i < want.px.size(); ++i)
    differ += got[4 * i] != want.px[i].r || got[4 * i + 1] != want.px[i].g ||
              got[4 * i + 2] != want.px[i].b || got[4 * i + 3] != 255;
  EXPECT_EQ(differ, 0u) << "pixels differ from " << png;
}

// Copies file i's bytes out of the result; i must be below vorlix_result_file_count.
std::vector<uint8_t> fileBytes(const VorlixResult* r, size_t i) {
  const uint8_t* d = vorlix_result_file_data(r, i);
  return std::vector<uint8_t>(d, d + vorlix_result_file_size(r, i));
}

// Pairs a bundled sample with the reader kind that decodes it.
struct Picture {
  const char* file;
  PictureKind kind;
};
const Picture kPictures[] = {{"rocket_280x192.png", PICTURE_PNG},
                             {"rocket_640x480.jpg", PICTURE_JPG}};

// Each set is run both through the program and through the API on both pictures. The empty set
// checks the defaults.
const char* const kOptionSets[] = {
    "",
    "-dhgr -ntsc",
    "-3200 -q 2 -seed 7",
    "-shr -seed 3",
    "-mono -lookahead 8",
    "-dither bayer8 -fit fill -crop 300x200+10+10",
    "-pack",
    "-naps",
    "-dhgr -pack -naps",
    "-dhgr -bmp -serpentine -gamma 1.4",
    "-3200 -raw -q 1 -seed 2 -saturation 150",
    "-shr -pack -seed 1 -quiet",
    "-nopreview -dhgr -mono",
    "-gr -palette iigs",
    "-dgr -pack -naps -atkin",
};

// For every picture and option set, the program runs in a fresh directory holding only the sample.
// The API then converts the same decoded pixels. Its message must equal the program's standard
// output, and each file must match byte for byte. The preview must match pixel for pixel, and the
// directory must hold nothing else.
TEST(WebApi, ConvertsAsTheProgramDoes) {
  for (const Picture& pic : kPictures) {
    Rgba rgba = decoded(pic.file, pic.kind);
    ASSERT_FALSE(rgba.px.empty()) << pic.file;
    for (const char* options : kOptionSets) {
      SCOPED_TRACE(std::string(pic.file) + " " + options);
      TempDir dir;
      // Only the input is copied in, so anything else found in the directory afterwards was
      // written by the program.
      writeFileBytes(dir.file(pic.file), readFileBytes(sample(pic.file)));
      RunResult run = runProgram(VORLIX_EXE, dir, argsOf(options, pic.file));
      ASSERT_EQ(run.status, 0) << run.err;
      ResultPtr r(
          vorlix_convert(rgba.px.data(), rgba.w, rgba.h, pic.file, wordsOf(options).c_str()));
      ASSERT_TRUE(vorlix_result_ok(r.get())) << vorlix_result_message(r.get());
      EXPECT_EQ(vorlix_result_message(r.get()), run.out);
      // Starts with the input's name because the directory listing includes it.
      std::vector<std::string> made = {pic.file};
      for (size_t i = 0; i < vorlix_result_file_count(r.get()); ++i) {
        std::string name = vorlix_result_file_name(r.get(), i);
        made.push_back(name);
        EXPECT_EQ(fileBytes(r.get(), i), readFileBytes(dir.file(name))) << name;
      }
      std::string preview = vorlix_result_preview_name(r.get());
      // An empty preview name means the result has no preview, so none is compared and none is
      // expected on disk.
      if (!preview.empty()) {
        made.push_back(preview);
        expectPreviewIs(r.get(), dir.file(preview));
      }
      // Sorting removes any dependence on the order in which the result lists its files.
      std::sort(made.begin(), made.end());
      EXPECT_EQ(made, listDir(dir.path)) << "the program wrote other files";
    }
  }
}

// Each case must yield exactly one file. With -hgr the NAPS name drops the extension, while with
// -dhgr it keeps ".dhgr". With -naps the file name already is the NAPS name.
TEST(WebApi, NapsNamesAreTheProgramsNapsNames) {
  Rgba rgba = decoded("rocket_280x192.png", PICTURE_PNG);
  const struct {
    const char* options;
    const char* name;
    const char* naps;
  } cases[] = {{"-hgr", "rocket_280x192.hgr", "rocket_280x192#062000"},
               {"-dhgr", "rocket_280x192.dhgr", "rocket_280x192.dhgr#062000"},
               {"-dhgr -pack -naps", "rocket_280x192#084001", "rocket_280x192#084001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ResultPtr r(vorlix_convert(rgba.px.data(), rgba.w, rgba.h, "rocket_280x192.png",
                               wordsOf(c.options).c_str()));
    ASSERT_EQ(vorlix_result_file_count(r.get()), 1u);
    EXPECT_STREQ(vorlix_result_file_name(r.get(), 0), c.name);
    EXPECT_STREQ(vorlix_result_file_naps_name(r.get(), 0), c.naps);
  }
}

// The program first converts the sample so the file to view exists. Then "-view FILE" writes
// FILE.png. The API, given the same bytes and name, must print the same message and give a preview
// of that name and those pixels.
TEST(WebApi, ViewsAsTheProgramDoes) {
  const struct {
    const char* options;
    const char* file;
  } cases[] = {{"-hgr", "rocket_280x192.hgr"},
               {"-dhgr -pack", "rocket_280x192.08.4001"},
               {"-shr -seed 1", "rocket_280x192.C1.0000"},
               {"-3200 -q 1 -seed 1", "rocket_280x192.C0.0002"},
               {"-gr -pack", "rocket_280x192.08.4002"},
               {"-dgr", "rocket_280x192.dgr"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    writeFileBytes(dir.file("rocket_280x192.png"), readFileBytes(sample("rocket_280x192.png")));
    ASSERT_EQ(runProgram(VORLIX_EXE, dir, argsOf(c.options, "rocket_280x192.png")).status, 0);
    RunResult run = runProgram(VORLIX_EXE, dir, {"-view", c.file});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<unsigned char> bytes = readFileBytes(dir.file(c.file));
    ResultPtr r(vorlix_view(bytes.data(), bytes.size(), c.file));
    ASSERT_TRUE(vorlix_result_ok(r.get())) << vorlix_result_message(r.get());
    EXPECT_EQ(vorlix_result_message(r.get()), run.out);
    EXPECT_EQ(vorlix_result_preview_name(r.get()), std::string(c.file) + ".png");
    expectPreviewIs(r.get(), dir.file(std::string(c.file) + ".png"));
  }
}

// Three conversions, one with a long name containing spaces, go into a .po and a .2mg. Each image
// is unpacked, checked as a ProDOS volume of DISK_525_BLOCKS blocks, and searched for each file by
// name. The expected names show "a long photo name.jpg" stored as "A.LONG.PHOTO.NA", its 15
// leading characters with spaces as dots.
TEST(WebApi, DiskImageHoldsEveryFile) {
  Rgba rocket = decoded("rocket_280x192.png", PICTURE_PNG);
  Rgba photo = decoded("rocket_640x480.jpg", PICTURE_JPG);
  ResultPtr a(vorlix_convert(rocket.px.data(), rocket.w, rocket.h, "rocket.png", "-dhgr"));
  ResultPtr b(vorlix_convert(photo.px.data(), photo.w, photo.h, "a long photo name.jpg",
                             "-shr\n-pack\n-seed\n4"));
  ResultPtr c(vorlix_convert(photo.px.data(), photo.w, photo.h, "photo.jpg", "-hgr\n-pack"));
  const VorlixResult* parts[] = {a.get(), b.get(), c.get()};
  for (const char* image : {"pictures.po", "pictures.2mg"}) {
    SCOPED_TRACE(image);
    // The API takes a non-const pointer array, so the const pointers are cast to match.
    ResultPtr disk(vorlix_disk_image(image, const_cast<VorlixResult* const*>(parts), 3, 0));
    ASSERT_TRUE(vorlix_result_ok(disk.get())) << vorlix_result_message(disk.get());
    ASSERT_EQ(vorlix_result_file_count(disk.get()), 1u);
    EXPECT_STREQ(vorlix_result_file_name(disk.get(), 0), image);
    std::vector<uint8_t> bytes = fileBytes(disk.get(), 0);
    size_t offset = 0, blocks = 0;
    ProdosVolume vol;
    std::string why;
    // Yields the byte offset of block 0 and the block count for the container named by the
    // extension. The volume can then be checked the same way for both image kinds.
    ASSERT_TRUE(diskImageBlocks(bytes, diskContainerOf(image), &offset, &blocks, &why)) << why;
    ASSERT_TRUE(prodosCheck(bytes.data() + offset, blocks, &vol, &why)) << why;
    EXPECT_EQ(blocks, DISK_525_BLOCKS);
    const struct {
      const char* name;
      const VorlixResult* from;
    } want[] = {{"ROCKET", a.get()}, {"A.LONG.PHOTO.NA", b.get()}, {"PHOTO", c.get()}};
    for (const auto& w : want) {
      SCOPED_TRACE(w.name);
      const ProdosEntry* found = nullptr;
      for (const ProdosEntry& e : vol.entries)
        if (e.name == w.name) found = &e;
      ASSERT_NE(found, nullptr);
      std::vector<uint8_t> data;
      ASSERT_TRUE(prodosFileData(bytes.data() + offset, blocks, *found, &data));
      // Each conversion produced a single file, and the disk's copy must equal it.
      EXPECT_EQ(data, fileBytes(w.from, 0));
    }
  }
}

// Each picture of a result against the PNGs -view wrote in `dir`, in order.
void expectPicturesAre(const VorlixResult* r, const TempDir& dir,
                       const std::vector<std::string>& names) {
  // The count must match before any index is used. Each picture's PNG file name comes from the
  // result itself and is looked up among the files -view wrote. Its name, size and every pixel are
  // then compared, with alpha required to be 255.
  ASSERT_EQ(vorlix_result_picture_count(r), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    std::string png = vorlix_result_picture_file_name(r, i);
    DecodedPng want = readTestPng(dir.file(png));
    ASSERT_TRUE(want.ok) << png;
    EXPECT_STREQ(vorlix_result_picture_name(r, i), names[i].c_str());
    ASSERT_EQ(vorlix_result_picture_width(r, i), want.w);
    ASSERT_EQ(vorlix_result_picture_height(r, i), want.h);
    const uint8_t* got = vorlix_result_picture_rgba(r, i);
    size_t differ = 0;
    for (size_t p = 0; p < want.px.size(); ++p)
      differ += got[4 * p] != want.px[p].r || got[4 * p + 1] != want.px[p].g ||
                got[4 * p + 2] != want.px[p].b || got[4 * p + 3] != 255;
    EXPECT_EQ(differ, 0u) << "pixels differ from " << png;
  }
}

// An image -disk made with pictures of several kinds: the page shows each as
// -view IMAGE writes it, with its messages, under its path on the disk.
TEST(WebApi, ViewsEveryPictureOfADiskImage) {
  // Three copies of one sample under different names plus the photo are put on one disk with
  // differing options. The expected picture order, ROCKET, PHOTO, WIDE, TALL, follows the order of
  // the files on the -disk command line.
  for (const char* image : {"pics.po", "pics.2mg"}) {
    SCOPED_TRACE(image);
    TempDir dir;
    for (const char* name : {"rocket.png", "wide.png", "tall.png"})
      writeFileBytes(dir.file(name), readFileBytes(sample("rocket_280x192.png")));
    writeFileBytes(dir.file("photo.jpg"), readFileBytes(sample("rocket_640x480.jpg")));
    ASSERT_EQ(runProgram(VORLIX_EXE, dir, {"-disk", image, "rocket.png", "-dhgr", "-pack",
                                           "photo.jpg", "-shr", "-seed", "1", "wide.png",
                                           "-3200", "-q", "1", "tall.png"})
                  .status,
              0);
    RunResult run = runProgram(VORLIX_EXE, dir, {"-view", image});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<unsigned char> bytes = readFileBytes(dir.file(image));
    ResultPtr r(vorlix_view(bytes.data(), bytes.size(), image));
    ASSERT_TRUE(vorlix_result_ok(r.get())) << vorlix_result_message(r.get());
    EXPECT_EQ(vorlix_result_message(r.get()), run.out);
    expectPicturesAre(r.get(), dir, {"ROCKET", "PHOTO", "WIDE", "TALL"});
    // A picture's file name is the image name, a dot, its ProDOS name and ".png".
    EXPECT_STREQ(vorlix_result_picture_file_name(r.get(), 0),
                 (std::string(image) + ".ROCKET.png").c_str());
    // The preview is the first picture of the disk.
    EXPECT_STREQ(vorlix_result_preview_name(r.get()), vorlix_result_picture_file_name(r.get(), 0));
    expectPreviewIs(r.get(), dir.file(vorlix_result_picture_file_name(r.get(), 0)));
  }
}

// The two-file double hi-res form given both files, in either order, is the
// picture -view shows with the companion beside it; a half alone is shown as
// -view shows it alone; files that are no pair get a message.
TEST(WebApi, ViewsTheTwoFileForm) {
  TempDir made;
  writeFileBytes(made.file("rocket.png"), readFileBytes(sample("rocket_280x192.png")));
  ASSERT_EQ(runProgram(VORLIX_EXE, made, {"-dhgr", "rocket.png"}).status, 0);
  std::vector<unsigned char> screen = readFileBytes(made.file("rocket.dhgr"));
  // A whole double hi-res screen is 16384 bytes. The first 8192 are taken as the aux half and the
  // rest as the main half.
  ASSERT_EQ(screen.size(), 16384u);
  std::vector<unsigned char> aux(screen.begin(), screen.begin() + 8192);
  std::vector<unsigned char> main(screen.begin() + 8192, screen.end());
  for (const char* first : {"PIC.BIN", "pic.aux"}) {
    SCOPED_TRACE(first);
    std::string name = first, other;
    bool otherIsAux = false;
    // The API's companion name for an 8192-byte file must be the one viewCompanionName gives. A
    // full 16384-byte file has no companion and gets "".
    ASSERT_TRUE(viewCompanionName(name, &other, &otherIsAux));
    EXPECT_EQ(vorlix_view_companion(first, 8192), other);
    EXPECT_STREQ(vorlix_view_companion(first, 16384), "");
    // When the companion is the aux file, the named file holds the main half, and the reverse when
    // it is not.
    const std::vector<unsigned char>& mine = otherIsAux ? main : aux;
    const std::vector<unsigned char>& theirs = otherIsAux ? aux : main;
    TempDir dir;
    writeFileBytes(dir.file(name), mine);
    // With only its own half on disk, -view sees the file alone. The API must match whether that
    // succeeds and what it prints.
    RunResult alone = runProgram(VORLIX_EXE, dir, {"-view", name});
    ResultPtr half(vorlix_view(mine.data(), mine.size(), first));
    EXPECT_EQ(vorlix_result_ok(half.get()), alone.status == 0);
    EXPECT_EQ(vorlix_result_message(half.get()), alone.out);
    // Once the companion is written, the second -view shows the pair, and vorlix_view_pair must
    // reproduce it.
    writeFileBytes(dir.file(other), theirs);
    RunResult run = runProgram(VORLIX_EXE, dir, {"-view", name});
    ASSERT_EQ(run.status, 0) << run.err;
    ResultPtr r(vorlix_view_pair(mine.data(), mine.size(), first, theirs.data(), theirs.size(),
                                 other.c_str()));
    ASSERT_TRUE(vorlix_result_ok(r.get())) << vorlix_result_message(r.get());
    EXPECT_EQ(vorlix_result_message(r.get()), run.out);
    expectPicturesAre(r.get(), dir, {name});
    expectPreviewIs(r.get(), dir.file(name + ".png"));
  }
  // An .hgr name has no companion even at half-screen size.
  EXPECT_STREQ(vorlix_view_companion("pic.hgr", 8192), "");
  const struct {
    const char* what;
    size_t len, otherLen;
    const char* name;
    const char* other;
  } bad[] = {{"another picture's half", 8192, 8192, "PIC.BIN", "OTHER.AUX"},
             {"no pair's names", 8192, 8192, "PIC.HGR", "PIC.AUX"},
             {"a short half", 8192, 4000, "PIC.BIN", "PIC.AUX"},
             {"a whole screen", 16384, 8192, "PIC.BIN", "PIC.AUX"}};
  // Contents do not matter here: every case fails on names or lengths. Each must report "not the
  // two halves" and give no pictures.
  std::vector<unsigned char> zeros(16384, 0);
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    ResultPtr r(vorlix_view_pair(zeros.data(), b.len, b.name, zeros.data(), b.otherLen, b.other));
    EXPECT_FALSE(vorlix_result_ok(r.get()));
    EXPECT_NE(std::string(vorlix_result_message(r.get())).find("not the two halves"),
              std::string::npos)
        << vorlix_result_message(r.get());
    EXPECT_EQ(vorlix_result_picture_count(r.get()), 0u);
  }
}

// A damaged or empty image gets -view's message and shows nothing.
TEST(WebApi, DamagedDiskImageGetsTheProgramsMessage) {
  // A good one-file volume is made first, and the damaged cases are derived from it. The program
  // must fail on each. The API must fail with the program's exact message, which names the file,
  // and show no picture or preview.
  TempDir dir;
  writeFileBytes(dir.file("rocket.png"), readFileBytes(sample("rocket_280x192.png")));
  ASSERT_EQ(runProgram(VORLIX_EXE, dir, {"-disk", "good.po", "rocket.png"}).status, 0);
  std::vector<unsigned char> good = readFileBytes(dir.file("good.po"));
  std::vector<unsigned char> freed = good;
  freed[6 * 512 + 1] = 0xFF;  // the bitmap says used blocks are free
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {{"cut.po", std::vector<unsigned char>(good.begin(), good.begin() + 3 * 512)},
               {"freed.po", freed},
               {"empty.2mg", {}},
               {"text.hdv", std::vector<unsigned char>(140 * 1024, 'a')},
               {"blank.po", std::vector<unsigned char>(good.size(), 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(dir.file(c.name), c.bytes);
    RunResult run = runProgram(VORLIX_EXE, dir, {"-view", c.name});
    EXPECT_NE(run.status, 0);
    ResultPtr r(vorlix_view(c.bytes.data(), c.bytes.size(), c.name));
    EXPECT_FALSE(vorlix_result_ok(r.get()));
    EXPECT_EQ(vorlix_result_message(r.get()), run.out);
    EXPECT_NE(run.out.find(c.name), std::string::npos) << run.out;
    EXPECT_EQ(vorlix_result_picture_count(r.get()), 0u);
    EXPECT_EQ(vorlix_result_preview_rgba(r.get()), nullptr);
  }
}

// A bad view must fail with a message naming the file and give no preview. A bad conversion must
// fail with a message containing the expected text and give no files.
TEST(WebApi, BadInputGivesAMessage) {
  std::vector<uint8_t> text(2000, 'a');
  std::vector<uint8_t> screen(100, 0);  // far short of a hi-res screen
  const struct {
    const char* what;
    const uint8_t* data;
    size_t len;
    const char* name;
  } views[] = {{"a text file", text.data(), text.size(), "notes.txt"},
               {"a truncated screen", screen.data(), screen.size(), "photo.hgr"},
               {"nothing", nullptr, 0, "empty.hgr"}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.what);
    ResultPtr r(vorlix_view(v.data, v.len, v.name));
    EXPECT_FALSE(vorlix_result_ok(r.get()));
    EXPECT_NE(std::string(vorlix_result_message(r.get())).find(v.name), std::string::npos)
        << vorlix_result_message(r.get());
    EXPECT_EQ(vorlix_result_preview_rgba(r.get()), nullptr);
  }
  // A 20x20 grey RGBA buffer, 400 pixels, shared by every conversion case.
  std::vector<uint8_t> px(20 * 20 * 4, 128);
  const struct {
    const char* what;
    uint32_t w, h;
    const char* words;
    const char* message;
  } converts[] = {
      {"over -maxpixels", 20, 20, "-maxpixels\n399", "20x20"},
      {"over the size limit", 65536, 65536, "", "65536x65536"},
      {"no pixels", 0, 20, "", "0x20"},
      {"a wrong value", 20, 20, "-gamma\nx", "vorlix: option '-gamma' needs a number"},
      {"a value missing", 20, 20, "-dither", "vorlix: option '-dither' needs a value"},
      {"a file word", 20, 20, "-dhgr\nother.png", "'other.png' is not an option"},
      {"a run's option", 20, 20, "-o\nout", "'-o' is not an option"},
      {"a crop outside", 20, 20, "-crop\n10x10+50+50", "lies outside the picture"},
  };
  for (const auto& c : converts) {
    SCOPED_TRACE(c.what);
    ResultPtr r(vorlix_convert(px.data(), c.w, c.h, "square.png", c.words));
    EXPECT_FALSE(vorlix_result_ok(r.get()));
    EXPECT_NE(std::string(vorlix_result_message(r.get())).find(c.message), std::string::npos)
        << vorlix_result_message(r.get());
    EXPECT_EQ(vorlix_result_file_count(r.get()), 0u);
  }
}

}  // namespace
