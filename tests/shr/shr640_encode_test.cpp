// shr/shr640_encode: 640-mode super hi-res screens, decoded back through the
// display model, packed and unpacked, and the -shr640 files the program
// writes, their previews and -view of them.
#include "shr/shr640_encode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/shr_display.h"
#include "files/file_ptr.h"
#include "hires/colour_match.h"
#include "hires/packbytes.h"
#include "shr/shr_screen.h"
#include "support/capture.h"
#include "support/dither_cases.h"
#include "support/png_fixture.h"
#include "support/run_program.h"
#include "support/shr_screen_read.h"
#include "support/temp_dir.h"
#include "support/unpack.h"

namespace {

class Shr640 : public testing::Test {
 protected:
  void SetUp() override { initGreyPals(); }
};

ImagePtr picture(Pixel (*at)(uint32_t x, uint32_t y)) {
  ImagePtr im(imageNew(SHR640_W, SHR640_H));
  for (uint32_t y = 0; y < SHR640_H; ++y)
    for (uint32_t x = 0; x < SHR640_W; ++x) im->p[y * SHR640_W + x] = at(x, y);
  return im;
}

// Colours that change down the picture as well as across it.
Pixel gradient(uint32_t x, uint32_t y) {
  return Pixel{uint8_t(x * 255 / 639), uint8_t(y * 255 / 199), uint8_t((x / 2 + y * 3) % 256)};
}

// Flat grey halfway in light between black and white: sRGB 188, which no
// palette colour is, but a black and white pair shows.
Pixel midGrey(uint32_t, uint32_t) { return Pixel{188, 188, 188}; }

std::vector<uint8_t> encode(ImageRef im, const Dither& alg, int pack = 0, int threads = 0,
                            LinePacker packer = packBytes, uint32_t* len = nullptr) {
  std::vector<uint8_t> buf(SHR_SCREEN_BYTES + 512);
  ShrEncodeSettings settings;
  settings.threads = threads;
  settings.pack = packer;
  settings.fixedSeed = true;
  settings.seed = 7;
  captureStdout();
  uint32_t n = shr640Dither(alg, im, 1, pack, buf.data(), settings);
  capturedStdout();
  if (len) *len = n;
  buf.resize(n);
  return buf;
}

// The 640x200 picture a screen shows, every line through the display model
// with its control byte and palette.
std::vector<Pixel> shown(const ShrScreen& s) {
  std::vector<Pixel> px(SHR640_W * SHR640_H);
  for (uint32_t y = 0; y < SHR640_H; ++y)
    shrRenderLine(&s.lines[160 * y], 160, s.scb[y], s.palette[s.scb[y] & 15], &px[SHR640_W * y]);
  return px;
}

double light(uint8_t c) { return linearOfChannel(c); }

// How far, in linear light, blocks of 4x4 pixels as the screen shows them
// lie from the same blocks of the picture: the mean over blocks and
// channels of the difference of their means (what the eye sees at a
// distance, where a dither's own pattern is gone).
double blockError(const std::vector<Pixel>& px, ImageRef im) {
  double total = 0;
  int blocks = 0;
  for (uint32_t by = 0; by < SHR640_H; by += 4)
    for (uint32_t bx = 0; bx < SHR640_W; bx += 4, ++blocks) {
      double d[3] = {};
      for (uint32_t y = by; y < by + 4; ++y)
        for (uint32_t x = bx; x < bx + 4; ++x) {
          Pixel s = px[y * SHR640_W + x], p = imageGetPixel(im, x, y);
          d[0] += light(s.r) - light(p.r);
          d[1] += light(s.g) - light(p.g);
          d[2] += light(s.b) - light(p.b);
        }
      total += (std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2])) / 48;
    }
  return total / blocks;
}

ShrScreen readScreen(const std::vector<uint8_t>& bytes) {
  ShrScreen s;
  std::string err;
  EXPECT_TRUE(shrScreenRead(bytes, &s, &err)) << err;
  return s;
}

// Every dither lays out a whole screen: each line in 640 mode with one of
// the 16 palettes, the spare bytes zero, and what it shows near the picture.
TEST_F(Shr640, EveryDitherLaysOutA640ModeScreen) {
  ImagePtr im = picture(gradient);
  ShrEncodeSettings settings;
  settings.fixedSeed = true;
  captureStdout();
  Shr640Palettes pals;
  ASSERT_TRUE(shr640FindPalettes(Dither(), im.get(), 1, settings, &pals));
  capturedStdout();
  for (const Dither& d : testDithers()) {
    SCOPED_TRACE(ditherLabel(d));
    std::vector<uint8_t> bytes(SHR_SCREEN_BYTES);
    ASSERT_TRUE(shr640DitherScreen(d, im.get(), pals, bytes.data()));
    ShrScreen s = readScreen(bytes);
    EXPECT_EQ(s.spareNonzero, 0);
    for (int y = 0; y < 200; ++y) {
      EXPECT_EQ(s.scb[y], SCB_640 | pals.palnum[y]) << "line " << y;
      for (int k = 0; k < 16; ++k)
        EXPECT_EQ(s.palette[pals.palnum[y]][k] & 0xF00, (pals.pal[pals.palnum[y]][k].r / 17) << 8);
    }
    EXPECT_LT(blockError(shown(s), im.get()), 0.04);  // colours of the wrong quarters: 0.047 up
  }
}

