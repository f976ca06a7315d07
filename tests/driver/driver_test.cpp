// The command-line driver end to end: options, output names, messages and
// exit status, run as the real program in a temporary folder.
#include "driver/driver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/apf_walk.h"
#include "support/png_fixture.h"
#include "support/screen_decode.h"
#include "support/temp_dir.h"
#include "support/unpack.h"

namespace {

struct RunResult {
  int status;
  std::string out, err;
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs vorlix with `args` inside `dir`, after the shell command `before`.
RunResult runVorlix(const TempDir& dir, const std::vector<std::string>& args,
                    const std::string& before = "") {
  std::string cmd = "cd " + quoted(dir.path) + " && " + before + quoted(VORLIX_EXE);
  for (const std::string& a : args) cmd += " " + quoted(a);
  cmd += " >.stdout 2>.stderr";
  int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::vector<unsigned char> o = readFileBytes(dir.file(".stdout"));
  std::vector<unsigned char> e = readFileBytes(dir.file(".stderr"));
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  std::remove(dir.file(".stdout").c_str());
  std::remove(dir.file(".stderr").c_str());
  // In the sanitizer build every run is also checked for leaks and bad accesses.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  return r;
}

std::string sample(const char* name) { return std::string(VORLIX_TEST_DATA) + "/pictures/" + name; }

void copyIn(const TempDir& dir, const char* from, const std::string& to) {
  writeFileBytes(dir.file(to), readFileBytes(sample(from)));
}

// The scaler's lines, which every conversion prints, are not what these tests look at.
std::string withoutScaleLines(const std::string& out) {
  std::string kept;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
    if (line.rfind("xfact:", 0) && line.rfind("srcw:", 0) && line.rfind("dstw:", 0)) kept += line;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return kept;
}

const char* kUsage =
    "\nUsage: vorlix [options] a.xpm [options] b.png ... [options] z.jpg \n\n"
    "Options accepted:\n\n"
    "-hgr   : convert following files to hires images\n"
    "-dhgr  : convert following files to double hires images\n"
    "-pack  : produce packed HGR/DHGR files (Filetype $08)\n"
    "-3200  : convert following files to 320x200 super hires 3200 color images\n"
    "-q [integer]  : quality value for super hires conversion (default = 16)\n"
    "-atkin : use Atkinson dithering instead of Floyd-Steinberg dithering\n"
    "-xpm   : output preview files in XPM format instead of PNG\n"
    "-bmp   : output DHGR file in BMP format\n"
    "-o [folder]   : write the outputs of following files into this folder\n"
    "-naps  : name screen files by ProDOS type, e.g. photo#062000\n"
    "-seed [integer] : start super hires searches from this seed, not the clock\n"
    "-j [integer]  : convert this many pictures at once (default = cores)\n"
    "-maxpixels [integer] : refuse pictures of more pixels (default = 268435456)\n"
    "-h, --help    : print this text\n"
    "--version     : print the version\n";

TEST(Driver, UsageWhenNoPictureIsNamed) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-hgr", "-gr", "-q"}, {"README"}}) {
    RunResult r = runVorlix(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
  }
}

struct NamingCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> files;  // every file the folder holds afterwards
};

TEST(Driver, NamesOutputFilesByModeAndOptions) {
  const NamingCase cases[] = {
      {"hgr", {"p.png"}, {"p.hgr", "p.png", "p_hgr.png"}},
      {"hgr packed", {"-pack", "p.png"}, {"p.08.4000", "p.png", "p_hgr.png"}},
      {"dhgr", {"-dhgr", "p.png"}, {"p.dhgr", "p.png", "p_dhgr.png"}},
      {"dhgr packed atkinson", {"-dhgr", "-pack", "-atkin", "p.png"},
       {"p.08.4001", "p.png", "p_dhgr.png"}},
      {"dhgr bmp", {"-dhgr", "-bmp", "p.png"}, {"p.png", "p_dhgr.bmp", "p_dhgr.png"}},
      {"bmp ignored in hgr", {"-bmp", "p.png"}, {"p.hgr", "p.png", "p_hgr.png"}},
      {"xpm previews", {"-xpm", "p.png"}, {"p.hgr", "p.png", "p_hgr.xpm"}},
      {"upper-case extension", {"p.PNG"}, {"p.PNG", "p.hgr", "p_hgr.png"}},
      {"shr", {"-3200", "-q", "1", "p.png"}, {"p.C0.0002", "p.png", "p_3200.png"}},
      {"options apply to later files", {"-dhgr", "a.png", "-hgr", "b.png"},
       {"a.dhgr", "a.png", "a_dhgr.png", "b.hgr", "b.png", "b_hgr.png"}},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& a : c.args)
      if (a.find('.') != std::string::npos) copyIn(dir, "horse_400x328.png", a);
    RunResult r = runVorlix(dir, c.args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(listDir(dir.path), c.files);
  }
}

