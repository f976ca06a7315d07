// shr/shr16_encode: standard super hi-res screens, decoded back and compared
// with the dithered picture, packed and unpacked, on any number of threads.
#include "shr/shr16_encode.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "hires/packbytes.h"
#include "shr/shr_screen.h"
#include "support/apf_walk.h"
#include "support/capture.h"
#include "support/png_fixture.h"
#include "support/reference_search.h"
#include "support/shr_screen_read.h"
#include "support/unpack.h"
#include "support/dither_cases.h"

namespace {

class Shr16 : public testing::Test {
 protected:
  void SetUp() override { initGreyPals(); }
};

ImagePtr picture(Pixel (*at)(uint32_t x, uint32_t y)) {
  ImagePtr im(imageNew(320, 200));
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) im->p[y * 320 + x] = at(x, y);
  return im;
}

// Colours that change down the picture as well as across it, so that lines
// want different palettes.
Pixel gradient(uint32_t x, uint32_t y) {
  uint32_t n = (x * 2654435761u + y * 40503u) >> 27;  // a little fixed noise
  return Pixel{uint8_t(x * 255 / 319), uint8_t(y * 255 / 199), uint8_t((x + y + n * 8) % 256)};
}

// 16 bands of one representable colour each, 12 or 13 lines tall.
Pixel bands(uint32_t, uint32_t y) {
  uint32_t band = y * 16 / 200;
  return Pixel{uint8_t(17 * band), uint8_t(255 - 17 * band), uint8_t(17 * ((band * 7) % 16))};
}

// 40 bands, five lines each, of two representable colours split down the
// middle: 16 palettes can show them exactly only by sharing palettes
// between bands.
Pixel pairedBands(uint32_t x, uint32_t y) {
  uint32_t band = y / 5;
  uint8_t level = uint8_t(17 * (band % 16));
  return x < 160 ? Pixel{level, uint8_t(17 * (band / 16)), 0} : Pixel{0, level, 255};
}

struct Encoded {
  std::vector<uint8_t> bytes;
  std::string out;
};
Encoded encode(ImageRef im, int quality, const Dither& alg, int pack = 0, int threads = 0,
               LineSearch search = nullptr, LinePacker packer = packBytes) {
  std::vector<uint8_t> buf(SHR_SCREEN_BYTES + 512);
  captureStdout();
  ShrEncodeSettings settings;
  settings.threads = threads;
  settings.pack = packer;
  settings.search = search;
  settings.fixedSeed = true;
  settings.seed = 7;
  uint32_t len = shr16Dither(alg, im, quality, pack, buf.data(), settings);
  Encoded r;
  r.out = capturedStdout();
  r.bytes.assign(buf.begin(), buf.begin() + len);
  return r;
}

std::vector<Pixel> pixelsOf(ImageRef im) { return std::vector<Pixel>(im->p, im->p + 320 * 200); }

// What the screen shows is the dithered picture, in both kernels; every
// control byte is a plain 320-mode byte naming a palette, every palette
// colour a colour word, the spare bytes are 0.
TEST_F(Shr16, ScreenShowsTheDitheredPicture) {
  for (DitherType alg : {EDIFF, ATKIN}) {
    SCOPED_TRACE(alg);
    ImagePtr im = picture(gradient);
    Encoded r = encode(im.get(), 2, alg);
    ShrScreen screen;
    std::string err;
    ASSERT_TRUE(shrScreenRead(r.bytes, &screen, &err)) << err;
    EXPECT_EQ(pixelDiff(shrScreenShow(screen), pixelsOf(im.get()), 320), "");
    std::set<int> used;
    for (uint8_t scb : screen.scb) {
      EXPECT_EQ(scb & 0xF0, 0);  // 320 mode, no interrupt, no fill
      used.insert(scb);
    }
    EXPECT_GT(used.size(), 4u);  // a picture that changes down its height uses many palettes
    for (auto& pal : screen.palette)
      for (uint16_t word : pal) EXPECT_EQ(word & 0xF000, 0);
    EXPECT_EQ(screen.spareNonzero, 0);
    // The search reports its lines as the 3200-colour search does.
    EXPECT_EQ(r.out.substr(r.out.size() - 37), "\rquantizing with quality 2: line 200\n");
  }
}

