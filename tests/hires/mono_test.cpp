// hires/mono: monochrome HGR and DHGR screens, one pixel per dot, decoded
// back to the dithered dots, and the dot aspect.
#include "hires/mono.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/scale.h"
#include "support/capture.h"
#include "support/dither_cases.h"
#include "support/screen_decode.h"
#include "support/unpack.h"

namespace {

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

const Pixel BLACK{0, 0, 0}, WHITE{255, 255, 255};

// A w x 192 picture: one of the colour test pictures stretched across, with
// fixed-seed noise so that neighbouring dots differ.
ImagePtr dotPicture(ScreenPicture kind, uint32_t w) {
  ImagePtr colour(makeScreenPicture(kind));
  ImagePtr im(imageNew(w, SCREEN_H));
  std::mt19937 rng(99);
  for (uint32_t y = 0; y < uint32_t(SCREEN_H); ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      Pixel p = colour->p[y * SCREEN_W + x * SCREEN_W / w];
      int d = int(rng() % 31) - 15;
      im->p[y * w + x] = alterPixel(p, d, d, d);
    }
  }
  return im;
}

// Encodes `im` in place; the screen trimmed to the returned length.
std::vector<uint8_t> encode(bool dhgr, const Dither& alg, ImageRef im, int pack, Pixel black,
                            Pixel white, ColourMatch match = MATCH_RGB) {
  std::vector<uint8_t> buf(65536, 0xA5);
  uint32_t len = dhgr ? dhgrMonoDither(alg, im, buf.data(), pack, black, white, match)
                      : hgrMonoDither(alg, im, buf.data(), pack, black, white, match);
  buf.resize(len);
  return buf;
}

