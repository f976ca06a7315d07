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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/display.h"
#include "files/file_ptr.h"
#include "files/xpm_read.h"
#include "hires/packbytes.h"
#include "support/apf_walk.h"
#include "support/bmp_read.h"
#include "support/png_fixture.h"
#include "support/run_program.h"
#include "support/screen_decode.h"
#include "support/shr_screen_read.h"
#include "support/temp_dir.h"
#include "support/unpack.h"

namespace {

// Runs vorlix with `args` inside `dir` (see runProgram).
RunResult runVorlix(const TempDir& dir, const std::vector<std::string>& args,
                    const std::string& input = "", const std::string& before = "") {
  return runProgram(VORLIX_EXE, dir, args, input, before);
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
    "-gr    : convert following files to lores images (40x48 blocks, 16 colours)\n"
    "-dgr   : convert following files to double lores images (80x48 blocks)\n"
    "-pack  : produce packed HGR/DHGR files (Filetype $08)\n"
    "-3200  : convert following files to 320x200 super hires 3200 color images\n"
    "-shr   : convert following files to 320x200 super hires images with 16 palettes\n"
    "-shr640 : convert following files to 640x200 super hires images (640 mode)\n"
    "-raw   : write super hires 3200 color files unpacked (Filetype $C1)\n"
    "-q [integer]  : quality value for super hires conversion (default = 16)\n"
    "-atkin : use Atkinson dithering instead of Floyd-Steinberg dithering\n"
    "-dither [name] : fs (default), atkinson, jarvis, stucki, burkes, sierra,\n"
    "                 sierra2, sierralite, none, bayer4, bayer8 or bluenoise\n"
    "-serpentine : diffuse every other row right to left\n"
    "-diffusion [0..1] : share of the error passed on (default = 1)\n"
    "-fit [mode]   : letterbox (default), fill (crop to cover) or stretch\n"
    "-crop WxH+X+Y : convert this rectangle of each picture (source pixels)\n"
    "-brightness [-100..100] : brighter or darker (default = 0)\n"
    "-contrast [-100..100]   : more or less contrast (default = 0)\n"
    "-saturation [0..400]    : colour saturation in percent (default = 100)\n"
    "-gamma [0.1..10] : gamma correction, above 1 brightens (default = 1)\n"
    "-xpm   : output preview files in XPM format instead of PNG\n"
    "-bmp   : output DHGR file in BMP format\n"
    "-nopreview : write no preview files (-view still writes its pictures)\n"
    "-palette [name] : HGR/DHGR colours of the display: vorlix (default), iigs,\n"
    "                  ntsc, or a palette file (16 RRGGBB lines, or GIMP .gpl)\n"
    "-mono  : monochrome HGR/DHGR, black and white dots at full resolution\n"
    "-ntsc [decoder] : HGR/DHGR for a composite (NTSC) display, 560 points a line;\n"
    "                  previews and -view decoded by centred (default), causal,\n"
    "                  wide, notch, comb or slow (a word that is no decoder is\n"
    "                  not taken)\n"
    "-lookahead [0-12] : HGR/DHGR dots chosen by a search this many dots ahead\n"
    "                    (default 0: one-pass dither; -ntsc: 8, DHGR 12)\n"
    "-view  : show following Apple II picture files as name.png (until a mode option)\n"
    "-o [folder]   : write the outputs of following files into this folder\n"
    "-naps  : name screen files by ProDOS type, e.g. photo#062000\n"
    "-seed [integer] : start super hires searches from this seed, not the clock\n"
    "-j [integer]  : convert this many pictures at once (default = cores)\n"
    "-quiet : print no scaling or progress lines (failures are still reported)\n"
    "-maxpixels [integer] : refuse pictures of more pixels (default = 268435456)\n"
    "-disk [image] : put the Apple II files of following files into this ProDOS\n"
    "                disk image (.po, .hdv or .2mg), made or added to; - : files again\n"
    "-disksize [integer] : blocks of a new disk image (default: 280, 1600 or what fits)\n"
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
      {"gr", {"-gr", "p.png"}, {"p.gr", "p.png", "p_gr.png"}},
      {"gr packed", {"-gr", "-pack", "p.png"}, {"p.08.4002", "p.png", "p_gr.png"}},
      {"dgr", {"-dgr", "p.png"}, {"p.dgr", "p.png", "p_dgr.png"}},
      {"dgr packed xpm", {"-dgr", "-pack", "-xpm", "p.png"}, {"p.08.4003", "p.png", "p_dgr.xpm"}},
      {"gr naps", {"-naps", "-gr", "a.png", "-dgr", "a.png", "-pack", "b.png"},
       {"a#060400", "a.dgr#060400", "a.png", "a_dgr.png", "a_gr.png", "b#084003", "b.png",
        "b_dgr.png"}},
      {"raw, bmp, mono, ntsc and lookahead ignored in lo-res",
       {"-raw", "-bmp", "-mono", "-ntsc", "-lookahead", "3", "-gr", "a.png", "-dgr", "b.png"},
       {"a.gr", "a.png", "a_gr.png", "b.dgr", "b.png", "b_dgr.png"}},
      {"gr and 3200 in one run", {"-q", "1", "-gr", "p.png", "-3200", "p.png"},
       {"p.C0.0002", "p.gr", "p.png", "p_3200.png", "p_gr.png"}},
      {"xpm previews", {"-xpm", "p.png"}, {"p.hgr", "p.png", "p_hgr.xpm"}},
      {"upper-case extension", {"p.PNG"}, {"p.PNG", "p.hgr", "p_hgr.png"}},
      {"shr", {"-3200", "-q", "1", "p.png"}, {"p.C0.0002", "p.png", "p_3200.png"}},
      {"shr unpacked", {"-3200", "-raw", "-q", "1", "p.png"}, {"p.C1.0002", "p.png", "p_3200.png"}},
      {"shr16", {"-shr", "-q", "1", "p.png"}, {"p.C1.0000", "p.png", "p_shr.png"}},
      {"shr16 packed xpm", {"-shr", "-pack", "-xpm", "-q", "1", "p.png"},
       {"p.C0.0001", "p.png", "p_shr.xpm"}},
      {"raw ignored outside 3200 colours", {"-raw", "-shr", "-q", "1", "p.png"},
       {"p.C1.0000", "p.png", "p_shr.png"}},
      {"every super hi-res name differs",
       {"-q", "1", "-3200", "p.png", "-shr", "p.png", "-pack", "p.png", "-3200", "-raw", "p.png"},
       {"p.C0.0001", "p.C0.0002", "p.C1.0000", "p.C1.0002", "p.png", "p_3200.png", "p_shr.png"}},
      {"options apply to later files", {"-dhgr", "a.png", "-hgr", "b.png"},
       {"a.dhgr", "a.png", "a_dhgr.png", "b.hgr", "b.png", "b_hgr.png"}},
      {"mono hgr", {"-mono", "p.png"}, {"p.hgr", "p.png", "p_hgr.png"}},
      {"mono dhgr bmp", {"-mono", "-dhgr", "-bmp", "p.png"}, {"p.png", "p_dhgr.bmp", "p_dhgr.png"}},
      {"mono ignored in shr", {"-mono", "-3200", "-q", "1", "p.png"},
       {"p.C0.0002", "p.png", "p_3200.png"}},
      {"palette", {"-palette", "ntsc", "-dhgr", "-pack", "p.png"},
       {"p.08.4001", "p.png", "p_dhgr.png"}},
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
  for (const char* word : {"notes.txt", "photo.pcx", "old.photos/pic.ico"}) {
    SCOPED_TRACE(word);
    TempDir dir;
    copyIn(dir, "horse_400x328.png", "b.png");
    RunResult r = runVorlix(dir, {word, "b.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Format not supported");
    EXPECT_EQ(r.err, "vorlix: " + std::string(word) +
                         ": not a picture kind vorlix reads; the run ends here\n");
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"b.png"});
  }
}

