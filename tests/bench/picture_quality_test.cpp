// bench/picture_quality: CIEDE2000 against published pairs, and the blurred
// mean on pictures whose answer is known.
#include "bench/picture_quality.h"

#include <gtest/gtest.h>

namespace {

// Pairs and differences from Sharma, Wu and Dalal's CIEDE2000 test data.
TEST(PictureQuality, Ciede2000MatchesPublishedPairs) {
  struct Case {
    LabColor x, y;
    double de;
  } cases[] = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ciede2000(c.x, c.y), c.de, 1e-4);
    EXPECT_NEAR(ciede2000(c.y, c.x), c.de, 1e-4);  // symmetric
  }
}

TEST(PictureQuality, SrgbWhiteAndBlackAreTheEndsOfLightness) {
  LabColor w = labFromSrgb(255, 255, 255), k = labFromSrgb(0, 0, 0);
  EXPECT_NEAR(w.l, 100, 0.01);
  EXPECT_NEAR(w.a, 0, 0.01);
  EXPECT_NEAR(w.b, 0, 0.01);
  EXPECT_NEAR(k.l, 0, 1e-9);
}

// A fine black-and-white checkerboard looks, blurred, almost like flat grey;
// a flat picture against itself is 0 apart.
TEST(PictureQuality, BlurMakesFineDitherCloseToItsMean) {
  ImagePtr checker(imageNew(32, 32)), grey(imageNew(32, 32)), black(imageNew(32, 32));
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      uint8_t v = (x + y) % 2 ? 255 : 0;
      checker->p[y * 32 + x] = Pixel{v, v, v};
      grey->p[y * 32 + x] = Pixel{128, 128, 128};  // blurred as stored values, not light
      black->p[y * 32 + x] = Pixel{0, 0, 0};
    }
  EXPECT_EQ(meanBlurredCiede2000(grey.get(), grey.get()), 0);
  double near = meanBlurredCiede2000(checker.get(), grey.get());
  double far = meanBlurredCiede2000(checker.get(), black.get());
  EXPECT_LT(near, 1);
  EXPECT_GT(far, 30);
  ImagePtr small(imageNew(16, 16));
  EXPECT_LT(meanBlurredCiede2000(checker.get(), small.get()), 0);
}

// Averaged as light, half the dots lit send out the light of sRGB 188, as a
// screen shows them; averaged as stored values they count as 128.
TEST(PictureQuality, LinearBlurAveragesLight) {
  ImagePtr checker(imageNew(32, 32)), light(imageNew(32, 32)), values(imageNew(32, 32));
  for (uint32_t i = 0; i < 32 * 32; ++i) {
    uint8_t v = (i % 32 + i / 32) % 2 ? 255 : 0;
    checker->p[i] = Pixel{v, v, v};
    light->p[i] = Pixel{188, 188, 188};
    values->p[i] = Pixel{128, 128, 128};
  }
  EXPECT_LT(meanBlurredCiede2000(checker.get(), light.get(), true), 1);
  EXPECT_GT(meanBlurredCiede2000(checker.get(), values.get(), true), 15);
  ImagePtr mean = imageBlockMeanLinear(checker.get(), 2, 2);
  ASSERT_TRUE(mean);
  EXPECT_EQ(mean->p[0].r, 188);
}

TEST(PictureQuality, BlockMeanUndoesAPreviewsRepetition) {
  ImagePtr im(imageNew(4, 2));
  for (uint32_t i = 0; i < 8; ++i) im->p[i] = Pixel{uint8_t(i * 10), 7, uint8_t(i % 2 ? 255 : 0)};
  ImagePtr m = imageBlockMean(im.get(), 2, 2);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->w, 2u);
  ASSERT_EQ(m->h, 1u);
  EXPECT_EQ(m->p[0].r, 25);  // (0 + 10 + 40 + 50) / 4
  EXPECT_EQ(m->p[0].g, 7);
  EXPECT_EQ(m->p[0].b, 128);  // (0 + 255 + 0 + 255) / 4, rounded
  EXPECT_FALSE(imageBlockMean(im.get(), 3, 2));
}

}  // namespace