TEST(Driver, OutputsGoBesideTheInput) {
  TempDir dir;
  mkdir(dir.file("sub").c_str(), 0755);
  copyIn(dir, "horse_400x328.png", "sub/Cat.PNG");
  RunResult r = runVorlix(dir, {"sub/Cat.PNG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(listDir(dir.file("sub")), (std::vector<std::string>{"Cat.PNG", "Cat.hgr", "Cat_hgr.png"}));
}

TEST(Driver, UnsupportedExtensionEndsTheRun) {
  for (const char* word : {"photo.jpeg", "photo.Png", "old.photos/pic.gif"}) {
    SCOPED_TRACE(word);
    TempDir dir;
    copyIn(dir, "horse_400x328.png", "b.png");
    RunResult r = runVorlix(dir, {word, "b.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Format not supported");
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"b.png"});
  }
}

// Every failed file is reported, the files after it are still converted, and
// the exit status tells a script that something went wrong.
TEST(Driver, BadFilesAreReportedAndTheRunGoesOn) {
  TempDir dir;
  writeFileText(dir.file("text.png"), "not a picture at all\n");
  copyIn(dir, "horse_400x328.png", "png-data.jpg");
  writeFileText(dir.file("empty.xpm"), "");
  copyIn(dir, "horse_400x328.png", "good.png");
  RunResult r = runVorlix(dir, {"gone.png", "text.png", "png-data.jpg", "empty.xpm", "good.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutScaleLines(r.out),
            "Failed to open file 'gone.png'\n"
            "[read_png_file] File is not recognized as a PNG file"
            "Can't read PNG file 'text.png'\n"
            "Can't read JPG file 'png-data.jpg'\n"
            "Can't read XPM file 'empty.xpm'\n");
  EXPECT_FALSE(r.err.empty());  // libjpeg's own message
  EXPECT_TRUE(fileExists(dir.file("good.hgr")));
  EXPECT_TRUE(fileExists(dir.file("good_hgr.png")));
  for (const char* gone : {"text.hgr", "text_hgr.png", "png-data.hgr", "empty.hgr"})
    EXPECT_FALSE(fileExists(dir.file(gone))) << gone;
}

TEST(Driver, QualityWordIsReadFromItsStart) {
  struct QCase { std::vector<std::string> args; const char* shown; };
  const QCase cases[] = {
      {{"-q", "5x", "-3200", "p.xpm"}, "5:"},
      {{"-q", "-3", "-3200", "p.xpm"}, "-3:"},
      {{"-q", "", "-3200", "p.xpm"}, "16:"},
      {{"-3200", "-q", "-hgr", "-q", "1", "p.xpm"}, "1:"},  // -hgr was the quality word
  };
  for (const QCase& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    // A flat white picture keeps the search short whatever the quality.
    writeFileText(dir.file("p.xpm"),
                  "/* XPM */\nstatic char * p[] = {\n\"4 2 1 1\",\n\"w c #FFFFFF\",\n"
                  "\"wwww\",\n\"wwww\"};\n");
    RunResult r = runVorlix(dir, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("\rquantizing with quality ") + c.shown), std::string::npos);
    EXPECT_TRUE(fileExists(dir.file("p.C0.0002")));
  }
}

// An output that cannot be written is reported by name; nothing half-written
// or temporary stays behind, and the exit status is 1.
TEST(Driver, UnwritableOutputIsReported) {
  TempDir dir;
  copyIn(dir, "horse_400x328.png", "p.png");
  mkdir(dir.file("p.hgr").c_str(), 0755);  // a folder where the screen file should go
  RunResult r = runVorlix(dir, {"p.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Can't write file 'p.hgr'\n"), std::string::npos) << r.out;
  EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"p.hgr", "p.png", "p_hgr.png"}));
  EXPECT_TRUE(listDir(dir.file("p.hgr")).empty());
}