// Blends are what 640 mode is for: a grey no palette colour is must come
// out as pairs whose light averages to it, and a gradient near it
// everywhere. A pixel given a colour of another place's quarter is far off.
TEST_F(Shr640, PairsOfPixelsShowThePicture) {
  struct Case {
    const char* name;
    Pixel (*at)(uint32_t, uint32_t);
    double worst;
  } const cases[] = {{"mid grey", midGrey, 0.015}, {"gradient", gradient, 0.035}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr im = picture(c.at);
    std::vector<Pixel> px = shown(readScreen(encode(im.get(), Dither())));
    EXPECT_LT(blockError(px, im.get()), c.worst);
    double sum = 0;
    for (const Pixel& p : px) sum += light(p.g);
    double want = 0;
    for (uint32_t i = 0; i < SHR640_W * SHR640_H; ++i) want += light(im->p[i].g);
    EXPECT_NEAR(sum / double(px.size()), want / double(px.size()), 0.02);
  }
}

TEST_F(Shr640, PackedScreenUnpacksToTheScreen) {
  ImagePtr im = picture(gradient);
  std::vector<uint8_t> raw = encode(im.get(), Dither());
  std::vector<uint8_t> packed = encode(im.get(), Dither(), 1);
  ASSERT_EQ(raw.size(), SHR_SCREEN_BYTES);
  EXPECT_LT(packed.size(), raw.size());
  bool ok = false;
  EXPECT_EQ(unpackBytes(packed, &ok), raw);
  EXPECT_TRUE(ok);
}

TEST_F(Shr640, FixedSeedGivesTheSameScreenOnAnyNumberOfThreads) {
  ImagePtr im = picture(gradient);
  EXPECT_EQ(encode(im.get(), Dither(), 0, 1), encode(im.get(), Dither(), 0, 4));
}

TEST_F(Shr640, OutOfMemoryWhilePackingIsReported) {
  ImagePtr im = picture(gradient);
  LinePacker failing = [](const void*, uint32_t, obuf*) { return false; };
  captureStderr();
  uint32_t len = 1;
  encode(im.get(), Dither(), 1, 1, failing, &len);
  EXPECT_EQ(capturedStderr(), "Out of memory in shr640Dither.\n");
  EXPECT_EQ(len, 0u);
}

// Hand-made 640-mode lines of known pixels: each place takes its colour
// from its own quarter of the palette (entries 8-11, 12-15, 0-3, 4-7).
TEST(Shr640Display, KnownPixelsShowKnownColours) {
  uint16_t palette[16];
  for (int k = 0; k < 16; ++k) palette[k] = uint16_t(k * 0x111);  // entry k: grey k x 17
  struct Case {
    uint8_t byte;
    int entries[4];
  } const cases[] = {
      {0x00, {8, 12, 0, 4}},  {0xFF, {11, 15, 3, 7}}, {0x1B, {8, 13, 2, 7}},
      {0xE4, {11, 14, 1, 4}}, {0x80, {10, 12, 0, 4}}, {0x03, {8, 12, 0, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.byte));
    Pixel out[4];
    shrRenderLine(&c.byte, 1, SCB_640, palette, out);
    for (int k = 0; k < 4; ++k) {
      uint8_t level = uint8_t(17 * c.entries[k]);
      EXPECT_EQ(out[k].r, level) << "place " << k;
      EXPECT_EQ(out[k].g, level);
      EXPECT_EQ(out[k].b, level);
    }
  }
}

// ---- the program's -shr640 files ----

RunResult runVorlix(const TempDir& dir, const std::vector<std::string>& args) {
  return runProgram(VORLIX_EXE, dir, args);
}

void copyIn(const TempDir& dir, const std::string& to) {
  writeFileBytes(dir.file(to),
                 readFileBytes(std::string(VORLIX_TEST_DATA) + "/pictures/rocket_640x427.png"));
}

// The 640x400 preview as its 640x200 lines (every other row); empty when it
// is not 640x400.
std::vector<Pixel> previewLines(const std::string& name) {
  DecodedPng png = readTestPng(name);
  std::vector<Pixel> lines;
  if (!png.ok || png.w != 640 || png.h != 400) return lines;
  for (uint32_t y = 0; y < 400; y += 2)
    for (uint32_t x = 0; x < 640; ++x) {
      const Pixel &a = png.px[y * 640 + x], &b = png.px[(y + 1) * 640 + x];
      EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << "row " << y;
      lines.push_back(png.px[y * 640 + x]);
    }
  return lines;
}