// The names cameras and browsers give JPEG files, in any case, convert as .jpg does.
TEST(Driver, EveryJpegExtensionConverts) {
  TempDir dir;
  const std::vector<std::string> names = {"ref.jpg", "a.jpeg", "b.JPEG",
                                          "c.jpe",   "d.JPE",  "e.jfif"};
  for (const std::string& n : names) copyIn(dir, "camera_512x512_grey.jpg", n);
  RunResult r =
      runVorlix(dir, {"-j", "1", "ref.jpg", "a.jpeg", "b.JPEG", "c.jpe", "d.JPE", "e.jfif"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  std::vector<unsigned char> want = readFileBytes(dir.file("ref.hgr"));
  ASSERT_EQ(want.size(), 8192u);
  for (const char* stem : {"a", "b", "c", "d", "e"}) {
    SCOPED_TRACE(stem);
    EXPECT_EQ(readFileBytes(dir.file(std::string(stem) + ".hgr")), want);
    EXPECT_TRUE(fileExists(dir.file(std::string(stem) + "_hgr.png")));
  }
}

// A word naming a folder is treated as its name says, as before, and one
// line on standard error says how to name the pictures in it.
TEST(Driver, FolderWordsAreExplainedOnStandardError) {
  struct FolderCase {
    std::vector<std::string> args;
    const char* out;  // standard output without the scaler's lines
    const char* err;
    int status;
  };
  const FolderCase cases[] = {
      {{"batch", "b.png"},
       "",
       "vorlix: batch: a folder; name its pictures, for example batch/*\n",
       0},
      {{"batch//"},
       kUsage,
       "vorlix: batch//: a folder; name its pictures, for example batch/*\n",
       0},
      {{"sub/pics.d", "b.png"},
       "Format not supported",
       "vorlix: sub/pics.d: a folder; name its pictures, for example sub/pics.d/*\n",
       1},
      {{"-view", "batch", "-hgr", "b.png"},
       "Can't view 'batch': Is a directory\n",
       "vorlix: batch: a folder; name its pictures, for example batch/*\n",
       1},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
    TempDir dir;
    copyIn(dir, "horse_400x328.png", "b.png");
    ASSERT_EQ(mkdir(dir.file("batch").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sub/pics.d").c_str(), 0755), 0);
    RunResult r = runVorlix(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(withoutScaleLines(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // A folder named like a picture is still tried, and fails as before.
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("x.png").c_str(), 0755), 0);
  RunResult r = runVorlix(dir, {"x.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Can't read PNG file 'x.png'\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("vorlix: x.png: a folder; name its pictures, for example x.png/*\n"),
            std::string::npos)
      << r.err;
}

// -quiet drops the scaler's lines and the super hi-res progress from where
// it stands; failures are still said, and no file changes.
TEST(Driver, QuietKeepsOnlyFailures) {
  TempDir loud, quiet;
  for (const TempDir* d : {&loud, &quiet}) copyIn(*d, "horse_400x328.png", "p.png");
  const std::vector<std::string> tail = {"-q",       "1",    "-seed", "3",     "-3200", "p.png",
                                         "gone.png", "-shr", "p.png", "-dhgr", "p.png"};
  std::vector<std::string> args = {"-j", "1", "p.png", "-quiet"};
  args.insert(args.end(), tail.begin(), tail.end());
  RunResult q = runVorlix(quiet, args);
  EXPECT_EQ(q.status, 1);
  // Only the picture before -quiet prints its scaler lines.
  EXPECT_EQ(withoutScaleLines(q.out), "Failed to open file 'gone.png'\n");
  EXPECT_EQ(q.out.substr(0, 6), "xfact:");
  size_t second = q.out.find("xfact:", 1);
  EXPECT_EQ(second, std::string::npos) << q.out;
  EXPECT_EQ(q.out.find("quantizing"), std::string::npos) << q.out;
  args.erase(args.begin() + 3);  // the same run without -quiet
  RunResult l = runVorlix(loud, args);
  EXPECT_NE(l.out.find("quantizing with quality 1"), std::string::npos) << l.out;
  ASSERT_EQ(listDir(loud.path), listDir(quiet.path));
  for (const std::string& f : listDir(loud.path)) {
    SCOPED_TRACE(f);
    EXPECT_EQ(readFileBytes(quiet.file(f)), readFileBytes(loud.file(f)));
  }
}

// -nopreview: every mode writes its screen or picture file, the same bytes,
// and no preview, so a later run over *.png sees only the pictures.
TEST(Driver, NoPreviewWritesTheSameFilesWithoutPreviews) {
  struct NoPreviewCase {
    std::vector<std::string> options;
    std::vector<std::string> files;  // besides p.png
  };
  const NoPreviewCase cases[] = {
      {{"-hgr"}, {"p.hgr"}},
      {{"-dhgr", "-pack", "-ntsc"}, {"p.08.4001"}},
      {{"-dhgr", "-bmp", "-xpm"}, {"p_dhgr.bmp"}},
      {{"-3200", "-seed", "5", "-q", "1"}, {"p.C0.0002"}},
      {{"-3200", "-raw", "-seed", "5", "-q", "1"}, {"p.C1.0002"}},
      {{"-shr", "-pack", "-seed", "5", "-q", "1", "-naps"}, {"p#c00001"}},
  };
  for (const NoPreviewCase& c : cases) {
    std::string text;
    for (const std::string& o : c.options) text += " " + o;
    SCOPED_TRACE(text);
    TempDir with, without;
    for (const TempDir* d : {&with, &without}) copyIn(*d, "rocket_280x192.png", "p.png");
    std::vector<std::string> args = c.options;
    args.push_back("p.png");
    RunResult a = runVorlix(with, args);
    args.insert(args.begin(), "-nopreview");
    RunResult b = runVorlix(without, args);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(b.out, a.out);
    std::vector<std::string> want = c.files;
    want.push_back("p.png");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listDir(without.path), want);
    for (const std::string& f : c.files)
      EXPECT_EQ(readFileBytes(without.file(f)), readFileBytes(with.file(f))) << f;
  }
  // What -view writes is its picture, not a preview: -nopreview leaves it.
  TempDir dir;
  copyIn(dir, "rocket_280x192.png", "p.png");
  ASSERT_EQ(runVorlix(dir, {"-nopreview", "p.png"}).status, 0);
  ASSERT_EQ(runVorlix(dir, {"-nopreview", "-view", "p.hgr"}).status, 0);
  EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"p.hgr", "p.hgr.png", "p.png"}));
}

// Every kind of picture, its extension in any case, converts to the screen of
// the same picture as PNG; a broken one is reported and the next converted.
TEST(Driver, EveryKindConvertsAndBrokenOnesAreReported) {
  TempDir dir;
  copyIn(dir, "horse_400x328.png", "h.png");
  const char* tools[] = {"cwebp -quiet -lossless -exact h.png -o h.webp"};
  for (const char* t : tools) ASSERT_EQ(std::system(("cd '" + dir.path + "' && " + t).c_str()), 0);
  copyIn(dir, "rocket_280x192.heic", "r.HEIC");
  copyIn(dir, "rocket_280x192.avif", "r.Avif");
  writeFileText(dir.file("broken.gif"), "GIF89a but nothing else");
  RunResult r = runVorlix(dir, {"-o", ".", "h.png", "h.webp", "broken.gif", "r.HEIC", "r.Avif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Can't read GIF file 'broken.gif'\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("GIF: "), std::string::npos) << r.err;
  EXPECT_TRUE(fileExists(dir.file("r.hgr")));
  EXPECT_TRUE(fileExists(dir.file("r_hgr.png")));
  RunResult png = runVorlix(dir, {"h.png"});
  ASSERT_EQ(png.status, 0);
  std::vector<unsigned char> want = readFileBytes(dir.file("h.hgr"));
  ASSERT_EQ(runVorlix(dir, {"h.webp"}).status, 0);
  EXPECT_EQ(readFileBytes(dir.file("h.hgr")), want);
}

// Every failed file is reported, the files after it are still converted, and
// the exit status tells a script that something went wrong. A file whose
// extension lies is read by its content, with a note.
TEST(Driver, BadFilesAreReportedAndTheRunGoesOn) {
  TempDir dir;
  writeFileText(dir.file("text.png"), "not a picture at all\n");
  copyIn(dir, "horse_400x328.png", "png-data.jpg");
  copyIn(dir, "camera_512x512_grey.jpg", "jpeg-data.png");
  writeFileText(dir.file("empty.xpm"), "");
  writeFileText(dir.file("text.jpg"), "not a picture at all\n");
  copyIn(dir, "horse_400x328.png", "good.png");
  RunResult r = runVorlix(dir, {"gone.png", "text.png", "png-data.jpg", "jpeg-data.png",
                                "empty.xpm", "text.jpg", "good.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutScaleLines(r.out),
            "Failed to open file 'gone.png'\n"
            "[read_png_file] File is not recognized as a PNG file"
            "Can't read PNG file 'text.png'\n"
            "Can't read XPM file 'empty.xpm'\n"
            "Can't read JPG file 'text.jpg'\n");
  EXPECT_NE(r.err.find("vorlix: note: 'png-data.jpg' holds PNG data; read as PNG\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vorlix: note: 'jpeg-data.png' holds JPEG data; read as JPEG\n"),
            std::string::npos)
      << r.err;
  for (const char* made : {"good.hgr", "good_hgr.png", "png-data.hgr", "jpeg-data.hgr"})
    EXPECT_TRUE(fileExists(dir.file(made))) << made;
  for (const char* gone : {"text.hgr", "text_hgr.png", "empty.hgr"})
    EXPECT_FALSE(fileExists(dir.file(gone))) << gone;
}

// Through a pipe the bytes looked at are handed on too, for every kind.
TEST(Driver, LyingExtensionThroughAPipeIsReadByContent) {
  TempDir dir;
  copyIn(dir, "horse_400x328.png", "h.png");
  ASSERT_EQ(runVorlix(dir, {"h.png"}).status, 0);
  std::vector<unsigned char> want = readFileBytes(dir.file("h.hgr"));
  ASSERT_EQ(std::system(
                ("cd '" + dir.path + "' && cwebp -quiet -lossless -exact h.png -o h.webp").c_str()),
            0);
  for (const char* input : {"h.png", "h.webp"}) {
    SCOPED_TRACE(input);
    RunResult r =
        runVorlix(dir, {"piped.jpg"}, input, "rm -f piped.jpg && ln -s /dev/stdin piped.jpg && ");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("vorlix: note: 'piped.jpg' holds "), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(dir.file("piped.hgr")), want);
  }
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
  struct Case { std::vector<std::string> opts; const char* blocked; const char* preview; };
  const Case cases[] = {{{}, "p.hgr", "p_hgr.png"},
                        {{"-dhgr", "-bmp"}, "p_dhgr.bmp", "p_dhgr.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    TempDir dir;
    copyIn(dir, "horse_400x328.png", "p.png");
    mkdir(dir.file(c.blocked).c_str(), 0755);  // a folder where the file should go
    std::vector<std::string> args = c.opts;
    args.push_back("p.png");
    RunResult r = runVorlix(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string("Can't write file '") + c.blocked + "'\n"), std::string::npos)
        << r.out;
    // and why, from the system
    EXPECT_EQ(r.err, std::string("vorlix: ") + c.blocked + ": Is a directory\n");
    std::vector<std::string> want{c.blocked, "p.png", c.preview};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listDir(dir.path), want);
    EXPECT_TRUE(listDir(dir.file(c.blocked)).empty());
  }
}

// Standard output that cannot take what is printed (a full disk) fails the
// run, with the reason on standard error; the files are still written.
TEST(Driver, FullStandardOutputFailsTheRun) {
  const TempDir dir;
  copyIn(dir, "horse_400x328.png", "p.png");
  for (const char* opt : {"-hgr", "-3200", "--help"}) {
    SCOPED_TRACE(opt);
    std::string cmd = "cd " + quoted(dir.path) + " && " + quoted(VORLIX_EXE) + " -q 1 " + opt +
                      " p.png >/dev/full 2>.stderr";
    int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    std::vector<unsigned char> e = readFileBytes(dir.file(".stderr"));
    EXPECT_EQ(std::string(e.begin(), e.end()),
              "vorlix: can't write standard output: No space left on device\n");
  }
  EXPECT_TRUE(fileExists(dir.file("p.hgr")));
  EXPECT_TRUE(fileExists(dir.file("p.C0.0002")));
}

// A run started with standard output or error closed (as by some launchers
// and cron) writes exactly the files of a normal run: no file it opens takes
// descriptor 1 or 2 and with it the messages. Several pictures at once in
// every mode, repeated, since which file would take it varies from run to run.
TEST(Driver, ClosedStandardStreamsNeverReachAFile) {
  const TempDir dir;
  copyIn(dir, "horse_400x328.png", "a.png");
  copyIn(dir, "rocket_280x192.png", "b.png");
  copyIn(dir, "camera_512x512_grey.jpg", "d.jpg");
  writeFileBytes(dir.file("e.jpg"), readFileBytes(std::string(VORLIX_TEST_DATA) +
                                                  "/bad/tolerated_cut_in_scan_data.jpg"));
  const std::string args = " -j 2 -o out -seed 3 a.png -3200 -q 1 b.png -dhgr -xpm d.jpg"
                           " -shr -q 1 -xpm a.png -hgr e.jpg";
  auto run = [&](const char* folder, const char* redirect) {
    std::string cmd = "cd " + quoted(dir.path) + " && rm -rf out && mkdir out && " +
                      quoted(VORLIX_EXE) + args + " " + redirect + " && rm -rf " + folder +
                      " && mv out " + folder;
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(run("want", ">/dev/null 2>/dev/null"), 0);
  std::vector<std::string> names = listDir(dir.file("want"));
  ASSERT_EQ(names.size(), 10u);
  for (int i = 0; i < 6; ++i) {
    for (const char* redirect : {">&- 2>/dev/null", "2>&- >/dev/null", ">&- 2>&- <&-"}) {
      SCOPED_TRACE(std::string(redirect) + " run " + std::to_string(i));
      ASSERT_EQ(run("got", redirect), 0);
      ASSERT_EQ(listDir(dir.file("got")), names);
      for (const std::string& n : names)
        EXPECT_EQ(readFileBytes(dir.file("got/" + n)), readFileBytes(dir.file("want/" + n))) << n;
    }
  }
}

// A super hi-res file that cannot be written gets no preview either; an
// earlier file of that name is left as it was.
TEST(Driver, UnwritableSuperHiresOutputIsReported) {
  struct Case { std::vector<std::string> opts; const char* blocked; };
  const Case cases[] = {{{"-shr"}, "p.C1.0000"}, {{"-shr", "-pack"}, "p.C0.0001"},
                        {{"-3200", "-raw"}, "p.C1.0002"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    TempDir dir;
    copyIn(dir, "horse_400x328.png", "p.png");
    mkdir(dir.file(c.blocked).c_str(), 0755);
    writeFileText(dir.file(std::string(c.blocked) + "/keep"), "earlier\n");
    std::vector<std::string> args = c.opts;
    args.insert(args.end(), {"-q", "1", "p.png"});
    RunResult r = runVorlix(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string("Can't write file '") + c.blocked + "'\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{c.blocked, "p.png"}));
    EXPECT_EQ(listDir(dir.file(c.blocked)), std::vector<std::string>{"keep"});
  }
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

// The w x 192 picture a 560x384 preview shows (560 / w columns, 2 rows per pixel).
std::vector<Pixel> previewPixels(const std::string& name, uint32_t w = 140) {
  DecodedPng png = readTestPng(name);
  std::vector<Pixel> px;
  if (!png.ok || png.w != 560 || png.h != 384) return px;
  for (uint32_t y = 0; y < 384; y += 2)
    for (uint32_t x = 0; x < 560; x += 560 / w) px.push_back(png.px[y * 560 + x]);
  return px;
}

bool samePixels(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  return true;
}

enum ScreenKind { KIND_HGR, KIND_DHGR, KIND_HGR_MONO, KIND_DHGR_MONO, KIND_HGR_NTSC, KIND_DHGR_NTSC };

// What the display module shows for a composite screen, 560x192.
std::vector<Pixel> shownComposite(const std::vector<uint8_t>& bytes, bool dhgr) {
  DisplaySettings ds;
  ds.kind = DISPLAY_COMPOSITE;
  ImagePtr im(dhgr ? displayDhgrScreen(bytes.data(), ds) : displayHgrScreen(bytes.data(), ds));
  if (!im) return {};
  return std::vector<Pixel>(im->p, im->p + im->w * im->h);
}

// What the screen (or BMP) file of `kind` shows on `display`; empty when it
// can't be read.
std::vector<Pixel> shownOn(const DisplayColours& display, ScreenKind kind, bool packed, bool bmp,
                           const std::string& file) {
  std::vector<uint8_t> bytes = readFileBytes(file);
  if (bmp) return decodeBmp(bytes).pixels;
  if (packed) {
    bool ok = false;
    bytes = unpackBytes(bytes, &ok);
    if (!ok) return {};
  }
  bool dhgr = kind == KIND_DHGR || kind == KIND_DHGR_MONO || kind == KIND_DHGR_NTSC;
  if (bytes.size() != (dhgr ? 16384u : 8192u)) return {};
  switch (kind) {
    case KIND_HGR: return decodeHgrScreen(bytes.data(), display);
    case KIND_DHGR: return decodeDhgrScreen(bytes.data(), display);
    case KIND_HGR_MONO: return decodeHgrMono(bytes.data(), display.black, display.white);
    case KIND_HGR_NTSC:
    case KIND_DHGR_NTSC: return shownComposite(bytes, dhgr);
    default: return decodeDhgrMono(bytes.data(), display.lores[0], display.lores[15]);
  }
}

// The word after -palette for a test palette: its name, or for the user
// palette a file of its 16 colours written into `dir`.
std::string paletteWord(const TempDir& dir, const TestPalette& palette) {
  if (palette.name != "collisions") return palette.name;
  std::string text = "; colliding colours\n";
  char line[16];
  for (const Pixel& p : palette.shown.lores) {
    std::snprintf(line, sizeof line, "#%02X%02X%02X\n", p.r, p.g, p.b);
    text += line;
  }
  writeFileText(dir.file("user.pal"), text);
  return "user.pal";
}

// One case per palette, so that they run side by side.
class DriverPalette : public testing::TestWithParam<size_t> {};

// What a user loads is what the preview shows: the screen file, unpacked when
// packed, shown in the chosen palette's colours, is the preview's picture in
// every mode and kernel, monochrome too; so is the BMP. The same with the
// look-ahead search, and for the composite display (where the display
// module is the decoder).
TEST_P(DriverPalette, ScreenFilesDecodeToThePreview) {
  const TestPalette palette = testPalettes()[GetParam()];
  struct Mode {
    std::vector<std::string> opts;
    const char* screen;
    ScreenKind kind;
    bool packed, bmp;
  };
  std::vector<Mode> modes;
  for (ScreenKind kind : {KIND_HGR, KIND_DHGR, KIND_HGR_MONO, KIND_DHGR_MONO, KIND_HGR_NTSC,
                          KIND_DHGR_NTSC}) {
    bool dhgr = kind == KIND_DHGR || kind == KIND_DHGR_MONO || kind == KIND_DHGR_NTSC;
    bool ntsc = kind == KIND_HGR_NTSC || kind == KIND_DHGR_NTSC;
    std::vector<std::string> base;
    if (dhgr) base.push_back("-dhgr");
    if (kind == KIND_HGR_MONO || kind == KIND_DHGR_MONO) base.push_back("-mono");
    if (ntsc) base.push_back("-ntsc");
    for (int search : {0, 1}) {
      if (ntsc && !search) continue;  // -ntsc always searches
      for (bool atkin : {false, true}) {
      for (bool packed : {false, true}) {
        std::vector<std::string> opts = base;
        if (search) {
          opts.push_back("-lookahead");
          opts.push_back("2");
        }
        if (atkin) opts.push_back("-atkin");
        if (packed) opts.push_back("-pack");
        const char* screen =
            dhgr ? (packed ? "p.08.4001" : "p.dhgr") : (packed ? "p.08.4000" : "p.hgr");
        modes.push_back({opts, screen, kind, packed, false});
      }
      }
    }
    if (dhgr && !ntsc) {
      base.push_back("-bmp");
      modes.push_back({base, "p_dhgr.bmp", kind, false, true});
    }
  }
  for (const char* picture : {"rocket_640x427.png", "camera_512x512_grey.jpg"}) {
    for (const Mode& m : modes) {
      std::string optText;
      for (const std::string& o : m.opts) optText += " " + o;
      SCOPED_TRACE(palette.name + " " + picture + optText);
      TempDir dir;
      bool jpeg = std::string(picture).find(".jpg") != std::string::npos;
      std::string input = jpeg ? "p.jpg" : "p.png";
      copyIn(dir, picture, input);
      std::vector<std::string> args = {"-palette", paletteWord(dir, palette)};
      if (palette.name == "vorlix") args.clear();  // the default
      args.insert(args.end(), m.opts.begin(), m.opts.end());
      args.push_back(input);
      ASSERT_EQ(runVorlix(dir, args).status, 0);
      bool dhgr = m.kind == KIND_DHGR || m.kind == KIND_DHGR_MONO || m.kind == KIND_DHGR_NTSC;
      bool ntsc = m.kind == KIND_HGR_NTSC || m.kind == KIND_DHGR_NTSC;
      uint32_t w = m.kind == KIND_HGR_MONO ? 280 : m.kind == KIND_DHGR_MONO || ntsc ? 560 : 140;
      std::vector<Pixel> preview = previewPixels(dir.file(dhgr ? "p_dhgr.png" : "p_hgr.png"), w);
      ASSERT_EQ(preview.size(), size_t(w) * 192);
      std::vector<Pixel> shown =
          shownOn(palette.shown, m.kind, m.packed, m.bmp, dir.file(m.screen));
      EXPECT_TRUE(samePixels(shown, preview));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, DriverPalette, testing::Range(size_t(0), testPalettes().size()),
                         [](const testing::TestParamInfo<size_t>& param) {
                           return testPalettes()[param.param].name;
                         });

// -ntsc NAME picks the composite decoder previews and -view show; the
// screen files stay those of plain -ntsc (the search runs against the
// default decoder).
TEST(Driver, NtscDecoderChangesPreviewsAndViewsNotScreens) {
  for (bool dhgr : {false, true}) {
    const char* mode = dhgr ? "-dhgr" : "-hgr";
    const std::string screen = dhgr ? "p.dhgr" : "p.hgr";
    const std::string preview = dhgr ? "p_dhgr.png" : "p_hgr.png";
    TempDir plain;
    copyIn(plain, "rocket_640x427.png", "p.png");
    ASSERT_EQ(runVorlix(plain, {mode, "-ntsc", "p.png"}).status, 0);
    for (const char* name : {"causal", "wide", "notch"}) {
      SCOPED_TRACE(std::string(mode) + " -ntsc " + name);
      TempDir dir;
      copyIn(dir, "rocket_640x427.png", "p.png");
      RunResult r = runVorlix(dir, {mode, "-ntsc", name, "p.png"});
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<uint8_t> bytes = readFileBytes(dir.file(screen));
      EXPECT_EQ(bytes, readFileBytes(plain.file(screen)));
      DisplaySettings ds;
      ds.kind = DISPLAY_COMPOSITE;
      ds.decoder = compositeDecoderByName(name);
      ImagePtr im(dhgr ? displayDhgrScreen(bytes.data(), ds) : displayHgrScreen(bytes.data(), ds));
      ASSERT_TRUE(im);
      std::vector<Pixel> want(im->p, im->p + im->w * im->h);
      std::vector<Pixel> shown = previewPixels(dir.file(preview), 560);
      EXPECT_TRUE(samePixels(shown, want));
      EXPECT_FALSE(samePixels(shown, previewPixels(plain.file(preview), 560)));
      // -view: the decoder named before the files, and after -view as well.
      ASSERT_EQ(runVorlix(dir, {"-ntsc", name, "-view", screen}).status, 0);
      EXPECT_TRUE(samePixels(previewPixels(dir.file(screen + ".png"), 560), want));
      std::remove(dir.file(screen + ".png").c_str());
      ASSERT_EQ(runVorlix(dir, {"-view", "-ntsc", name, screen}).status, 0);
      EXPECT_TRUE(samePixels(previewPixels(dir.file(screen + ".png"), 560), want));
    }
  }
}

struct PaletteErrorCase {
  const char* name;
  const char* word;  // after -palette
  const char* text;  // written to the file `word` unless null
  const char* message;
};

// A palette that can't be read stops the run where it is named: one line,
// status 1, no picture after it converted; the picture before it was.
TEST(Driver, BadPaletteStopsTheRun) {
  const PaletteErrorCase cases[] = {
      {"no such file", "iigs.txt", nullptr,
       "Can't read palette file 'iigs.txt': No such file or directory\n"},
      {"names are exact", "IIGS", nullptr,
       "Can't read palette file 'IIGS': No such file or directory\n"},
      {"a folder", "sub", nullptr, "Can't read palette file 'sub': line 1: Is a directory\n"},
      {"bad line", "bad.txt", "000000\n; ok\nFF00GG\n",
       "Can't read palette file 'bad.txt': line 3: not a colour (RRGGBB or #RRGGBB)\n"},
      {"too few colours", "few.txt", "000000\n",
       "Can't read palette file 'few.txt': line 2: the file ends after 1 colour, 16 are needed\n"},
      {"bad GIMP entry", "bad.gpl", "GIMP Palette\nName: x\n0 0 0\n0 0 999\n",
       "Can't read palette file 'bad.gpl': line 4: not a colour (R G B, each 0 to 255)\n"},
  };
  for (const PaletteErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    if (c.text) writeFileText(dir.file(c.word), c.text);
    copyIn(dir, "horse_400x328.png", "first.png");
    copyIn(dir, "horse_400x328.png", "second.png");
    RunResult r =
        runVorlix(dir, {"-j", "2", "first.png", "-palette", c.word, "-dhgr", "second.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(withoutScaleLines(r.out), c.message);
    // After the output of the picture before it, as in a one-at-a-time run.
    EXPECT_TRUE(r.out.size() > std::strlen(c.message) &&
                r.out.compare(r.out.size() - std::strlen(c.message), std::string::npos, c.message) == 0)
        << r.out;
    EXPECT_TRUE(fileExists(dir.file("first.hgr")));
    EXPECT_FALSE(fileExists(dir.file("second.dhgr")));
    EXPECT_FALSE(fileExists(dir.file("second_dhgr.png")));
  }
}

// The palette file is read once, where it is named: through a pipe, which
// can be read only once, both pictures still get its colours.
// Under a tight ulimit -v a picture refused for want of memory says why on
// standard error, whichever allocation failed (libpng's or the reader's).
TEST(Driver, OutOfMemoryRefusalGivesAReason) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow needs the whole address space";
#endif
  TempDir dir;
  writeFileBytes(dir.file("wide.png"),
                 readFileBytes(std::string(VORLIX_TEST_DATA) + "/bad/ok_16777216x1.png"));
  int refused = 0;
  for (int kb : {60000, 100000, 125000, 150000, 175000}) {
    SCOPED_TRACE(kb);
    RunResult r =
        runVorlix(dir, {"-j", "1", "wide.png"}, "", "ulimit -v " + std::to_string(kb) + " && ");
    if (r.status == 0) continue;  // enough memory after all
    ++refused;
    EXPECT_NE(r.out.find("Can't read PNG file 'wide.png'"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.find("out of memory") != std::string::npos ||
                r.err.find("Out of memory") != std::string::npos)
        << r.err;
  }
  EXPECT_GT(refused, 0);
}

// With -naps the DHGR screen of "p" and the HGR screen of a picture called
// "p.dhgr" would share p.dhgr#062000: the later picture is refused instead
// of replacing the earlier one's file.
TEST(Driver, NapsNamesOfTwoPicturesNeverReplaceEachOther) {
  TempDir dir;
  copyIn(dir, "horse_400x328.png", "p.png");
  copyIn(dir, "rocket_280x192.png", "p.dhgr.png");
  RunResult r = runVorlix(dir, {"-naps", "-dhgr", "p.png", "-hgr", "p.dhgr.png", "p.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutScaleLines(r.out), "Can't write file 'p.dhgr#062000'\n");
  EXPECT_EQ(r.err, "vorlix: p.dhgr#062000: written by an earlier picture of this run ('p.png')\n");
  EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"p#062000", "p.dhgr#062000", "p.dhgr.png",
                                                         "p.png", "p_dhgr.png", "p_hgr.png"}));
  std::vector<unsigned char> alone;
  {
    TempDir one;
    copyIn(one, "horse_400x328.png", "p.png");
    ASSERT_EQ(runVorlix(one, {"-naps", "-dhgr", "p.png"}).status, 0);
    alone = readFileBytes(one.file("p.dhgr#062000"));
  }
  EXPECT_EQ(readFileBytes(dir.file("p.dhgr#062000")), alone);  // the DHGR screen of p.png
}

// A palette "file" that never ends, such as a FIFO fed blank lines forever,
// is refused once a MiB has gone by without a colour.
// The same for lo-res: the double lo-res screen of "p" and the lo-res
// screen of "p.dgr" would share p.dgr#060400.
TEST(Driver, NapsLoresNamesOfTwoPicturesNeverReplaceEachOther) {
  TempDir dir;
  copyIn(dir, "horse_400x328.png", "p.png");
  copyIn(dir, "rocket_280x192.png", "p.dgr.png");
  RunResult r = runVorlix(dir, {"-naps", "-dgr", "p.png", "-gr", "p.dgr.png", "p.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutScaleLines(r.out), "Can't write file 'p.dgr#060400'\n");
  EXPECT_EQ(r.err, "vorlix: p.dgr#060400: written by an earlier picture of this run ('p.png')\n");
  EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"p#060400", "p.dgr#060400", "p.dgr.png",
                                                         "p.png", "p_dgr.png", "p_gr.png"}));
  EXPECT_EQ(readFileBytes(dir.file("p.dgr#060400")).size(), 2048u);
}

// A packed lo-res or double lo-res file unpacks to the screen written
// without -pack.
TEST(Driver, PackedLoresUnpacksToTheScreen) {
  const struct {
    const char* mode;
    const char* plain;
    const char* packed;
    size_t bytes;
  } cases[] = {{"-gr", "p.gr", "p.08.4002", 1024}, {"-dgr", "p.dgr", "p.08.4003", 2048}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    copyIn(dir, "rocket_640x427.png", "p.png");
    ASSERT_EQ(runVorlix(dir, {c.mode, "p.png", "-pack", "p.png"}).status, 0);
    std::vector<unsigned char> plain = readFileBytes(dir.file(c.plain));
    ASSERT_EQ(plain.size(), c.bytes);
    bool ok = false;
    std::vector<uint8_t> unpacked = unpackBytes(readFileBytes(dir.file(c.packed)), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::vector<unsigned char>(unpacked.begin(), unpacked.end()), plain);
  }
}

TEST(Driver, EndlessPaletteFileIsRefused) {
  TempDir dir;
  copyIn(dir, "horse_400x328.png", "p.png");
  RunResult r = runVorlix(dir, {"-palette", "pal", "p.png"}, "",
                          "mkfifo pal && (yes '' >pal 2>/dev/null &) && ");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Can't read palette file 'pal': line 1048577: more than 1 MiB without a colour\n");
  EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"p.png", "pal"}));
}

TEST(Driver, PaletteFileIsReadOnce) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 16; ++i) text += i == 15 ? "FFFFFF\n" : "000000\n";  // black and white only
  writeFileText(dir.file("pal.txt"), text);
  copyIn(dir, "rocket_640x427.png", "a.png");
  copyIn(dir, "rocket_640x427.png", "b.png");
  RunResult r = runVorlix(dir, {"-palette", "/dev/stdin", "-dhgr", "a.png", "b.png"}, "pal.txt");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* preview : {"a_dhgr.png", "b_dhgr.png"}) {
    int other = 0;
    for (const Pixel& p : previewPixels(dir.file(preview)))
      other += !((p.r == 0 && p.g == 0 && p.b == 0) || (p.r == 255 && p.g == 255 && p.b == 255));
    EXPECT_EQ(other, 0) << preview;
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

// The standard super hi-res screen, unpacked when packed, and the unpacked
// 3200-colour file show the preview at half its size, in both kernels.
TEST(Driver, UnpackedAndStandardSuperHiresFilesShowThePreview) {
  struct Mode { std::vector<std::string> opts; const char* file; const char* preview; };
  const Mode modes[] = {
      {{"-shr"}, "p.C1.0000", "p_shr.png"},
      {{"-shr", "-atkin"}, "p.C1.0000", "p_shr.png"},
      {{"-shr", "-pack"}, "p.C0.0001", "p_shr.png"},
      {{"-shr", "-pack", "-atkin"}, "p.C0.0001", "p_shr.png"},
      {{"-3200", "-raw"}, "p.C1.0002", "p_3200.png"},
      {{"-3200", "-raw", "-atkin"}, "p.C1.0002", "p_3200.png"},
  };
  for (const Mode& m : modes) {
    std::string name = m.opts[0] + (m.opts.size() > 1 ? " " + m.opts[1] : "") +
                       (m.opts.size() > 2 ? " " + m.opts[2] : "");
    SCOPED_TRACE(name);
    TempDir dir;
    copyIn(dir, "rocket_640x427.png", "p.png");
    std::vector<std::string> args = m.opts;
    args.insert(args.end(), {"-q", "1", "p.png"});
    ASSERT_EQ(runVorlix(dir, args).status, 0);
    std::vector<uint8_t> bytes = readFileBytes(dir.file(m.file));
    if (std::string(m.file).find("C0.0001") != std::string::npos) {
      bool ok = false;
      bytes = unpackBytes(bytes, &ok);
      ASSERT_TRUE(ok);
    }
    std::vector<Pixel> shown;
    if (std::string(m.file).find("C1.0002") != std::string::npos) {
      shown = shr3200RawShow(bytes);
    } else {
      ShrScreen screen;
      std::string err;
      ASSERT_TRUE(shrScreenRead(bytes, &screen, &err)) << err;
      shown = shrScreenShow(screen);
    }
    DecodedPng png = readTestPng(dir.file(m.preview));
    ASSERT_TRUE(png.ok && png.w == 640 && png.h == 400);
    std::vector<Pixel> half;
    for (uint32_t y = 0; y < 400; y += 2)
      for (uint32_t x = 0; x < 640; x += 2) half.push_back(png.px[y * 640 + x]);
    EXPECT_EQ(pixelDiff(shown, half, 320), "");
  }
}

// The reader kind a corpus file is handed to, by its extension; empty for
// files that are no pictures (the folder's README).
std::string corpusKind(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  static const std::map<std::string, std::string> kinds = {
      {".png", "PNG"},  {".jpg", "JPG"},   {".xpm", "XPM"},   {".gif", "GIF"},  {".bmp", "BMP"},
      {".tif", "TIFF"}, {".webp", "WebP"}, {".heic", "HEIF"}, {".avif", "AVIF"}};
  auto it = kinds.find(ext);
  return it == kinds.end() ? "" : it->second;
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

// The options of other screens are ignored by lo-res without a word, as
// -raw is by hi-res: the same files and output as without them, with two
// pictures converted at once.
TEST(Driver, LoresIgnoresTheOptionsOfOtherScreens) {
  std::vector<RunResult> results;
  std::vector<std::unique_ptr<TempDir>> dirs;
  const std::vector<std::string> modes = {"-gr", "a.png", "-dgr", "b.jpg", "-pack", "a.png"};
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"-j", "2", "-raw", "-bmp", "-mono", "-ntsc", "-lookahead",
                                         "3", "-q", "5", "-seed", "9"}}) {
    dirs.push_back(std::make_unique<TempDir>());
    copyIn(*dirs.back(), "horse_400x328.png", "a.png");
    copyIn(*dirs.back(), "camera_512x512_grey.jpg", "b.jpg");
    args.insert(args.end(), modes.begin(), modes.end());
    results.push_back(runVorlix(*dirs.back(), args));
    EXPECT_EQ(results.back().status, 0);
    EXPECT_EQ(results.back().err, "");
  }
  EXPECT_EQ(results[1].out, results[0].out);
  EXPECT_TRUE(folderContents(*dirs[1]) == folderContents(*dirs[0]));
  EXPECT_EQ(listDir(dirs[0]->path),
            (std::vector<std::string>{"a.08.4003", "a.gr", "a.png", "a_dgr.png", "a_gr.png",
                                      "b.dgr", "b.jpg", "b_dgr.png"}));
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
      {"-naps HGR and DHGR screens of one picture",
       {"-naps", "sub/p.png", "-dhgr", "sub/p.png", "-mono", "-o", "out", "sub/p.png"}, 0,
       {"out", "out/p.dhgr#062000", "out/p_dhgr.png", "sub", "sub/p#062000", "sub/p.dhgr#062000",
        "sub/p.png", "sub/p_dhgr.png", "sub/p_hgr.png"}, "", nullptr},
      {"-naps packed hi-res", {"-naps", "-pack", "sub/p.png"}, 0,
       {"out", "sub", "sub/p#084000", "sub/p.png", "sub/p_hgr.png"}, "", nullptr},
      {"-naps super hi-res screens",
       {"-naps", "-q", "1", "-shr", "sub/p.png", "-pack", "sub/p.png", "-3200", "-raw", "sub/p.png"},
       0,
       {"out", "sub", "sub/p#c00001", "sub/p#c10000", "sub/p#c10002", "sub/p.png",
        "sub/p_3200.png", "sub/p_shr.png"}, "", nullptr},
      {"-seed non-numeric ends the run",
       {"-seed", "x12", "sub/p.png"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-seed' needs a number from 0 to 4294967295, not 'x12'\n", ""},
      {"-seed too large", {"-seed", "4294967296", "sub/p.png"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-seed' needs a number from 0 to 4294967295, not '4294967296'\n", ""},
      {"-seed without a value", {"-seed"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-seed' needs a value\n", ""},
      {"-lookahead 13", {"-lookahead", "13", "sub/p.png"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-lookahead' needs a look-ahead from 0 to 12, not '13'\n", ""},
      {"-lookahead -1", {"-lookahead", "-1", "sub/p.png"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-lookahead' needs a look-ahead from 0 to 12, not '-1'\n", ""},
      {"-lookahead a word", {"sub/p.png", "-lookahead", "deep"}, 1,
       {"out", "sub", "sub/p.hgr", "sub/p.png", "sub/p_hgr.png"},
       "vorlix: option '-lookahead' needs a look-ahead from 0 to 12, not 'deep'\n", nullptr},
      {"-lookahead without a value", {"-lookahead"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-lookahead' needs a value\n", ""},
      {"-lookahead and -ntsc write the usual files",
       {"-lookahead", "2", "-dhgr", "-pack", "sub/p.png", "-ntsc", "-hgr", "-naps", "sub/p.png"}, 0,
       {"out", "sub", "sub/p#084000", "sub/p.08.4001", "sub/p.png", "sub/p_dhgr.png",
        "sub/p_hgr.png"}, "", nullptr},
      {"-j zero", {"-j", "0", "sub/p.png"}, 1, {"out", "sub", "sub/p.png"},
       "vorlix: option '-j' needs a number of pictures at once from 1 to 1024, not '0'\n", ""},
      {"-j after a picture keeps it", {"sub/p.png", "-j", "two"}, 1,
       {"out", "sub", "sub/p.hgr", "sub/p.png", "sub/p_hgr.png"},
       "vorlix: option '-j' needs a number of pictures at once from 1 to 1024, not 'two'\n", nullptr},
      {"-palette without a value", {"sub/p.png", "-palette"}, 1,
       {"out", "sub", "sub/p.hgr", "sub/p.png", "sub/p_hgr.png"},
       "vorlix: option '-palette' needs a value\n", nullptr},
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

// The dither, framing and tone options: each bad value is one line on
// standard error and status 1; pictures named before it are converted, none
// after it. A crop that misses a picture refuses that picture only.
TEST(Driver, PictureOptionsAndTheirBadValues) {
  const std::vector<std::string> hgr = {"out", "sub", "sub/p.hgr", "sub/p.png", "sub/p_hgr.png"};
  const std::vector<std::string> none = {"out", "sub", "sub/p.png"};
  const OptionCase cases[] = {
      {"every option with a good value",
       {"-dither", "jarvis", "-serpentine", "-diffusion", "0.75", "-fit", "fill", "-crop",
        "200x100+10+20", "-brightness", "10", "-contrast", "-20", "-saturation", "150", "-gamma",
        "1.2", "sub/p.png"}, 0, hgr, "", nullptr},
      {"-atkin is -dither atkinson", {"-atkin", "-dither", "bluenoise", "sub/p.png"}, 0, hgr, "",
       nullptr},
      {"-dither unknown", {"-dither", "floyd", "sub/p.png"}, 1, none,
       "vorlix: option '-dither' needs one of fs, atkinson, jarvis, stucki, burkes, sierra, "
       "sierra2, sierralite, none, bayer4, bayer8 or bluenoise, not 'floyd'\n", ""},
      {"-dither without a value", {"sub/p.png", "-dither"}, 1, hgr,
       "vorlix: option '-dither' needs a value\n", nullptr},
      {"-diffusion above 1", {"-diffusion", "1.5", "sub/p.png"}, 1, none,
       "vorlix: option '-diffusion' needs a number from 0 to 1, not '1.5'\n", ""},
      {"-diffusion not a number", {"-diffusion", "half", "sub/p.png"}, 1, none,
       "vorlix: option '-diffusion' needs a number from 0 to 1, not 'half'\n", ""},
      {"-diffusion in exponent form", {"-diffusion", "1e-1", "sub/p.png"}, 1, none,
       "vorlix: option '-diffusion' needs a number from 0 to 1, not '1e-1'\n", ""},
      {"-fit unknown", {"-fit", "cover", "sub/p.png"}, 1, none,
       "vorlix: option '-fit' needs letterbox, fill or stretch, not 'cover'\n", ""},
      {"-crop not a rectangle", {"-crop", "200x", "sub/p.png"}, 1, none,
       "vorlix: option '-crop' needs a rectangle WxH+X+Y in pixels, such as 640x400+0+40, not "
       "'200x'\n", ""},
      {"-brightness out of range", {"-brightness", "101", "sub/p.png"}, 1, none,
       "vorlix: option '-brightness' needs a whole number from -100 to 100, not '101'\n", ""},
      {"-contrast not whole", {"-contrast", "2.5", "sub/p.png"}, 1, none,
       "vorlix: option '-contrast' needs a whole number from -100 to 100, not '2.5'\n", ""},
      {"-saturation negative", {"-saturation", "-1", "sub/p.png"}, 1, none,
       "vorlix: option '-saturation' needs a percentage from 0 to 400, not '-1'\n", ""},
      {"-gamma zero", {"-gamma", "0", "sub/p.png"}, 1, none,
       "vorlix: option '-gamma' needs a number from 0.1 to 10, not '0'\n", ""},
      {"-gamma too large", {"-gamma", "11", "sub/p.png"}, 1, none,
       "vorlix: option '-gamma' needs a number from 0.1 to 10, not '11'\n", ""},
      {"-gamma without a value", {"sub/p.png", "-gamma"}, 1, hgr,
       "vorlix: option '-gamma' needs a value\n", nullptr},
      {"a crop outside the picture refuses it alone",
       {"-crop", "10x10+400+0", "sub/p.png", "-crop", "10x10+390+0", "-o", "out", "sub/p.png"}, 1,
       {"out", "out/p.hgr", "out/p_hgr.png", "sub", "sub/p.png"},
       "vorlix: sub/p.png: the rectangle -crop 10x10+400+0 lies outside the picture\n", nullptr},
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

// The picture options reach every mode: each changes the screen. The
// look-ahead search (-ntsc, -lookahead) always runs left to right, so there
// -serpentine changes nothing.
TEST(Driver, PictureOptionsChangeEveryMode) {
  struct Case {
    const char* mode;
    const char* screen;
  } modes[] = {{"-hgr", "p.hgr"},       {"-dhgr", "p.dhgr"},      {"-mono", "p.hgr"},
               {"-shr", "p.C1.0000"},   {"-3200", "p.C0.0002"},   {"-ntsc", "p.hgr"},
               {"-lookahead", "p.dhgr"}};
  const std::vector<std::vector<std::string>> looks = {
      {"-dither", "stucki"}, {"-dither", "bayer4"}, {"-serpentine"}, {"-diffusion", "0.5"},
      {"-fit", "stretch"},   {"-crop", "200x200+0+0"}, {"-gamma", "2"}, {"-contrast", "30"}};
  for (const Case& m : modes) {
    const bool search = m.mode[1] == 'n' || m.mode[1] == 'l';
    // -lookahead takes its depth, and is tried on a DHGR screen.
    std::vector<std::string> tail = {"-seed", "3", "-q", "1", m.mode, "p.png"};
    if (m.mode[1] == 'l') tail = {"-lookahead", "3", "-dhgr", "p.png"};
    TempDir plain;
    copyIn(plain, "horse_400x328.png", "p.png");
    ASSERT_EQ(runVorlix(plain, tail).status, 0);
    std::vector<unsigned char> want = readFileBytes(plain.file(m.screen));
    ASSERT_FALSE(want.empty());
    for (const std::vector<std::string>& look : looks) {
      SCOPED_TRACE(std::string(m.mode) + " " + look[0]);
      TempDir dir;
      copyIn(dir, "horse_400x328.png", "p.png");
      std::vector<std::string> args = look;
      args.insert(args.end(), tail.begin(), tail.end());
      ASSERT_EQ(runVorlix(dir, args).status, 0);
      if (search && look[0] == "-serpentine") {
        EXPECT_EQ(readFileBytes(dir.file(m.screen)), want);
      } else {
        EXPECT_NE(readFileBytes(dir.file(m.screen)), want);
      }
    }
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

// -mono and -palette are for hi-res screens: a super hi-res run with them
// writes the same files as without.
TEST(Driver, SuperHiresIgnoresMonoAndPalette) {
  TempDir a, b;
  for (const TempDir* d : {&a, &b}) copyIn(*d, "horse_400x328.png", "p.png");
  ASSERT_EQ(runVorlix(a, {"-seed", "7", "-3200", "-q", "1", "p.png"}).status, 0);
  ASSERT_EQ(runVorlix(b, {"-mono", "-palette", "iigs", "-seed", "7", "-3200", "-q", "1", "p.png"})
                .status,
            0);
  for (const char* f : {"p.C0.0002", "p_3200.png"}) {
    std::vector<unsigned char> want = readFileBytes(a.file(f));
    EXPECT_FALSE(want.empty()) << f;
    EXPECT_EQ(readFileBytes(b.file(f)), want) << f;
  }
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
  std::string feed = "(timeout 60 cat " + quoted(corpus + "claims_16000x16000.jpg") +
                     " > fifo.jpg &) && ";
  RunResult r = runVorlix(dir, {"fifo.jpg", "zero.xpm", "zero.png", "random.jpg"}, "", feed);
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
// any kind: the picture file is created only once the search is done. SIGINT,
// SIGTERM and SIGHUP end the run with 128 + the signal.
TEST(Driver, InterruptedSuperHiresRunLeavesNothing) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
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
    if (sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status)) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << status;
    }
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"p.png"});
  }
}

// A preview or viewed picture as its pixels: PNG through the test's libpng
// reader, XPM through the program's reader (both files are vorlix's).
struct Shown {
  uint32_t w = 0, h = 0;
  std::vector<Pixel> px;
};
Shown shownFile(const std::string& name) {
  Shown s;
  if (name.size() > 4 && name.substr(name.size() - 4) == ".xpm") {
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (!f) return s;
    ImageRef im = imageFromXPM(f);
    std::fclose(f);
    if (!im) return s;
    s.w = im->w;
    s.h = im->h;
    s.px.assign(im->p, im->p + size_t(im->w) * im->h);
    imageFree(im);
    return s;
  }
  DecodedPng png = readTestPng(name);
  if (png.ok) s = Shown{png.w, png.h, png.px};
  return s;
}

struct RoundTripCase {
  std::vector<std::string> convert;  // options that make the files
  const char* screen;                // the screen or picture file written
  const char* preview;
};

// Every file vorlix writes, viewed with the display options it was made
// for, gives exactly its preview: every mode, packing, kernel, palette,
// monochrome, -naps names and XPM previews.
TEST(DriverView, EveryWrittenFileViewsAsItsPreview) {
  const std::vector<std::string> shr = {"-q", "1", "-seed", "7"};
  auto with = [&](std::vector<std::string> a) {
    a.insert(a.end(), shr.begin(), shr.end());
    return a;
  };
  const RoundTripCase cases[] = {
      {{"-hgr"}, "p.hgr", "p_hgr.png"},
      {{"-hgr", "-pack"}, "p.08.4000", "p_hgr.png"},
      {{"-hgr", "-atkin", "-naps"}, "p#062000", "p_hgr.png"},
      {{"-dhgr"}, "p.dhgr", "p_dhgr.png"},
      {{"-dhgr", "-pack", "-atkin"}, "p.08.4001", "p_dhgr.png"},
      {{"-dhgr", "-naps", "-pack"}, "p#084001", "p_dhgr.png"},
      {{"-hgr", "-mono"}, "p.hgr", "p_hgr.png"},
      {{"-hgr", "-mono", "-pack", "-atkin"}, "p.08.4000", "p_hgr.png"},
      {{"-dhgr", "-mono"}, "p.dhgr", "p_dhgr.png"},
      {{"-dhgr", "-mono", "-pack"}, "p.08.4001", "p_dhgr.png"},
      {{"-palette", "iigs", "-hgr"}, "p.hgr", "p_hgr.png"},
      {{"-palette", "ntsc", "-dhgr", "-pack"}, "p.08.4001", "p_dhgr.png"},
      {{"-palette", "iigs", "-dhgr", "-mono"}, "p.dhgr", "p_dhgr.png"},
      {{"-xpm", "-dhgr"}, "p.dhgr", "p_dhgr.xpm"},
      {{"-ntsc", "-hgr"}, "p.hgr", "p_hgr.png"},
      {{"-ntsc", "-dhgr", "-pack", "-lookahead", "2"}, "p.08.4001", "p_dhgr.png"},
      {{"-lookahead", "3", "-palette", "iigs", "-dhgr"}, "p.dhgr", "p_dhgr.png"},
      {{"-ntsc", "-mono", "-hgr", "-pack"}, "p.08.4000", "p_hgr.png"},
      {{"-gr"}, "p.gr", "p_gr.png"},
      {{"-gr", "-pack", "-atkin"}, "p.08.4002", "p_gr.png"},
      {{"-gr", "-naps", "-palette", "iigs"}, "p#060400", "p_gr.png"},
      {{"-gr", "-xpm", "-dither", "bayer4"}, "p.gr", "p_gr.xpm"},
      {{"-dgr"}, "p.dgr", "p_dgr.png"},
      {{"-dgr", "-pack", "-palette", "ntsc"}, "p.08.4003", "p_dgr.png"},
      {{"-dgr", "-naps", "-serpentine"}, "p.dgr#060400", "p_dgr.png"},
      {{"-dgr", "-naps", "-pack"}, "p#084003", "p_dgr.png"},
      {{"-dgr", "-ntsc", "-mono"}, "p.dgr", "p_dgr.png"},
      {with({"-3200"}), "p.C0.0002", "p_3200.png"},
      {with({"-3200", "-atkin"}), "p.C0.0002", "p_3200.png"},
      {with({"-3200", "-raw"}), "p.C1.0002", "p_3200.png"},
      {with({"-3200", "-naps"}), "p#c00002", "p_3200.png"},
      {with({"-3200", "-xpm"}), "p.C0.0002", "p_3200.xpm"},
      {with({"-shr"}), "p.C1.0000", "p_shr.png"},
      {with({"-shr", "-pack"}), "p.C0.0001", "p_shr.png"},
      {with({"-shr", "-naps", "-pack", "-atkin"}), "p#c00001", "p_shr.png"},
  };
  for (const RoundTripCase& c : cases) {
    std::string text;
    for (const std::string& o : c.convert) text += " " + o;
    SCOPED_TRACE(text);
    TempDir dir;
    copyIn(dir, "rocket_280x192.png", "p.png");
    std::vector<std::string> args = c.convert;
    args.push_back("p.png");
    ASSERT_EQ(runVorlix(dir, args).status, 0);
    // The display options of the conversion, then the file to view.
    std::vector<std::string> view;
    for (size_t i = 0; i < c.convert.size(); ++i) {
      const std::string& o = c.convert[i];
      if (o == "-mono" || o == "-xpm" || o == "-ntsc") view.push_back(o);
      if (o == "-palette") view.insert(view.end(), {o, c.convert[i + 1]});
    }
    view.insert(view.end(), {"-view", c.screen});
    RunResult r = runVorlix(dir, view);
    ASSERT_EQ(r.status, 0) << r.out;
    bool xpm = std::string(c.preview).find(".xpm") != std::string::npos;
    Shown viewed = shownFile(dir.file(std::string(c.screen) + (xpm ? ".xpm" : ".png")));
    Shown preview = shownFile(dir.file(c.preview));
    ASSERT_FALSE(preview.px.empty());
    EXPECT_EQ(viewed.w, preview.w);
    EXPECT_EQ(viewed.h, preview.h);
    EXPECT_EQ(pixelDiff(viewed.px, preview.px, preview.w), "");
  }
}

// Viewing from the command line: a broken, unknown or missing file gets one
// line and status 1 and no output, and the files after it are still viewed;
// -o collects the outputs; a conversion mode ends -view.
TEST(DriverView, MessagesStatusAndNames) {
  TempDir dir;
  copyIn(dir, "rocket_280x192.png", "p.png");
  ASSERT_EQ(runVorlix(dir, {"p.png"}).status, 0);  // p.hgr, p_hgr.png
  writeFileBytes(dir.file("short.hgr"), std::vector<unsigned char>(5000, 0));
  writeFileBytes(dir.file("mystery"), std::vector<unsigned char>(10, 1));
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
  RunResult r = runVorlix(dir, {"-view", "short.hgr", "mystery", "nope.hgr", ".", "p.hgr", "-o",
                                "out", "p.hgr", "-dhgr", "p.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutScaleLines(r.out),
            "Can't view 'short.hgr': a hi-res screen is 8184 to 8192 bytes, not 5000\n"
            "Can't view 'mystery': neither its name nor its 10 bytes tell which Apple II "
            "picture it is\n"
            "Failed to open file 'nope.hgr'\n"
            "Can't view '.': Is a directory\n"
            "Viewing 'p.hgr': hi-res screen\n"
            "Viewing 'p.hgr': hi-res screen\n");
  EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"mystery", "out", "p.hgr", "p.hgr.png",
                                                         "p.png", "p_hgr.png", "short.hgr"}));
  EXPECT_EQ(listDir(dir.file("out")),
            (std::vector<std::string>{"p.dhgr", "p.hgr.png", "p_dhgr.png"}));
  EXPECT_EQ(readFileBytes(dir.file("p.hgr.png")), readFileBytes(dir.file("p_hgr.png")));
}

// The two-file double hi-res form: PIC.BIN holds the main bank, PIC.AUX the
// auxiliary bank; naming either views both.
TEST(DriverView, TwoFileDoubleHiRes) {
  TempDir dir;
  copyIn(dir, "rocket_280x192.png", "p.png");
  ASSERT_EQ(runVorlix(dir, {"-dhgr", "p.png"}).status, 0);
  std::vector<unsigned char> screen = readFileBytes(dir.file("p.dhgr"));
  ASSERT_EQ(screen.size(), 16384u);
  writeFileBytes(dir.file("PIC.AUX"), {screen.begin(), screen.begin() + 8192});
  writeFileBytes(dir.file("PIC.BIN"), {screen.begin() + 8192, screen.end()});
  RunResult r = runVorlix(dir, {"-view", "PIC.BIN", "PIC.AUX"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Viewing 'PIC.BIN': double hi-res screen (two files)\n"
                   "Viewing 'PIC.AUX': double hi-res screen (two files)\n");
  Shown preview = shownFile(dir.file("p_dhgr.png"));
  for (const char* name : {"PIC.BIN.png", "PIC.AUX.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pixelDiff(shownFile(dir.file(name)).px, preview.px, preview.w), "");
  }
  // An .AUX that is no screen bank leaves the .BIN a hi-res screen of its own.
  writeFileBytes(dir.file("PIC.AUX"), std::vector<unsigned char>(300, 0));
  EXPECT_EQ(runVorlix(dir, {"-view", "PIC.BIN"}).out, "Viewing 'PIC.BIN': hi-res screen\n");
}

// Disk tools extract a 3200-colour screen or a packed 3201 file as a BIN
// file (NAME.3200#060000): it is viewed as under its usual name.
TEST(DriverView, PicturesExtractedAsBinaryFiles) {
  TempDir dir;
  copyIn(dir, "rocket_280x192.png", "p.png");
  ASSERT_EQ(runVorlix(dir, {"-3200", "-raw", "-q", "1", "-seed", "2", "p.png"}).status, 0);
  std::vector<unsigned char> screen = readFileBytes(dir.file("p.C1.0002"));
  ASSERT_EQ(screen.size(), 38400u);
  // The packed form: "APP" and 0, the 200 palettes as stored, the packed pixels.
  const unsigned char sig[4] = {0xC1, 0xD0, 0xD0, 0x00};
  std::vector<unsigned char> packed3201(4 + 6400);
  std::copy(sig, sig + 4, packed3201.begin());
  std::copy(screen.begin() + 32000, screen.end(), packed3201.begin() + 4);
  obuf o;
  ASSERT_TRUE(packBytes(screen.data(), 32000, &o));
  packed3201.insert(packed3201.end(), o.p, o.p + o.len);
  std::free(o.p);
  writeFileBytes(dir.file("PIC.3200"), screen);
  writeFileBytes(dir.file("PIC.3200#060000"), screen);
  writeFileBytes(dir.file("PAK.3201"), packed3201);
  writeFileBytes(dir.file("PAK.3201#060000"), packed3201);
  RunResult r =
      runVorlix(dir, {"-view", "PIC.3200", "PIC.3200#060000", "PAK.3201", "PAK.3201#060000"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Viewing 'PIC.3200': 3200-colour screen ($C1/$0002)\n"
            "Viewing 'PIC.3200#060000': 3200-colour screen ($C1/$0002)\n"
            "Viewing 'PAK.3201': packed 3200-colour picture (.3201)\n"
            "Viewing 'PAK.3201#060000': packed 3200-colour picture (.3201)\n");
  Shown usual = shownFile(dir.file("PIC.3200.png"));
  ASSERT_EQ(usual.w, 640u);
  EXPECT_EQ(pixelDiff(usual.px, shownFile(dir.file("p_3200.png")).px, usual.w), "");
  for (const char* name : {"PIC.3200#060000.png", "PAK.3201.png", "PAK.3201#060000.png"}) {
    SCOPED_TRACE(name);
    Shown s = shownFile(dir.file(name));
    EXPECT_EQ(s.w, usual.w);
    EXPECT_EQ(s.h, usual.h);
    EXPECT_EQ(pixelDiff(s.px, usual.px, usual.w), "");
  }
}

struct BrokenViewCase {
  const char* name;
  std::vector<unsigned char> bytes;
  const char* line;  // what is said about it
};

// Broken and hostile files from the command line: one line each, no output,
// status 1, and the good file after them still viewed.
TEST(DriverView, BrokenFilesGetAMessageAndNoOutput) {
  std::vector<unsigned char> lying = {0xFF, 0xFF, 0xFF, 0x7F, 4, 'M', 'A', 'I', 'N', 0, 0};
  std::vector<unsigned char> longRuns;
  for (int i = 0; i < 100; ++i) longRuns.insert(longRuns.end(), {0xFF, 0x00});
  const BrokenViewCase cases[] = {
      {"x.08.4000", longRuns, "its PackBytes stream expands to more than 8192 bytes"},
      {"x#084001", {0x05, 1, 2}, "its PackBytes stream ends inside a unit"},
      {"x.C0.0002", lying, "the block at offset 0 claims 2147483647 bytes, but 11 are left"},
      {"x#080000", std::vector<unsigned char>(8192, 9), "its mode byte at +$78 is 9, not 0 to 7"},
      {"x.3200", std::vector<unsigned char>(100, 0), "a 3200-colour screen is 38400 bytes, not 100"},
      {"x#c10001", std::vector<unsigned char>(10, 0),
       "ProDOS type $C1/$0001 is not a picture format vorlix reads"},
  };
  for (const BrokenViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    copyIn(dir, "rocket_280x192.png", "p.png");
    ASSERT_EQ(runVorlix(dir, {"p.png"}).status, 0);
    writeFileBytes(dir.file(c.name), c.bytes);
    RunResult r = runVorlix(dir, {"-view", c.name, "p.hgr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't view '" + std::string(c.name) + "': " + c.line +
                         "\nViewing 'p.hgr': hi-res screen\n");
    EXPECT_FALSE(fileExists(dir.file(std::string(c.name) + ".png")));
    EXPECT_TRUE(fileExists(dir.file("p.hgr.png")));
  }
}

}  // namespace