TEST(Driver, SameInputGivesIdenticalHiresFiles) {
  TempDir a, b;
  for (const TempDir* d : {&a, &b}) {
    copyIn(*d, "rocket_640x427.png", "r.png");
    copyIn(*d, "camera_512x512_grey.jpg", "c.jpg");
    RunResult r = runVorlix(*d, {"r.png", "-dhgr", "-pack", "-atkin", "c.jpg", "r.png"});
    ASSERT_EQ(r.status, 0);
  }
  for (const char* f : {"r.hgr", "r_hgr.png", "c.08.4001", "r.08.4001", "r_dhgr.png"}) {
    SCOPED_TRACE(f);
    std::vector<unsigned char> x = readFileBytes(a.file(f));
    EXPECT_FALSE(x.empty());
    EXPECT_EQ(x, readFileBytes(b.file(f)));
  }
}

// The 140x192 picture a 560x384 preview shows (4 columns, 2 rows per pixel).
std::vector<Pixel> previewPixels(const std::string& name) {
  DecodedPng png = readTestPng(name);
  std::vector<Pixel> px;
  if (!png.ok || png.w != 560 || png.h != 384) return px;
  for (uint32_t y = 0; y < 384; y += 2)
    for (uint32_t x = 0; x < 560; x += 4) px.push_back(png.px[y * 560 + x]);
  return px;
}

bool samePixels(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  return true;
}

// What a user loads is what the preview shows: the screen file, unpacked when
// packed, decodes to the preview's picture in every mode and kernel.
TEST(Driver, ScreenFilesDecodeToThePreview) {
  struct Mode { std::vector<std::string> opts; const char* screen; const char* preview; bool dhgr; bool packed; };
  const Mode modes[] = {
      {{}, "p.hgr", "p_hgr.png", false, false},
      {{"-pack"}, "p.08.4000", "p_hgr.png", false, true},
      {{"-atkin", "-pack"}, "p.08.4000", "p_hgr.png", false, true},
      {{"-dhgr"}, "p.dhgr", "p_dhgr.png", true, false},
      {{"-dhgr", "-atkin"}, "p.dhgr", "p_dhgr.png", true, false},
      {{"-dhgr", "-pack"}, "p.08.4001", "p_dhgr.png", true, true},
  };
  for (const char* picture : {"rocket_640x427.png", "camera_512x512_grey.jpg"}) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(picture) + " " + m.screen + (m.opts.empty() ? "" : " " + m.opts[0]));
      TempDir dir;
      std::string input = std::string("p") + (std::string(picture).find(".jpg") != std::string::npos ? ".jpg" : ".png");
      copyIn(dir, picture, input);
      std::vector<std::string> args = m.opts;
      args.push_back(input);
      ASSERT_EQ(runVorlix(dir, args).status, 0);
      std::vector<uint8_t> screen = readFileBytes(dir.file(m.screen));
      if (m.packed) {
        bool ok = false;
        screen = unpackBytes(screen, &ok);
        ASSERT_TRUE(ok);
      }
      ASSERT_EQ(screen.size(), m.dhgr ? 16384u : 8192u);
      std::vector<Pixel> shown = m.dhgr ? decodeDhgrScreen(screen.data()) : decodeHgrScreen(screen.data());
      EXPECT_TRUE(samePixels(shown, previewPixels(dir.file(m.preview))));
    }
  }
}

// The super hi-res file, rendered with its line palettes, is the preview at
// half its size.
TEST(Driver, SuperHiresFileShowsThePreview) {
  for (bool atkin : {false, true}) {
    SCOPED_TRACE(atkin ? "atkin" : "ediff");
    TempDir dir;
    copyIn(dir, "rocket_640x427.png", "p.png");
    std::vector<std::string> args = {"-3200", "-q", "1", "p.png"};
    if (atkin) args.insert(args.begin(), "-atkin");
    ASSERT_EQ(runVorlix(dir, args).status, 0);
    ApfFile apf;
    std::string err;
    ASSERT_TRUE(apfWalk(readFileBytes(dir.file("p.C0.0002")), &apf, &err)) << err;
    DecodedPng png = readTestPng(dir.file("p_3200.png"));
    ASSERT_TRUE(png.ok && png.w == 640 && png.h == 400);
    std::vector<Pixel> half;
    for (uint32_t y = 0; y < 400; y += 2)
      for (uint32_t x = 0; x < 640; x += 2) half.push_back(png.px[y * 640 + x]);
    EXPECT_TRUE(samePixels(apfRender(apf), half));
  }
}

