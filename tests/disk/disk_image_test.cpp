// Disk images: naming and containers, and -disk end to end, every image read
// back through the ProDOS checker and compared with the files a plain run writes.
#include "disk/disk_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Each word goes through prodosNameFrom, with "FALLBACK" used when nothing usable is left, and
// every result must also pass prodosNameValid. Names stop at 15 characters: "my  holiday photo"
// becomes "MY.HOLIDAY.PHOT". A cut that would end on a separator drops it, so "abcdefghijklmn_opq"
// gives 14 letters rather than "ABCDEFGHIJKLMN.". A leading digit gets a P in front, as in
// "P2024.TRIP".
TEST(DiskImage, NamesFollowTheDocumentedRules) {
  struct Case {
    const char* word;
    const char* name;
  };
  const Case cases[] = {
      {"photo", "PHOTO"},
      {"rocket_640x427", "ROCKET.640X427"},
      {"my  holiday photo", "MY.HOLIDAY.PHOT"},
      {"2024-trip", "P2024.TRIP"},
      {"_x_", "X"},
      {"café", "CAF"},
      {"a.b..c", "A.B.C"},
      {"averyveryverylongname", "AVERYVERYVERYLO"},
      {"abcdefghijklmn_opq", "ABCDEFGHIJKLMN"},
      {"---", "FALLBACK"},
      {"", "FALLBACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::string name = prodosNameFrom(c.word, "FALLBACK");
    EXPECT_EQ(name, c.name);
    EXPECT_TRUE(prodosNameValid(name));
  }
  // Repeated stems get ".2", ".3" and so on. The stem is shortened so the whole name stays at 15
  // characters: "ROCKET.640X427" becomes "ROCKET.640X42.2". "pictures" also gets ".2", and the
  // stem "##", which has no usable character, comes out as "PICTURE".
  std::vector<DiskFile> files(5);
  files[0].stem = files[1].stem = files[2].stem = "rocket_640x427";
  files[3].stem = "pictures";
  files[4].stem = "##";
  EXPECT_EQ(diskFileNames(files),
            (std::vector<std::string>{"ROCKET.640X427", "ROCKET.640X42.2", "ROCKET.640X42.3",
                                      "PICTURES.2", "PICTURE"}));
}

// Only the extension of the last path component counts, and case does not matter. ".po" and ".hdv"
// both mean a bare ProDOS-order image, while "x.po/a" and ".2img" mean no container.
TEST(DiskImage, ContainerComesFromTheExtension) {
  EXPECT_EQ(diskContainerOf("a.po"), DISK_PO);
  EXPECT_EQ(diskContainerOf("dir.x/A.HDV"), DISK_PO);
  EXPECT_EQ(diskContainerOf("a.2mg"), DISK_2MG);
  for (const char* other : {"a.dsk", "a.do", "po", "x.po/a", "a.2img", "a"})
    EXPECT_EQ(diskContainerOf(other), DISK_NONE) << other;
}

// ----- -disk end to end -----

RunResult run(const TempDir& dir, const std::vector<std::string>& args) {
  // Runs the built program with the given arguments in the test folder and returns its status and
  // output.
  return runProgram(VORLIX_EXE, dir, args);
}

// Copies a picture from the test data's pictures folder into the test folder under a new name.
void copyPicture(const TempDir& dir, const char* from, const std::string& to) {
  writeFileBytes(dir.file(to), readFileBytes(std::string(VORLIX_TEST_DATA) + "/pictures/" + from));
}

// An image file read back: its bytes, where its volume is and what the checker found.
struct ReadBack {
  Bytes bytes;
  // offset is where block 0 of the volume starts inside bytes: after the 64-byte header for 2IMG,
  // and 0 for a bare image. blocks is the volume's block count.
  size_t offset = 0, blocks = 0;
  ProdosVolume vol;
  // True only when both the container and the ProDOS checker accepted the image.
  bool ok = false;
  const uint8_t* volume() const { return bytes.data() + offset; }
  // Returns a copy of the 512-byte block b counted from the volume's start, not the file's.
  Bytes block(size_t b) const {
    return Bytes(volume() + b * PRODOS_BLOCK_BYTES, volume() + (b + 1) * PRODOS_BLOCK_BYTES);
  }
};

// Finds the volume inside the container first. Only if that succeeds is the volume passed to
// prodosCheck, thanks to the short-circuiting &&. Either step's reason lands in the test failure.
// The result is returned even on failure, so callers test ok before using vol.
ReadBack readImage(const std::string& path) {
  ReadBack r;
  r.bytes = readFileBytes(path);
  std::string why;
  r.ok = diskImageBlocks(r.bytes, diskContainerOf(path), &r.offset, &r.blocks, &why) &&
         prodosCheck(r.volume(), r.blocks, &r.vol, &why);
  EXPECT_TRUE(r.ok) << path << ": " << why;
  return r;
}

// Linear search by full path as prodosPath builds it, such as "PICTURES/P51". The pointer refers
// into r.vol.entries, so it lives only as long as r does.
const ProdosEntry* entryAt(const ReadBack& r, const std::string& path) {
  for (const ProdosEntry& e : r.vol.entries)
    if (prodosPath(r.vol, e) == path) return &e;
  return nullptr;
}

// A missing entry or unreadable data gives a test failure and whatever bytes were gathered, often
// none.
Bytes fileData(const ReadBack& r, const std::string& path) {
  const ProdosEntry* e = entryAt(r, path);
  Bytes out;
  EXPECT_NE(e, nullptr) << path;
  if (e) {
    EXPECT_TRUE(prodosFileData(r.volume(), r.blocks, *e, &out));
  }
  return out;
}

// The blocks a file takes (key, index and data blocks), from the layout.
std::vector<size_t> fileBlocks(const ReadBack& r, const ProdosEntry& e) {
  // The key block always belongs to the file. For a seedling file it is the only block.
  std::vector<size_t> blocks{e.keyBlock};
  // An index block holds 256 pointers, with low bytes in its first half and high bytes in its
  // second. For example, ib[3] = 0x12 and ib[259] = 0x01 give block 0x0112 = 274. Zero pointers
  // mark unused or sparse slots and are skipped.
  auto listed = [&](size_t index, std::vector<size_t>* out) {
    const uint8_t* ib = r.volume() + index * PRODOS_BLOCK_BYTES;
    for (int i = 0; i < 256; ++i)
      if (size_t b = ib[i] | ib[256 + i] << 8) out->push_back(b);
  };
  // In a sapling file the key block is the index block itself.
  if (e.storage == PRODOS_SAPLING) listed(e.keyBlock, &blocks);
  // In a tree file the key block lists index blocks. Each of those is added, followed by the data
  // blocks it lists.
  if (e.storage == PRODOS_TREE) {
    std::vector<size_t> indexes;
    listed(e.keyBlock, &indexes);
    for (size_t i : indexes) {
      blocks.push_back(i);
      listed(i, &blocks);
    }
  }
  return blocks;
}

// Every mode, in an order that sticky -pack and -raw allow, and the file each
// writes without -disk, with its ProDOS type.
struct ModeFile {
  // plain is the file name a run without -disk writes; type and aux are the ProDOS file type and
  // aux type expected on the disk.
  const char* plain;
  uint8_t type;
  uint16_t aux;
};
// The eight "p.png" words line up, in order, with the eight entries of kEveryModeFiles and with
// the disk names P, P.2 … P.8. Once given, -raw and -pack stay on for the pictures after them.
const std::vector<std::string> kEveryMode = {"-hgr",  "p.png", "-dhgr", "p.png", "-shr",  "p.png",
                                             "-3200", "p.png", "-raw",  "p.png", "-pack", "-hgr",
                                             "p.png", "-dhgr", "p.png", "-shr",  "p.png"};
const ModeFile kEveryModeFiles[] = {
    {"p.hgr", 0x06, 0x2000},     {"p.dhgr", 0x06, 0x2000},    {"p.C1.0000", 0xC1, 0x0000},
    {"p.C0.0002", 0xC0, 0x0002}, {"p.C1.0002", 0xC1, 0x0002}, {"p.08.4000", 0x08, 0x4000},
    {"p.08.4001", 0x08, 0x4001}, {"p.C0.0001", 0xC0, 0x0001},
};

// Takes a by value and returns it with b appended, so calls can be nested.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DiskImageRun, EveryModeIntoEachContainerEqualsThePlainFiles) {
  TempDir dir;
  copyPicture(dir, "rocket_640x427.png", "p.png");
  // The "after" folder receives the files the image runs write again after "-disk -".
  ASSERT_EQ(system(("mkdir " + quoted(dir.file("after"))).c_str()), 0);
  // Options stick, so each image gets a run of its own.
  const std::vector<std::string> runs[] = {{},
                                           {"-disk", "photos.po"},
                                           {"-disk", "photos.2mg"},
                                           {"-disksize", "65535", "-disk", "photos.hdv"}};
  for (const std::vector<std::string>& disk : runs) {
    // The same -seed and -q lead every run, so each image's files can be compared byte for byte
    // with the plain run's.
    std::vector<std::string> args = plus(plus({"-seed", "1", "-q", "1"}, disk), kEveryMode);
    // "-disk -" switches later pictures back to plain files. Sending them into "after" keeps the
    // plain run's files from being overwritten.
    if (!disk.empty()) args = plus(args, {"-disk", "-", "-o", "after", "p.png"});
    RunResult r = run(dir, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  EXPECT_TRUE(fileExists(dir.file("after/p.C0.0001")));  // -disk - writes files again
  // Seven blocks are fixed on every volume: blocks 0–1, the directory in blocks 2–5 and the bitmap
  // in block 6. The files' own blocks are added to them.
  uint32_t needed = 7;
  for (const ModeFile& m : kEveryModeFiles)
    needed += prodosFileBlocks(uint32_t(readFileBytes(dir.file(m.plain)).size()));
  const char* names[] = {"P", "P.2", "P.3", "P.4", "P.5", "P.6", "P.7", "P.8"};
  for (const char* image : {"photos.po", "photos.2mg", "photos.hdv"}) {
    SCOPED_TRACE(image);
    ReadBack back = readImage(dir.file(image));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.vol.name, "PHOTOS");
    // An explicit -disksize is kept. Otherwise a new image takes 280 blocks if everything fits,
    // else 1600.
    uint32_t size = std::string(image) == "photos.hdv" ? 65535 : needed <= 280 ? 280 : 1600;
    EXPECT_EQ(back.vol.totalBlocks, size);
    EXPECT_EQ(back.blocks, size);
    ASSERT_EQ(back.vol.entries.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
      SCOPED_TRACE(names[i]);
      const ProdosEntry* e = entryAt(back, names[i]);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->fileType, kEveryModeFiles[i].type);
      EXPECT_EQ(e->auxType, kEveryModeFiles[i].aux);
      // Every file written to the disk carries access 0xC3.
      EXPECT_EQ(e->access, 0xC3);
      EXPECT_GE(e->created.year, 2024);
      EXPECT_EQ(fileData(back, names[i]), readFileBytes(dir.file(kEveryModeFiles[i].plain)));
    }
  }
  // The 2IMG header: creator, version, ProDOS order, blocks, data where it says.
  Bytes two = readFileBytes(dir.file("photos.2mg"));
  ASSERT_GE(two.size(), 64u);
  // Eight bytes: the 2IMG magic followed by a four-byte creator code.
  EXPECT_EQ(std::string(two.begin(), two.begin() + 8), "2IMGVRLX");
  auto le32 = [&](size_t at) {
    return two[at] | two[at + 1] << 8 | two[at + 2] << 16 | two[at + 3] << 24;
  };
  // Header length 64 at offset 8, then version 1 at offset 10.
  EXPECT_EQ(two[8] | two[9] << 8, 64);
  EXPECT_EQ(two[10] | two[11] << 8, 1);
  // Image format 1 at offset 12 means ProDOS block order.
  EXPECT_EQ(le32(12), 1);
  // The block count at 20 times 512, plus the 64-byte header, is the whole file.
  EXPECT_EQ(le32(20) * 512 + 64, int(two.size()));
  // The data offset is at 24 and the data length at 28.
  EXPECT_EQ(le32(24), 64);
  EXPECT_EQ(le32(28) + 64, int(two.size()));
  // The comment and creator-data offsets and lengths at 32–47 are all zero, so nothing follows the
  // blocks.
  EXPECT_EQ(le32(32) | le32(36) | le32(40) | le32(44), 0);
  // Previews are still written; no screen file but the plain run's.
  for (const char* preview : {"p_hgr.png", "p_dhgr.png", "p_shr.png", "p_3200.png"})
    EXPECT_TRUE(fileExists(dir.file(preview))) << preview;
  // 17 = p.png, the plain run's 8 files, 4 previews, 3 images and the "after" folder. No image run
  // left a screen file here.
  EXPECT_EQ(listDir(dir.path).size(),
            1u + 8 + 4 + 3 + 1);  // picture, files, previews, images, folder
}