// Pictures whose colours 16 palettes hold exactly come out exactly, whether
// one line palette serves a band (one colour per band) or bands must share
// a palette merged from several (two colours each, 40 bands).
TEST_F(Shr16, ColoursThatFitComeOutExactly) {
  struct Case {
    const char* name;
    Pixel (*at)(uint32_t, uint32_t);
  } cases[] = {{"16 bands", bands}, {"40 paired bands", pairedBands}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr im = picture(c.at);
    ImagePtr source = picture(c.at);
    Encoded r = encode(im.get(), 4, EDIFF);
    ShrScreen screen;
    std::string err;
    ASSERT_TRUE(shrScreenRead(r.bytes, &screen, &err)) << err;
    EXPECT_EQ(pixelDiff(shrScreenShow(screen), pixelsOf(source.get()), 320), "");
  }
}

// A flat picture at the extremes of quality: every palette is white, every
// code 0, and the progress line shows the quality as given.
TEST_F(Shr16, UniformPicture) {
  ImagePtr im(imageNew(320, 200));
  for (uint32_t i = 0; i < 320 * 200; ++i) im->p[i] = Pixel{255, 255, 255};
  Encoded r = encode(im.get(), INT_MAX, ATKIN);
  EXPECT_NE(r.out.find("\rquantizing with quality 2147483647: line 200\n"), std::string::npos);
  ImagePtr again(imageNew(320, 200));
  for (uint32_t i = 0; i < 320 * 200; ++i) again->p[i] = Pixel{255, 255, 255};
  EXPECT_EQ(encode(again.get(), -3, ATKIN).bytes, r.bytes);
  ASSERT_EQ(r.bytes.size(), SHR_SCREEN_BYTES);
  for (uint32_t i = 0; i < 32000; ++i) ASSERT_EQ(r.bytes[i], 0) << i;
  for (uint32_t i = 32256; i < 32768; i += 2) EXPECT_EQ(r.bytes[i] | r.bytes[i + 1] << 8, 0x0FFF);
}

TEST_F(Shr16, PackedScreenUnpacksToTheScreen) {
  ImagePtr a = picture(gradient), b = picture(gradient);
  Encoded raw = encode(a.get(), 2, EDIFF, 0);
  Encoded packed = encode(b.get(), 2, EDIFF, 1);
  ASSERT_EQ(raw.bytes.size(), SHR_SCREEN_BYTES);
  EXPECT_LT(packed.bytes.size(), raw.bytes.size());
  bool ok = false;
  EXPECT_EQ(unpackBytes(packed.bytes, &ok), raw.bytes);
  EXPECT_TRUE(ok);
}

// With the seed fixed the screen depends on nothing else: the plain line
// search in one thread and the fast one on any number give the same bytes.
TEST_F(Shr16, FixedSeedGivesTheSameScreenOnAnyNumberOfThreads) {
  for (DitherType alg : {EDIFF, ATKIN}) {
    SCOPED_TRACE(alg);
    ImagePtr one = picture(gradient);
    std::vector<uint8_t> expected = encode(one.get(), 4, alg, 0, 1, referenceDitherPalette).bytes;
    for (int threads : {0, 1, 2, 5}) {
      ImagePtr im = picture(gradient);
      EXPECT_EQ(encode(im.get(), 4, alg, 0, threads).bytes, expected) << threads;
    }
  }
}

bool failingPacker(const void*, uint32_t, obuf* out) {
  out->p = nullptr;
  return false;
}

TEST_F(Shr16, OutOfMemoryWhilePackingIsReported) {
  ImagePtr im = picture(gradient);
  captureStderr();
  Encoded r = encode(im.get(), 1, EDIFF, 1, 0, nullptr, failingPacker);
  EXPECT_EQ(capturedStderr(), "Out of memory in shr16Dither.\n");
  EXPECT_TRUE(r.bytes.empty());
}


// Every dither -dither names: the screen shows the dithered picture.
TEST_F(Shr16, EveryDitherShowsTheDitheredPicture) {
  for (const Dither& alg : testDithers()) {
    SCOPED_TRACE(ditherLabel(alg));
    ImagePtr im = picture(gradient);
    Encoded r = encode(im.get(), 1, alg);
    ShrScreen screen;
    std::string err;
    ASSERT_TRUE(shrScreenRead(r.bytes, &screen, &err)) << err;
    EXPECT_EQ(pixelDiff(shrScreenShow(screen), pixelsOf(im.get()), 320), "");
  }
}

}  // namespace