// The reader kind a corpus file is handed to, by its extension; empty for
// files that are no pictures (the folder's README).
std::string corpusKind(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  return ext == ".png" ? "PNG" : ext == ".jpg" ? "JPG" : ext == ".xpm" ? "XPM" : "";
}

// The whole damaged-picture corpus on one command line, then a good picture:
// each bad file is reported and leaves no output, the tolerated_* ones (damage
// the readers accept by design) and ok_* ones (valid pictures at the edge of
// the limits) are converted, the good picture after them all is converted,
// and the status says something failed.
TEST(Driver, DamagedCorpusIsReportedFileByFile) {
  TempDir dir;
  std::string corpus = std::string(VORLIX_TEST_DATA) + "/bad";
  std::vector<std::string> args, files, reports;
  for (const std::string& name : listDir(corpus)) {
    std::string kind = corpusKind(name);
    if (kind.empty()) continue;
    writeFileBytes(dir.file(name), readFileBytes(corpus + "/" + name));
    args.push_back(name);
    files.push_back(name);
    std::string stem = name.substr(0, name.rfind('.'));
    if (name.rfind("tolerated_", 0) == 0 || name.rfind("ok_", 0) == 0) {
      files.insert(files.end(), {stem + ".hgr", stem + "_hgr.png"});
    } else {
      reports.push_back("Can't read " + kind + " file '" + name + "'\n");
    }
  }
  ASSERT_FALSE(reports.empty()) << "no corpus in " << corpus;
  copyIn(dir, "horse_400x328.png", "good.png");
  args.push_back("good.png");
  files.insert(files.end(), {"good.hgr", "good.png", "good_hgr.png"});
  RunResult r = runVorlix(dir, args);
  EXPECT_EQ(r.status, 1);
  size_t at = 0;
  for (const std::string& line : reports) {
    size_t found = r.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "in\n" << r.out;
    if (found != std::string::npos) at = found + line.size();
  }
  size_t count = 0;
  for (size_t p = r.out.find("Can't read"); p != std::string::npos;
       p = r.out.find("Can't read", p + 1))
    ++count;
  EXPECT_EQ(count, reports.size()) << r.out;
  std::sort(files.begin(), files.end());
  EXPECT_EQ(listDir(dir.path), files);
}

// Every file in `dir` with its bytes, for comparing whole runs.
std::vector<std::pair<std::string, std::vector<unsigned char>>> folderContents(const TempDir& dir) {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> all;
  for (const std::string& name : listDir(dir.path)) all.emplace_back(name, readFileBytes(dir.file(name)));
  return all;
}

// Pictures converted side by side give the files and the standard output of
// a run that converts them one at a time, in every mode, with failures mixed in.
TEST(Driver, PicturesInParallelGiveTheSameFilesAndOutput) {
  const std::vector<std::string> words = {
      "-seed", "99", "a.png", "-dhgr", "-pack", "b.jpg", "gone.png", "-3200", "-q", "1", "c.xpm",
      "a.png", "-hgr", "-atkin", "-xpm", "b.jpg", "-dhgr", "-bmp", "bad.png", "c.xpm", "-3200",
      "-unknown", "b.jpg", "-hgr", "-pack", "a.png"};
  std::vector<RunResult> results;
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (const char* jobs : {"1", "4", "2"}) {
    dirs.push_back(std::make_unique<TempDir>());
    const TempDir& dir = *dirs.back();
    copyIn(dir, "horse_400x328.png", "a.png");
    copyIn(dir, "camera_512x512_grey.jpg", "b.jpg");
    copyIn(dir, "logo_200x200_1cpp.xpm", "c.xpm");
    writeFileText(dir.file("bad.png"), "not a picture\n");
    std::vector<std::string> args = {"-j", jobs};
    args.insert(args.end(), words.begin(), words.end());
    results.push_back(runVorlix(dir, args));
  }
  for (size_t i = 1; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].status, 1);
    EXPECT_EQ(results[i].status, results[0].status);
    EXPECT_EQ(results[i].out, results[0].out);
    EXPECT_TRUE(folderContents(*dirs[i]) == folderContents(*dirs[0]));
  }
  EXPECT_EQ(listDir(dirs[0]->path).size(), 4u + 16u);
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> files;  // every file the folder holds afterwards ("out/x" inside out)
  const char* err;                 // what standard error holds ("" for nothing)
  const char* out;                 // what standard output starts with (null: not checked)
};