TEST(DiskImageRun, SixtyPicturesIntoAnImageOf800K) {
  TempDir dir;
  // args put every picture onto a 1600-block image; plain writes the same pictures as files into
  // "plain".
  std::vector<std::string> args{"-disksize", "1600", "-disk", "many.po"}, plain{"-o", "plain"};
  ASSERT_EQ(system(("mkdir " + quoted(dir.file("plain"))).c_str()), 0);
  for (int i = 1; i <= 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.png", i);
    copyPicture(dir, "rocket_280x192.png", name);
    args.push_back(name);
    plain.push_back(name);
  }
  // The plain pictures come first. "-disk -" then closes any earlier image, and the image
  // arguments follow, so both sets come from one run.
  RunResult r = run(dir, plus(plain, plus({"-disk", "-"}, args)));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ReadBack back = readImage(dir.file("many.po"));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.blocks, 1600u);
  // 61 = 60 pictures plus the PICTURES subdirectory entry.
  ASSERT_EQ(back.vol.entries.size(), 61u);
  ASSERT_EQ(back.vol.dirs.size(), 2u);
  EXPECT_EQ(back.vol.dirs[1].name, "PICTURES");
  for (int i = 1; i <= 60; ++i) {
    char path[32], file[32];
    // The first 50 files fill the volume directory. Its four blocks of 13 entries less the header
    // leave 51 slots, and the last one goes to PICTURES, so the rest land inside PICTURES.
    std::snprintf(path, sizeof path, "%sP%02d", i <= 50 ? "" : "PICTURES/", i);
    std::snprintf(file, sizeof file, "plain/p%02d.hgr", i);
    SCOPED_TRACE(path);
    EXPECT_EQ(fileData(back, path), readFileBytes(dir.file(file)));
  }
}