// Single lit dots and where they land: HGR 7 dots a byte; DHGR aux, main, aux...
TEST(MonoDither, DotsLandInTheirBytes) {
  initBaseAddrs();
  struct Case {
    const char* name;
    bool dhgr;
    uint32_t x, y;
    uint32_t offset;
    uint8_t byte;
  } cases[] = {
      {"hgr first dot", false, 0, 0, 0, 0x01},
      {"hgr seventh dot", false, 6, 0, 0, 0x40},
      {"hgr eighth dot opens byte 1", false, 7, 0, 1, 0x01},
      {"hgr last dot of line 1", false, 279, 1, 1024 + 39, 0x40},
      {"dhgr first dot is aux", true, 0, 0, 0, 0x01},
      {"dhgr eighth dot is main", true, 7, 0, 8192, 0x01},
      {"dhgr fifteenth dot is the next aux byte", true, 14, 0, 1, 0x01},
      {"dhgr last dot of line 191", true, 559, 191, 8192 + 8144 + 39, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t w = c.dhgr ? DHGR_MONO_W : HGR_MONO_W;
    ImagePtr im(imageNew(w, SCREEN_H));
    for (uint32_t i = 0; i < w * SCREEN_H; ++i) im->p[i] = BLACK;
    im->p[c.y * w + c.x] = WHITE;
    std::vector<uint8_t> screen = encode(c.dhgr, EDIFF, im.get(), 0, BLACK, WHITE);
    std::vector<uint8_t> want(c.dhgr ? DHGR_SCREEN_BYTES : HGR_SCREEN_BYTES, 0);
    want[c.offset] = c.byte;
    EXPECT_EQ(screen, want);
  }
}

// Both kernels, raw and packed, with each palette's black and white: the
// screen decodes to the dithered dots, which hold only those two colours.
TEST(MonoDither, ScreensDecodeToTheDitheredDots) {
  initBaseAddrs();
  for (const TestPalette& palette : testPalettes()) {
    for (bool dhgr : {false, true}) {
      Pixel black = dhgr ? palette.pal.dhgr[0] : palette.pal.hgr1[0];
      Pixel white = dhgr ? palette.pal.dhgr[15] : palette.pal.hgr1[3];
      for (int kind = 0; kind < PIC_COUNT; ++kind) {
        for (DitherType alg : {EDIFF, ATKIN}) {
          SCOPED_TRACE(testing::Message()
                       << palette.name << (dhgr ? " dhgr " : " hgr ")
                       << screenPictureName(ScreenPicture(kind)) << " alg " << alg);
          uint32_t w = dhgr ? DHGR_MONO_W : HGR_MONO_W;
          ImagePtr pic = dotPicture(ScreenPicture(kind), w);
          ImagePtr again(imageCopy(pic.get()));
          ColourMatch match = palette.pal.match;
          std::vector<uint8_t> raw = encode(dhgr, alg, pic.get(), 0, black, white, match);
          std::vector<uint8_t> packed = encode(dhgr, alg, again.get(), 1, black, white, match);
          ASSERT_EQ(raw.size(), dhgr ? DHGR_SCREEN_BYTES : HGR_SCREEN_BYTES);
          bool ok = false;
          EXPECT_EQ(unpackBytes(packed, &ok), raw);
          EXPECT_TRUE(ok);
          int shifted = 0, misshown = 0, lit = 0;
          for (uint8_t b : raw) shifted += (b & 0x80) != 0;
          EXPECT_EQ(nonzeroHoleBytes(raw.data()), 0);
          if (dhgr) {
            EXPECT_EQ(nonzeroHoleBytes(raw.data() + 8192), 0);
          }
          std::vector<Pixel> shown = dhgr ? decodeDhgrMono(raw.data(), black, white)
                                          : decodeHgrMono(raw.data(), black, white);
          for (uint32_t i = 0; i < w * SCREEN_H; ++i) {
            misshown += !samePixel(shown[i], pic->p[i]);
            lit += samePixel(pic->p[i], white);
          }
          EXPECT_EQ(shifted, 0);
          EXPECT_EQ(misshown, 0);
          EXPECT_GT(lit, 0);
        }
      }
    }
  }
}

TEST(MonoDither, KernelsDitherAtDotResolution) {
  // A flat grey of half the light (sRGB 188) alternates dot by dot somewhere
  // under Floyd-Steinberg, which only full-resolution dithering can give.
  initBaseAddrs();
  ImagePtr im(imageNew(HGR_MONO_W, SCREEN_H));
  for (uint32_t i = 0; i < HGR_MONO_W * SCREEN_H; ++i) im->p[i] = Pixel{188, 188, 188};
  std::vector<uint8_t> screen = encode(false, EDIFF, im.get(), 0, BLACK, WHITE);
  int alternating = 0;
  for (uint8_t b : screen) alternating += b == 0x55 || b == 0x2A;
  EXPECT_GT(alternating, 1000);
}

// Dots averaged by the eye send out the mean of their light: a flat grey
// comes out with the share of its dots lit that is its linear-light value
// (sRGB 188 about half, 128 about 21.6 %), by an error diffusion that passes
// all of the error on and by an ordered dither, on both screens (Atkinson's
// passes on 6/8 of it and pulls greys towards black or white). Carried as
// CIE L*, 188 lit 76 % of them and 128 54 %.
TEST(MonoDither, FlatGreysLightTheirShareOfLight) {
  initBaseAddrs();
  struct Case {
    uint8_t grey;
    double lit;  // the share of dots lit, its linear-light value
  } cases[] = {{188, 0.5029}, {128, 0.2159}, {64, 0.0513}, {230, 0.7913}};
  const Dither dithers[] = {Dither(EDIFF), []() {
                              Dither d;
                              d.kernel = KERNEL_BAYER8;
                              return d;
                            }()};
  for (const Case& c : cases) {
    for (const Dither& alg : dithers) {
      for (bool dhgr : {false, true}) {
        SCOPED_TRACE(testing::Message() << int(c.grey) << " " << ditherKernelName(alg.kernel)
                                        << (dhgr ? " dhgr" : " hgr"));
        uint32_t w = dhgr ? DHGR_MONO_W : HGR_MONO_W;
        ImagePtr im(imageNew(w, SCREEN_H));
        for (uint32_t i = 0; i < w * SCREEN_H; ++i) im->p[i] = Pixel{c.grey, c.grey, c.grey};
        std::vector<uint8_t> raw = encode(dhgr, alg, im.get(), 0, BLACK, WHITE);
        std::vector<Pixel> shown =
            dhgr ? decodeDhgrMono(raw.data(), BLACK, WHITE) : decodeHgrMono(raw.data(), BLACK, WHITE);
        size_t lit = 0;
        for (const Pixel& p : shown) lit += samePixel(p, WHITE);
        EXPECT_NEAR(double(lit) / double(shown.size()), c.lit, 0.01);
      }
    }
  }
}

// A square picture filling the screen's height covers 3/4 of its width on a
// 4:3 screen: 210 of 280 dots, 420 of 560.
TEST(MonoAspect, SquareStaysSquareOnAFourByThreeScreen) {
  struct Case {
    uint32_t w;
    float aspect;
    uint32_t want;
  } cases[] = {{HGR_MONO_W, HGR_MONO_ASPECT, 210}, {DHGR_MONO_W, DHGR_MONO_ASPECT, 420}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    ImagePtr square(imageNew(400, 400));
    for (uint32_t i = 0; i < 400 * 400; ++i) square->p[i] = WHITE;
    ImagePtr dots(imageNew(c.w, SCREEN_H));
    captureStdout();  // the scaler's lines
    imageScale(square.get(), dots.get(), c.aspect);
    capturedStdout();
    uint32_t lit = 0;
    for (uint32_t x = 0; x < c.w; ++x) lit += dots->p[96 * c.w + x].r > 0;
    EXPECT_NEAR(double(lit), double(c.want), 1.0);
  }
}


// Every dither -dither names: the dots decode to the dithered picture.
TEST(MonoDither, EveryDitherDecodesToTheDitheredDots) {
  initBaseAddrs();
  for (const Dither& alg : testDithers())
    for (bool dhgr : {false, true}) {
      SCOPED_TRACE(ditherLabel(alg) + (dhgr ? " dhgr" : " hgr"));
      uint32_t w = dhgr ? DHGR_MONO_W : HGR_MONO_W;
      ImagePtr pic = dotPicture(PIC_GRADIENT, w);
      std::vector<uint8_t> raw = encode(dhgr, alg, pic.get(), 0, BLACK, WHITE);
      std::vector<Pixel> shown =
          dhgr ? decodeDhgrMono(raw.data(), BLACK, WHITE) : decodeHgrMono(raw.data(), BLACK, WHITE);
      int misshown = 0, lit = 0;
      for (uint32_t i = 0; i < w * SCREEN_H; ++i) {
        misshown += !samePixel(shown[i], pic->p[i]);
        lit += samePixel(pic->p[i], WHITE);
      }
      EXPECT_EQ(misshown, 0);
      EXPECT_GT(lit, 0);
    }
}

}  // namespace