// The file written, rendered through the display model and with -view,
// equals the preview, raw and packed, in every kernel and with -naps.
TEST(Shr640Program, WrittenScreenShowsThePreview) {
  struct Case {
    std::vector<std::string> opts;
    const char* file;
  } const cases[] = {
      {{}, "p.640.C1.0000"},
      {{"-atkin"}, "p.640.C1.0000"},
      {{"-pack"}, "p.640.C0.0001"},
      {{"-pack", "-naps"}, "p.640#c00001"},
      {{"-naps", "-dither", "bayer4"}, "p.640#c10000"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.opts) label += o + " ";
    SCOPED_TRACE(label);
    TempDir dir;
    copyIn(dir, "p.png");
    std::vector<std::string> args = {"-shr640", "-q", "1", "-seed", "3"};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.push_back("p.png");
    RunResult r = runVorlix(dir, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> want = {"p.png", c.file, "p_shr640.png"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listDir(dir.path), want);
    std::vector<uint8_t> bytes = readFileBytes(dir.file(c.file));
    if (bytes.size() != SHR_SCREEN_BYTES) {
      bool ok = false;
      bytes = unpackBytes(bytes, &ok);
      ASSERT_TRUE(ok);
    }
    std::vector<Pixel> preview = previewLines(dir.file("p_shr640.png"));
    ASSERT_EQ(preview.size(), 640u * 200u);
    ShrScreen s = readScreen(bytes);
    for (int y = 0; y < 200; ++y) ASSERT_EQ(s.scb[y] & SCB_640, SCB_640) << "line " << y;
    EXPECT_EQ(pixelDiff(shown(s), preview, 640), "");
    ASSERT_EQ(runVorlix(dir, {"-view", c.file}).status, 0);
    EXPECT_EQ(pixelDiff(previewLines(dir.file(std::string(c.file) + ".png")), preview, 640), "");
  }
}

// -raw is ignored outside 3200 colours, as with -shr; -shr640 sits beside
// other modes in one run, and a later mode option ends it; -disk takes the
// screen (the preview stays beside the image), -o takes every file.
TEST(Shr640Program, OptionsAroundIt) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
  } const cases[] = {
      {"raw ignored", {"-raw", "-shr640", "p.png"}, {"p.640.C1.0000", "p.png", "p_shr640.png"}},
      {"with hgr",
       {"-shr640", "p.png", "-hgr", "q.png"},
       {"p.640.C1.0000", "p.png", "p_shr640.png", "q.hgr", "q.png", "q_hgr.png"}},
      {"nopreview", {"-nopreview", "-shr640", "-pack", "p.png"}, {"p.640.C0.0001", "p.png"}},
      {"with shr",
       {"-shr", "p.png", "-shr640", "p.png"},
       {"p.640.C1.0000", "p.C1.0000", "p.png", "p_shr.png", "p_shr640.png"}},
      {"with shr, -naps -pack",
       {"-naps", "-pack", "-shr", "p.png", "-shr640", "p.png"},
       {"p#c00001", "p.640#c00001", "p.png", "p_shr.png", "p_shr640.png"}},
      {"disk", {"-disk", "d.po", "-shr640", "p.png"}, {"d.po", "p.png", "p_shr640.png"}},
      {"folder",
       {"-o", "out", "-shr640", "p.png"},
       {"out", "out/p.640.C1.0000", "out/p_shr640.png", "p.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& a : c.args) {
      if (a.size() > 4 && a.compare(a.size() - 4, 4, ".png") == 0) copyIn(dir, a);
      if (a == "out") mkdir(dir.file(a).c_str(), 0755);
    }
    std::vector<std::string> args = {"-q", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runVorlix(dir, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> files = listDir(dir.path);
    if (fileExists(dir.file("out")))
      for (const std::string& f : listDir(dir.file("out"))) files.push_back("out/" + f);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
  }
}

// The 640-mode screen of "p" and the standard screen of a picture called
// "p.640" share a name: the later picture is refused, the earlier file kept.
TEST(Shr640Program, ScreenNamedLikeAnotherPicturesIsRefused) {
  TempDir dir;
  copyIn(dir, "p.png");
  copyIn(dir, "p.640.png");
  RunResult r = runVorlix(dir, {"-q", "1", "-seed", "1", "-shr640", "p.png", "-shr", "p.640.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Can't write file 'p.640.C1.0000'"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "vorlix: p.640.C1.0000: written by an earlier picture of this run ('p.png')\n");
  std::vector<uint8_t> bytes = readFileBytes(dir.file("p.640.C1.0000"));
  ASSERT_EQ(bytes.size(), SHR_SCREEN_BYTES);
  EXPECT_EQ(readScreen(bytes).scb[0] & SCB_640, SCB_640);  // p's 640-mode screen
}

}  // namespace