TEST(DiskImageRun, PicturesSideBySideGiveTheSameImage) {
  TempDir dir;
  const char* pictures[] = {"rocket_280x192.png", "horse_400x328.png", "logo_200x200_1cpp.xpm",
                            "camera_512x512_grey.jpg"};
  std::vector<std::string> words;
  for (const char* p : pictures) {
    copyPicture(dir, p, p);
    words.push_back(p);
  }
  // Eight pictures: each of the four as it is, then each again as packed double hi-res.
  std::vector<std::string> mix = plus(plus(words, {"-dhgr", "-pack"}), words);
  // The two runs differ only in -j 1 and -j 4. The entries, key blocks and data must still match
  // one for one.
  ASSERT_EQ(run(dir, plus({"-j", "1", "-disk", "one.po"}, mix)).status, 0);
  ASSERT_EQ(run(dir, plus({"-j", "4", "-disk", "four.po"}, mix)).status, 0);
  ReadBack one = readImage(dir.file("one.po")), four = readImage(dir.file("four.po"));
  // Eight files, then the note of which picture the cut names are for.
  ASSERT_EQ(one.vol.entries.size(), 9u);
  ASSERT_EQ(four.vol.entries.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    const ProdosEntry& a = one.vol.entries[i];
    const ProdosEntry& b = four.vol.entries[i];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.keyBlock, b.keyBlock);
    EXPECT_EQ(a.fileType, b.fileType);
    EXPECT_EQ(a.auxType, b.auxType);
    EXPECT_EQ(fileData(one, a.name), fileData(four, b.name));
  }
  // The second rocket only loses a digit to its ".2" suffix, and it has no line in the notes.
  EXPECT_EQ(one.vol.entries[0].name, "ROCKET.280X192");
  EXPECT_EQ(one.vol.entries[4].name, "ROCKET.280X19.2");
  EXPECT_EQ(one.vol.entries[8].name, "VORLIX.NAMES");
  EXPECT_EQ(one.vol.entries[8].fileType, 0x04);
  // One carriage-return-ended line per file whose stem was cut, giving the disk name and then the
  // stem. Pictures whose names fit whole, such as the rocket and the horse, are not listed.
  const std::string notes =
      "LOGO.200X200.1C logo_200x200_1cpp\rCAMERA.512X512 camera_512x512_grey\r"
      "LOGO.200X200..2 logo_200x200_1cpp\rCAMERA.512X51.2 camera_512x512_grey\r";
  EXPECT_EQ(fileData(one, "VORLIX.NAMES"), Bytes(notes.begin(), notes.end()));
}