// The options that shape a run, with good and bad values: a bad value is one
// clear line and status 1, and nothing is left half-done.
TEST(Driver, RunOptionsAndTheirBadValues) {
  const std::string usage = kUsage;
  const OptionCase cases[] = {
      {"-o puts outputs in the folder",
       {"-o", "out", "-dhgr", "sub/p.png"}, 0,
       {"out", "out/p.dhgr", "out/p_dhgr.png", "sub", "sub/p.png"}, "", nullptr},
      {"-o with a slash and later pictures",
       {"sub/p.png", "-o", "out/", "-pack", "sub/p.png"}, 0,
       {"out", "out/p.08.4000", "out/p_hgr.png", "sub", "sub/p.hgr", "sub/p.png", "sub/p_hgr.png"},
       "", nullptr},
      {"-o missing folder",
       {"-o", "nowhere", "sub/p.png"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: output folder 'nowhere': No such file or directory\n", ""},
      {"-o on a file, then a good folder",
       {"-o", "sub/p.png", "sub/p.png", "-o", "out", "sub/p.png"}, 1,
       {"out", "out/p.hgr", "out/p_hgr.png", "sub", "sub/p.png"},
       "vorlix: output folder 'sub/p.png': Not a directory\n", nullptr},
      {"-o without a value", {"sub/p.png", "-o"}, 1,
       {"out", "sub", "sub/p.hgr", "sub/p.png", "sub/p_hgr.png"},
       "vorlix: option '-o' needs a value\n", nullptr},
      {"-naps names by type",
       {"-naps", "sub/p.png", "-dhgr", "-pack", "sub/p.png", "-3200", "-q", "1", "sub/p.png"}, 0,
       {"out", "sub", "sub/p#062000", "sub/p#084001", "sub/p#c00002", "sub/p.png", "sub/p_3200.png",
        "sub/p_dhgr.png", "sub/p_hgr.png"}, "", nullptr},
      {"-naps packed hi-res", {"-naps", "-pack", "sub/p.png"}, 0,
       {"out", "sub", "sub/p#084000", "sub/p.png", "sub/p_hgr.png"}, "", nullptr},
      {"-seed non-numeric ends the run",
       {"-seed", "x12", "sub/p.png"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-seed' needs a number from 0 to 4294967295, not 'x12'\n", ""},
      {"-seed too large", {"-seed", "4294967296", "sub/p.png"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-seed' needs a number from 0 to 4294967295, not '4294967296'\n", ""},
      {"-seed without a value", {"-seed"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-seed' needs a value\n", ""},
      {"-j zero", {"-j", "0", "sub/p.png"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-j' needs a number of pictures at once from 1 to 1024, not '0'\n", ""},
      {"-j after a picture keeps it", {"sub/p.png", "-j", "two"}, 1,
       {"out", "sub", "sub/p.hgr", "sub/p.png", "sub/p_hgr.png"},
       "vorlix: option '-j' needs a number of pictures at once from 1 to 1024, not 'two'\n", nullptr},
      {"--help", {"--help", "sub/p.png"}, 0, {"out", "sub", "sub/p.png"}, "", usage.c_str()},
      {"-h", {"-dhgr", "-h"}, 0, {"out", "sub", "sub/p.png"}, "", usage.c_str()},
      {"--version", {"--version"}, 0, {"out", "sub", "sub/p.png"}, "", "vorlix " VORLIX_VERSION "\n"},
      {"unknown option is named and ignored", {"-dhrg", "sub/p.png"}, 0,
       {"out", "sub", "sub/p.hgr", "sub/p.png", "sub/p_hgr.png"},
       "vorlix: unknown option '-dhrg' ignored\n", nullptr},
      {"a folder name with a dot is no extension", {"old.photos/pic", "sub/p.png"}, 0,
       {"out", "sub", "sub/p.hgr", "sub/p.png", "sub/p_hgr.png"}, "", nullptr},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    mkdir(dir.file("out").c_str(), 0755);
    copyIn(dir, "horse_400x328.png", "sub/p.png");
    RunResult r = runVorlix(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.out) {
      EXPECT_EQ(r.out, c.out);
    }
    std::vector<std::string> files;
    for (const char* sub : {"out", "sub"}) {
      files.push_back(sub);
      for (const std::string& f : listDir(dir.file(sub))) files.push_back(std::string(sub) + "/" + f);
    }
    EXPECT_EQ(files, c.files);
  }
}

// With -seed the super hi-res search starts from the seed given, not the
// clock: two runs, a second apart or not, write the same file.
TEST(Driver, SeedMakesSuperHiresRunsRepeatable) {
  TempDir a, b, c;
  for (const TempDir* d : {&a, &b, &c}) copyIn(*d, "horse_400x328.png", "p.png");
  ASSERT_EQ(runVorlix(a, {"-3200", "-seed", "1234", "-q", "2", "p.png"}).status, 0);
  ASSERT_EQ(runVorlix(b, {"-seed", "1234", "-j", "1", "-3200", "-q", "2", "p.png"}).status, 0);
  ASSERT_EQ(runVorlix(c, {"-seed", "1", "-3200", "-q", "2", "p.png"}).status, 0);
  std::vector<unsigned char> first = readFileBytes(a.file("p.C0.0002"));
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, readFileBytes(b.file("p.C0.0002")));
  EXPECT_NE(first, readFileBytes(c.file("p.C0.0002")));
}

// Two pictures whose outputs have the same names: the later one's files are
// the ones left, as in a one-at-a-time run, however many workers there are.
TEST(Driver, SameOutputNamesAreWrittenInCommandLineOrder) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    TempDir dir;
    mkdir(dir.file("a").c_str(), 0755);
    mkdir(dir.file("b").c_str(), 0755);
    mkdir(dir.file("out").c_str(), 0755);
    copyIn(dir, "logo_500x500_rgba.png", "a/p.png");  // the slower one comes first
    copyIn(dir, "horse_400x328.png", "b/p.png");
    copyIn(dir, "horse_400x328.png", "alone.png");
    ASSERT_EQ(runVorlix(dir, {"-o", "out", "alone.png"}).status, 0);
    std::vector<unsigned char> expected = readFileBytes(dir.file("out/alone.hgr"));
    RunResult r = runVorlix(dir, {"-j", jobs, "-o", "out", "a/p.png", "-o", "./out/", "b/p.png"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(readFileBytes(dir.file("out/p.hgr")), expected);
  }
}

// Pipes, FIFOs and devices are read for what they deliver: a FIFO feeding a
// tiny JPEG that claims a huge picture is refused like the file, and links to
// endless devices are refused at once instead of read for ever.
TEST(Driver, SpecialFilesAreReadForWhatTheyDeliver) {
  TempDir dir;
  std::string corpus = std::string(VORLIX_TEST_DATA) + "/bad/";
  ASSERT_EQ(mkfifo(dir.file("fifo.jpg").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.xpm").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.png").c_str()), 0);
  ASSERT_EQ(symlink("/dev/urandom", dir.file("random.jpg").c_str()), 0);
  // The feeder gives up after a while should vorlix never open the FIFO.
  std::string feed = "(timeout 60 cat " + quoted(corpus + "progressive_claims_16000x16000.jpg") +
                     " > fifo.jpg &) && ";
  RunResult r = runVorlix(dir, {"fifo.jpg", "zero.xpm", "zero.png", "random.jpg"}, feed);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Can't read JPG file 'fifo.jpg'\n"
            "Error reading XPM file\nCan't read XPM file 'zero.xpm'\n"
            "[read_png_file] File is not recognized as a PNG fileCan't read PNG file 'zero.png'\n"
            "Can't read JPG file 'random.jpg'\n");
  EXPECT_NE(r.err.find("JPEG file of 13932 bytes is too short for a 16000x16000 image"),
            std::string::npos) << r.err;
  EXPECT_EQ(listDir(dir.path),
            (std::vector<std::string>{"fifo.jpg", "random.jpg", "zero.png", "zero.xpm"}));
}

// -maxpixels sets the largest picture read, for the files after it; its
// refusal says which limit the picture passed. A bad value is reported and
// ends the run, as for the other options.
TEST(Driver, MaxPixelsLimitsTheFilesAfterIt) {
  TempDir dir;
  copyIn(dir, "horse_400x328.png", "a.png");  // 131200 pixels
  copyIn(dir, "logo_200x200_1cpp.xpm", "b.xpm");  // 40000 pixels
  copyIn(dir, "horse_400x328.png", "c.png");
  RunResult r = runVorlix(dir, {"-maxpixels", "40000", "a.png", "b.xpm", "-maxpixels", "131200",
                                "c.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutScaleLines(r.out),
            "[read_png_file] Error during init_ioCan't read PNG file 'a.png'\n");
  EXPECT_EQ(r.err, "libpng error: Image of 400x328 pixels is over the -maxpixels limit of 40000\n");
  EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"a.png", "b.hgr", "b.xpm", "b_hgr.png",
                                                         "c.hgr", "c.png", "c_hgr.png"}));
  r = runVorlix(dir, {"-maxpixels", "39999", "b.xpm"});
  EXPECT_EQ(r.out, "Image of 200x200 pixels is over the -maxpixels limit of 39999\n"
                   "Can't read XPM file 'b.xpm'\n");
  for (const char* bad : {"many", "0", "-5", "281474976710657"}) {
    SCOPED_TRACE(bad);
    r = runVorlix(dir, {"-maxpixels", bad, "a.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("vorlix: option '-maxpixels' needs a number of pixels from 1 to "
                                 "281474976710656, not '") + bad + "'\n");
    EXPECT_FALSE(fileExists(dir.file("a.hgr")));
  }
}

// Names as long as the file system allows convert in every mode: the
// temporary files never make a name longer than the output's own.
TEST(Driver, LongestNamesConvert) {
  const std::string stem(246, 'n');  // stem + "_3200.png" is 255 bytes
  const std::vector<std::string> modes[] = {{"-hgr"}, {"-dhgr", "-pack", "-xpm"}, {"-3200", "-q", "1"}};
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode[0]);
    TempDir dir;
    writeFileText(dir.file(stem + ".xpm"),
                  "/* XPM */\nstatic char * p[] = {\n\"4 2 1 1\",\n\"w c #FFFFFF\",\n"
                  "\"wwww\",\n\"wwww\"};\n");
    std::vector<std::string> args = mode;
    args.push_back(stem + ".xpm");
    RunResult r = runVorlix(dir, args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(listDir(dir.path).size(), 3u);
  }
}

// Every XPM preview vorlix writes, whatever its name, reads back.
TEST(Driver, XpmPreviewsOfAnyNameReadBack) {
  TempDir dir;
  mkdir(dir.file("d").c_str(), 0755);
  const char* names[] = {"say \"hi\".png", "d/*x.png", "1 2.png"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    copyIn(dir, "horse_400x328.png", name);
    RunResult r = runVorlix(dir, {"-xpm", "-dhgr", name});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string preview = std::string(name, std::strlen(name) - 4) + "_dhgr.xpm";
    r = runVorlix(dir, {preview});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fileExists(dir.file(preview.substr(0, preview.size() - 4) + ".hgr")));
  }
}

// Starts vorlix in `dir` and returns its process id; its standard output goes
// to *out (the reading end of a pipe).
pid_t spawnVorlix(const TempDir& dir, const std::vector<std::string>& args, int* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  posix_spawn_file_actions_adddup2(&acts, fds[1], 1);
  posix_spawn_file_actions_addclose(&acts, fds[0]);
  posix_spawn_file_actions_addopen(&acts, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&acts, dir.path.c_str());
  std::string exe = VORLIX_EXE;
  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), &acts, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&acts);
  close(fds[1]);
  *out = fds[0];
  return pid;
}

// Reads the child's output until `text` appears or the output ends.
bool waitForOutput(int fd, const std::string& text) {
  std::string seen;
  char buf[256];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
    seen.append(buf, size_t(n));
    if (seen.find(text) != std::string::npos) return true;
  }
  return false;
}

// A super hi-res run interrupted during its palette search leaves no file of
// any kind: the picture file is created only once the search is done.
TEST(Driver, InterruptedSuperHiresRunLeavesNothing) {
  for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    copyIn(dir, "rocket_640x427.png", "p.png");
    int out = -1;
    pid_t pid = spawnVorlix(dir, {"-3200", "p.png"}, &out);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitForOutput(out, "quantizing with quality 16: line  50"));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
    EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 128 + sig) << status;
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"p.png"});
  }
}

}  // namespace