// Pictures whose names cut the same each keep a file of their own across
// runs, and running a command again replaces its files instead of adding.
TEST(DiskImageRun, PicturesCutToTheSameNameKeepTheirOwnFiles) {
  TempDir dir;
  copyPicture(dir, "rocket_280x192.png", "vacation_photo_001.png");
  copyPicture(dir, "horse_400x328.png", "vacation_photo_002.png");
  // "vacation_photo_001" is cut to "VACATION.PHOTO", with the trailing dot dropped.
  ASSERT_EQ(run(dir, {"-disk", "v.po", "vacation_photo_001.png"}).status, 0);
  ReadBack first = readImage(dir.file("v.po"));
  // The second picture cuts to the same name, so it takes ".2" rather than replacing the first
  // one's file.
  RunResult r = run(dir, {"-disk", "v.po", "vacation_photo_002.png"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err,
            "vorlix: note: 'vacation_photo_002' goes onto v.po as VACATION.PHOT.2: VACATION.PHOTO "
            "there is another picture's\n");
  // 17 blocks: a hi-res screen of 8192 bytes fills 16 data blocks plus one index block.
  EXPECT_NE(r.out.find("Added 'VACATION.PHOT.2' ($06/$2000, 17 blocks) to v.po\n"),
            std::string::npos)
      << r.out;
  ReadBack second = readImage(dir.file("v.po"));
  EXPECT_EQ(fileData(second, "VACATION.PHOTO"), fileData(first, "VACATION.PHOTO"));
  // Both again, in another mode and the other order, in one run and in two.
  const std::vector<std::string> again[] = {
      {"-dhgr", "-disk", "v.po", "vacation_photo_002.png", "vacation_photo_001.png"},
      {"-disk", "v.po", "vacation_photo_001.png"},
      {"-disk", "v.po", "vacation_photo_002.png"},
  };
  for (const std::vector<std::string>& args : again) {
    r = run(dir, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Added"), std::string::npos) << r.out;
  }
  // "-disk -" writes both pictures as plain files for comparison; their last mode was plain
  // hi-res.
  r = run(dir, {"-disk", "-", "vacation_photo_001.png", "vacation_photo_002.png"});
  ASSERT_EQ(r.status, 0);
  ReadBack back = readImage(dir.file("v.po"));
  EXPECT_EQ(back.vol.entries.size(), 3u);  // the two pictures and the notes
  EXPECT_EQ(fileData(back, "VACATION.PHOTO"), readFileBytes(dir.file("vacation_photo_001.hgr")));
  EXPECT_EQ(fileData(back, "VACATION.PHOT.2"), readFileBytes(dir.file("vacation_photo_002.hgr")));
}

TEST(DiskImageRun, AddingReplacesSameNamesAndKeepsEverythingElse) {
  TempDir dir;
  for (const char* p : {"a.png", "b.png", "c.png"}) copyPicture(dir, "rocket_280x192.png", p);
  // A goes on as plain hi-res and B as packed, since -pack stays on after it is given.
  ASSERT_EQ(run(dir, {"-disk", "photos.po", "a.png", "-pack", "b.png"}).status, 0);
  ReadBack before = readImage(dir.file("photos.po"));
  ASSERT_TRUE(before.ok);
  // B and C go onto the image as double hi-res. Then "-disk -" writes b.dhgr as a plain file to
  // compare against.
  RunResult r = run(dir, {"-dhgr", "-disk", "photos.po", "b.png", "c.png", "-disk", "-", "b.png"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ReadBack after = readImage(dir.file("photos.po"));
  ASSERT_TRUE(after.ok);
  ASSERT_EQ(after.vol.entries.size(), 3u);
  // An existing image keeps its size when files are added.
  EXPECT_EQ(after.bytes.size(), before.bytes.size());
  EXPECT_EQ(after.vol.name, "PHOTOS");
  const ProdosEntry* b = entryAt(after, "B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->fileType, 0x06);
  EXPECT_EQ(fileData(after, "B"), readFileBytes(dir.file("b.dhgr")));
  // c.png was copied from the same picture as b.png, so C matches b.dhgr too.
  EXPECT_EQ(fileData(after, "C"), readFileBytes(dir.file("b.dhgr")));  // the same picture
  EXPECT_EQ(fileData(after, "A"), fileData(before, "A"));
  // Every block but the directory, the bitmap and those of the files B was
  // and B and C are now is as it was.
  std::vector<bool> changed(after.blocks);
  // Block 2 holds the volume directory entries that change and block 6 is the bitmap. Both are
  // expected to differ.
  changed[2] = changed[6] = true;
  // The blocks of B as it was and of B and C as they are now may differ too. C has no entry in
  // before, so entryAt returns null there.
  for (const ReadBack* rb : {&before, &after})
    for (const char* name : {"B", "C"})
      if (const ProdosEntry* e = entryAt(*rb, name))
        for (size_t blk : fileBlocks(*rb, *e)) changed[blk] = true;
  for (size_t blk = 0; blk < after.blocks; ++blk)
    if (!changed[blk]) {
      EXPECT_EQ(after.block(blk), before.block(blk)) << "block " << blk;
    }
}

// damage turns a copy of a good image into a bad one. why is text the refusal must contain.
struct BadImage {
  const char* name;
  const char* image;
  std::function<void(Bytes&)> damage;
  const char* why;
};

TEST(DiskImageRun, DamagedForeignAndFullImagesAreLeftAlone) {
  TempDir dir;
  copyPicture(dir, "rocket_280x192.png", "p.png");
  // good.po and good.2mg each hold one hi-res P. Each table case starts from one of them.
  ASSERT_EQ(run(dir, {"-disk", "good.po", "p.png", "-disk", "good.2mg", "p.png"}).status, 0);
  const Bytes good = readFileBytes(dir.file("good.po"));
  const Bytes good2 = readFileBytes(dir.file("good.2mg"));
  // Block 2 starts at byte 1024. Four bytes of pointers and the 0x27-byte header entry come before
  // P's entry, whose key block is at entry offsets 0x11–0x12, little-endian. It reads the bare .po
  // layout only.
  auto keyBlockOfP = [&](const Bytes& img) {
    return img[1024 + 4 + 0x27 + 0x11] | img[1024 + 4 + 0x27 + 0x12] << 8;
  };
  const BadImage table[] = {
      {"not ProDOS", "zero.po", [](Bytes& b) { b.assign(280 * 512, 0); },
       "not a ProDOS volume (block 2 holds no volume directory)"},
      {"text file", "text.po", [](Bytes& b) { b.assign(100, 'x'); },
       "its size is not a whole number of 512-byte blocks"},
      {"empty file", "empty.po", [](Bytes& b) { b.clear(); }, "too small for a ProDOS volume"},
      {"bitmap claims used blocks free", "bitmap.po", [](Bytes& b) { b[6 * 512] = 0xFF; },
       "block 0 is in use but the bitmap marks it free"},
      {"directory loop", "loop.po", [](Bytes& b) { b[5 * 512 + 2] = 2; }, "already in use"},
      {"key block out of range", "key.po", [](Bytes& b) { b[1024 + 4 + 0x27 + 0x12] = 0x40; },
       "outside the volume"},
      {"wrong entry length", "entry.po", [](Bytes& b) { b[1024 + 4 + 0x1F] = 0x26; },
       "entries of 38 bytes"},
      {"index block shared", "shared.po",
       [&](Bytes& b) { b[size_t(keyBlockOfP(b)) * 512 + 5] = uint8_t(keyBlockOfP(b)); },
       "already in use"},
      {"2IMG in DOS order", "dos.2mg", [](Bytes& b) { b[12] = 0; },
       "not hold its blocks in ProDOS order"},
      {"2IMG locked", "locked.2mg", [](Bytes& b) { b[19] = 0x80; }, "marked locked"},
      {"2IMG header lies", "lies.2mg", [](Bytes& b) { b[29] ^= 0x40; },
       "2IMG header does not match"},
      {"not 2IMG", "plain.2mg", [&](Bytes& b) { b = good; }, "not a 2IMG file"},
      {"full disk", "full.po",
       [&](Bytes& b) {
         b = good;
         b.resize(30 * 512);
         b[1024 + 4 + 0x25] = 30;  // 30 blocks: no room for a DHGR screen, even in place of P
         b[1024 + 4 + 0x26] = 0;
       },
       "the disk is full: the files need 33 blocks, 23 are free; an existing image keeps its "
       "size: name a new image for a larger one (-disksize up to 65535 blocks)\n"},
  };
  for (const BadImage& c : table) {
    SCOPED_TRACE(c.name);
    // Cases named .2mg start from the 2IMG image and all others from the bare one.
    Bytes img = std::string(c.image).find(".2mg") != std::string::npos ? good2 : good;
    c.damage(img);
    writeFileBytes(dir.file(c.image), img);
    // -dhgr asks for 33 blocks, more than P's 17, so the "full disk" case cannot reuse P's space
    // alone.
    RunResult r = run(dir, {"-dhgr", "-disk", c.image, "p.png"});
    EXPECT_EQ(r.status, 1);
    std::string line = std::string("Can't write disk image '") + c.image + "': ";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
    // A refused image must stay byte for byte as it was written.
    EXPECT_EQ(readFileBytes(dir.file(c.image)), img);
  }
  // A new image too small for its files is not made at all.
  RunResult r = run(dir, {"-dhgr", "-disksize", "30", "-disk", "new.po", "p.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Can't write disk image 'new.po': the disk is full"), std::string::npos)
      << r.out;
  EXPECT_FALSE(fileExists(dir.file("new.po")));
}

TEST(DiskImageRun, PictureNamedLikeTheSubdirectoryKeepsClearOfIt) {
  TempDir dir;
  copyPicture(dir, "rocket_280x192.png", "p.png");
  copyPicture(dir, "rocket_280x192.png", "pictures.png");
  std::vector<std::string> args{"-pack", "-disk", "dirs.po"};
  // 52 copies of one picture fill the volume directory with 50 files and PICTURES, and put P.51
  // and P.52 inside PICTURES.
  for (int i = 0; i < 52; ++i) args.push_back("p.png");
  ASSERT_EQ(run(dir, args).status, 0);
  // pictures.png would be named PICTURES, the subdirectory's name, so it becomes PICTURES.2. p.png
  // again replaces P rather than adding P.53.
  ASSERT_EQ(run(dir, {"-pack", "-disk", "dirs.po", "pictures.png", "p.png"}).status, 0);
  ReadBack back = readImage(dir.file("dirs.po"));
  ASSERT_EQ(back.vol.dirs.size(), 2u);
  EXPECT_EQ(back.vol.entries.size(), 54u);  // 50 + PICTURES, then P.51 and P.52 and PICTURES.2
  EXPECT_NE(entryAt(back, "PICTURES/PICTURES.2"), nullptr);
  EXPECT_NE(entryAt(back, "PICTURES/P.52"), nullptr);
  EXPECT_EQ(entryAt(back, "PICTURES/P.53"), nullptr);
}

// True only if the image passes the checker and holds an entry at path.
bool hasEntry(const std::string& image, const std::string& path) {
  ReadBack back = readImage(image);
  return back.ok && entryAt(back, path) != nullptr;
}

TEST(DiskImageRun, TwoRunsAddingToOneImageAtOnceBothLand) {
  TempDir dir;
  for (const char* p : {"first.png", "a.png", "b.png"}) copyPicture(dir, "rocket_280x192.png", p);
  // A 32 MB image, so that reading and writing it take a while.
  ASSERT_EQ(run(dir, {"-disksize", "65535", "-disk", "big.po", "first.png"}).status, 0);
  // The test holds the lock while both runs start, so both must wait for it.
  int held = open(dir.file("big.po").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Both runs start in the background. Each writes its exit status to a temporary file and renames
  // it, so an ".rc" file appears only once it is complete.
  std::string cmd = "cd " + ::quoted(dir.path) + " || exit 1;";
  for (const char* p : {"a", "b"})
    cmd += std::string(" { ") + quoted(VORLIX_EXE) + " -disk big.po " + p + ".png >" + p +
           ".out 2>" + p + ".err; echo $? >" + p + ".rc.tmp; mv " + p + ".rc.tmp " + p + ".rc; } &";
  // "true" ends the command list, so system() returns 0 while the runs are still going.
  cmd += " true";
  ASSERT_EQ(system(cmd.c_str()), 0);
  // The lock is held for 1.5 seconds so both runs are blocked, and then released.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  close(held);
  // Polls every 50 ms, up to 60 seconds, until both runs have left their status.
  for (int i = 0; i < 1200 && !(fileExists(dir.file("a.rc")) && fileExists(dir.file("b.rc"))); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string errs;
  for (const char* p : {"a", "b"}) {
    SCOPED_TRACE(p);
    Bytes rc = readFileBytes(dir.file(std::string(p) + ".rc"));
    EXPECT_EQ(std::string(rc.begin(), rc.end()), "0\n");
    Bytes err = readFileBytes(dir.file(std::string(p) + ".err"));
    errs.append(err.begin(), err.end());
  }
  EXPECT_NE(errs.find("vorlix: note: waiting for another run to finish with 'big.po'\n"),
            std::string::npos)
      << errs;
  // A sanitizer report in either run's error output fails the test even when both runs succeeded.
  EXPECT_EQ(errs.find("Sanitizer"), std::string::npos) << errs;
  ReadBack back = readImage(dir.file("big.po"));
  EXPECT_EQ(back.blocks, 65535u);
  for (const char* name : {"FIRST", "A", "B"}) EXPECT_NE(entryAt(back, name), nullptr) << name;
}

// How an image reached through a symbolic link, a hard link or with its own
// mode is added to: the file itself is updated, keeping links, mode and owner.
TEST(DiskImageRun, ImageIsUpdatedWhereItIsKeepingLinksModeAndOwner) {
  TempDir dir;
  copyPicture(dir, "rocket_280x192.png", "p.png");
  copyPicture(dir, "rocket_280x192.png", "q.png");
  ASSERT_EQ(system(("mkdir " + quoted(dir.file("real"))).c_str()), 0);
  struct Case {
    const char* name;
    const char* real;  // the file the image name leads to
    const char* make;  // shell command, run in the folder after the image `real` is made
  };
  const Case cases[] = {
      {"symbolic link", "real/one.po", "ln -s real/one.po link1.po"},
      {"hard link", "real/two.po", "ln real/two.po link2.po"},
      {"mode 0640", "real/three.po", "ln -s real/three.po link3.po && chmod 0640 real/three.po"},
  };
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string link = "link" + std::to_string(i + 1) + ".po";
    // The image is made first at its real path; c.make then adds the link or the mode.
    ASSERT_EQ(run(dir, {"-disk", c.real, "p.png"}).status, 0);
    ASSERT_EQ(system(("cd " + ::quoted(dir.path) + " && " + c.make).c_str()), 0);
    struct stat before, after, name;
    ASSERT_EQ(stat(dir.file(c.real).c_str(), &before), 0);
    RunResult r = run(dir, {"-disk", link, "q.png"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(stat(dir.file(c.real).c_str(), &after), 0);
    ASSERT_EQ(lstat(dir.file(link).c_str(), &name), 0);
    // An unchanged inode shows the file was written in place, not replaced by a new file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // An unchanged link count shows a hard link still shares the updated file.
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    // The name is still a symbolic link exactly when the case made one with "ln -s".
    EXPECT_EQ(S_ISLNK(name.st_mode), std::string(c.make).find("-s") != std::string::npos);
    EXPECT_TRUE(hasEntry(dir.file(c.real), "P"));
    EXPECT_TRUE(hasEntry(dir.file(c.real), "Q"));
  }
}

// Images that must not be opened or written: each is refused with one line,
// status 1, and stays as it was. Read-only is judged by the owner's write
// permission when running as root, whom the system lets write anything.
TEST(DiskImageRun, ReadOnlyFifoAndDanglingImagesAreRefused) {
  TempDir dir;
  copyPicture(dir, "rocket_280x192.png", "p.png");
  ASSERT_EQ(run(dir, {"-disk", "ro.po", "p.png"}).status, 0);
  ASSERT_EQ(chmod(dir.file("ro.po").c_str(), 0444), 0);
  const Bytes ro = readFileBytes(dir.file("ro.po"));
  ASSERT_EQ(mkfifo(dir.file("fifo.po").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere.po", dir.file("dangling.po").c_str()), 0);
  struct Case {
    const char* image;
    const char* why;
  };
  const Case cases[] = {
      {"ro.po", geteuid() == 0 ? "read-only" : "Permission denied"},
      {"fifo.po", "not a regular file"},
      {"dangling.po", "a symbolic link that leads to no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    // The "timeout 20 " prefix stops the run if opening the FIFO blocks, rather than letting the
    // test hang.
    RunResult r = runProgram(VORLIX_EXE, dir, {"-disk", c.image, "p.png"}, "", "timeout 20 ");
    EXPECT_EQ(r.status, 1);
    std::string line = std::string("Can't write disk image '") + c.image + "': ";
    EXPECT_NE(r.out.find(line + ""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
  }
  EXPECT_EQ(readFileBytes(dir.file("ro.po")), ro);
  // Following the dangling link must not create the file it names.
  EXPECT_FALSE(fileExists(dir.file("nowhere.po")));
}

// What a -disk run prints for each file, and where the previews go: into -o
// when given, else beside the image, never beside the pictures.
TEST(DiskImageRun, SaysWhatWentOnAndKeepsPreviewsWithTheImage) {
  TempDir dir;
  ASSERT_EQ(system(("cd " + ::quoted(dir.path) + " && mkdir src img out").c_str()), 0);
  copyPicture(dir, "rocket_280x192.png", "src/p.png");
  copyPicture(dir, "rocket_280x192.png", "src/q.png");
  RunResult r = run(dir, {"-disk", "img/photos.po", "src/p.png"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Added 'P' ($06/$2000, 17 blocks) to img/photos.po\n"), std::string::npos)
      << r.out;
  // P is replaced as double hi-res, 33 blocks. Q is added packed, as -pack applies to it.
  r = run(dir, {"-dhgr", "-disk", "img/photos.po", "src/p.png", "-pack", "src/q.png"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Replaced 'P' ($06/$2000, 33 blocks) on img/photos.po\n"
                       "Added 'Q' ($08/$4001, "),
            std::string::npos)
      << r.out;
  // The options of earlier runs do not carry over, so Q goes back on as plain hi-res, and its
  // preview goes into "out".
  r = run(dir, {"-o", "out", "-disk", "img/photos.po", "src/q.png"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Replaced 'Q' ($06/$2000, 17 blocks) on img/photos.po\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(listDir(dir.file("src")), (std::vector<std::string>{"p.png", "q.png"}));
  // p_hgr.png comes from the first run, and p_dhgr.png and q_dhgr.png from the second.
  EXPECT_EQ(listDir(dir.file("img")),
            (std::vector<std::string>{"p_dhgr.png", "p_hgr.png", "photos.po", "q_dhgr.png"}));
  EXPECT_EQ(listDir(dir.file("out")), (std::vector<std::string>{"q_hgr.png"}));
}

// One picture a run: the 51st makes the subdirectory in the volume
// directory's last entry, so later runs keep finding room.
TEST(DiskImageRun, OnePictureARunGoesOnPastTheVolumeDirectory) {
  TempDir dir;
  for (int i = 1; i <= 55; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.png", i);
    copyPicture(dir, "rocket_280x192.png", name);
    // Each run opens the existing image and adds one more file, so the subdirectory must be made
    // once and then reused.
    RunResult r = run(dir, {"-disksize", "1600", "-disk", "runs.po", name});
    ASSERT_EQ(r.status, 0) << name << r.out << r.err;
  }
  ReadBack back = readImage(dir.file("runs.po"));
  ASSERT_EQ(back.vol.dirs.size(), 2u);
  EXPECT_EQ(back.vol.entries.size(), 56u);
  for (int i = 1; i <= 55; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "%sP%02d", i <= 50 ? "" : "PICTURES/", i);
    EXPECT_NE(entryAt(back, path), nullptr) << path;
  }
}

// -view of an image shows each picture file on it, named by its path on the
// disk, exactly as the preview made with it; other files are passed over.
TEST(DiskImageRun, ViewingAnImageShowsEveryPictureOnIt) {
  TempDir dir;
  copyPicture(dir, "rocket_280x192.png", "a_long_picture_name.png");
  // Three files from one picture: A.LONG.PICTURE (hi-res), A.LONG.PICTUR.2 (packed double hi-res)
  // and A.LONG.PICTUR.3 (super hi-res, packed since -pack stays on).
  RunResult r = run(dir, {"-seed", "1", "-disk", "photos.po", "a_long_picture_name.png", "-dhgr",
                          "-pack", "a_long_picture_name.png", "-shr", "a_long_picture_name.png"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(system(("cd " + ::quoted(dir.path) + " && mkdir v").c_str()), 0);
  r = run(dir, {"-o", "v", "-view", "photos.po"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "Viewing 'photos.po/A.LONG.PICTURE': hi-res screen\n"
            "Viewing 'photos.po/A.LONG.PICTUR.2': packed double hi-res screen ($08/$4001)\n"
            "Viewing 'photos.po/A.LONG.PICTUR.3': packed super hi-res screen ($C0/$0001)\n");
  // Each view is named by the image, a dot, the entry's path and ".png".
  EXPECT_EQ(listDir(dir.file("v")), (std::vector<std::string>{"photos.po.A.LONG.PICTUR.2.png",
                                                              "photos.po.A.LONG.PICTUR.3.png",
                                                              "photos.po.A.LONG.PICTURE.png"}));
  EXPECT_EQ(readFileBytes(dir.file("v/photos.po.A.LONG.PICTURE.png")),
            readFileBytes(dir.file("a_long_picture_name_hgr.png")));
  EXPECT_EQ(readFileBytes(dir.file("v/photos.po.A.LONG.PICTUR.2.png")),
            readFileBytes(dir.file("a_long_picture_name_dhgr.png")));
  EXPECT_EQ(readFileBytes(dir.file("v/photos.po.A.LONG.PICTUR.3.png")),
            readFileBytes(dir.file("a_long_picture_name_shr.png")));
  // A damaged image, and a FIFO, are said once each and end with status 1.
  Bytes bad = readFileBytes(dir.file("photos.po"));
  // Setting the bitmap's first byte to 0xFF marks blocks 0–7 free although they are in use.
  bad[6 * 512] = 0xFF;
  writeFileBytes(dir.file("bad.po"), bad);
  ASSERT_EQ(mkfifo(dir.file("fifo.po").c_str(), 0644), 0);
  // The damaged image and the FIFO must each get one line, with status 1, and neither may stop the
  // other.
  r = runProgram(VORLIX_EXE, dir, {"-o", "v", "-view", "bad.po", "fifo.po"}, "", "timeout 20 ");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Can't view 'bad.po': block 0 is in use but the bitmap marks it free\n"
            "Can't view 'fifo.po': not a regular file\n");
}

// Lo-res and double lo-res screens, plain and packed, go onto the disk with
// their types and bytes, and viewing the image shows each as its preview.
TEST(DiskImageRun, LoresScreensGoOntoTheDiskAndViewBack) {
  TempDir dir;
  copyPicture(dir, "rocket_280x192.png", "p.png");
  ASSERT_EQ(system(("cd " + ::quoted(dir.path) + " && mkdir plain v").c_str()), 0);
  // -pack applies to the last two pictures, giving four files.
  const std::vector<std::string> modes = {"-gr", "p.png", "-dgr", "p.png", "-pack",
                                          "-gr", "p.png", "-dgr", "p.png"};
  ASSERT_EQ(run(dir, plus({"-o", "plain"}, modes)).status, 0);
  RunResult r = run(dir, plus({"-disk", "lo.po"}, modes));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const struct {
    const char* entry;
    uint8_t type;
    uint16_t aux;
    const char* plain;
    const char* preview;
  } files[] = {{"P", 0x06, 0x0400, "plain/p.gr", "p_gr.png"},
               {"P.2", 0x06, 0x0400, "plain/p.dgr", "p_dgr.png"},
               {"P.3", 0x08, 0x4002, "plain/p.08.4002", "p_gr.png"},
               {"P.4", 0x08, 0x4003, "plain/p.08.4003", "p_dgr.png"}};
  ReadBack back = readImage(dir.file("lo.po"));
  ASSERT_TRUE(back.ok);
  r = run(dir, {"-o", "v", "-view", "lo.po"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "Viewing 'lo.po/P': lo-res screen\n"
            "Viewing 'lo.po/P.2': double lo-res screen\n"
            "Viewing 'lo.po/P.3': packed lo-res screen ($08/$4002)\n"
            "Viewing 'lo.po/P.4': packed double lo-res screen ($08/$4003)\n");
  for (const auto& f : files) {
    SCOPED_TRACE(f.entry);
    const ProdosEntry* e = entryAt(back, f.entry);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->fileType, f.type);
    EXPECT_EQ(e->auxType, f.aux);
    EXPECT_EQ(fileData(back, f.entry), readFileBytes(dir.file(f.plain)));
    EXPECT_EQ(readFileBytes(dir.file(std::string("v/lo.po.") + f.entry + ".png")),
              readFileBytes(dir.file(f.preview)));
  }
}

// Each bad option must end the run with status 1 and exactly the one message shown.
TEST(DiskImageRun, BadDiskOptionsEndTheRun) {
  TempDir dir;
  copyPicture(dir, "rocket_280x192.png", "p.png");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"-disk", "p.dsk", "p.png"},
       "vorlix: option '-disk' needs an image name ending in .po, .hdv or .2mg, or -, not "
       "'p.dsk'\n"},
      {{"-disksize", "6", "p.png"},
       "vorlix: option '-disksize' needs a number of 512-byte blocks from 7 to 65535, not '6'\n"},
      {{"-disksize", "65536", "p.png"},
       "vorlix: option '-disksize' needs a number of 512-byte blocks from 7 to 65535, not "
       "'65536'\n"},
      {{"p.png", "-disk"}, "vorlix: option '-disk' needs a value\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = run(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // A refused image name must not be created.
  EXPECT_FALSE(fileExists(dir.file("p.dsk")));
}

}  // namespace
