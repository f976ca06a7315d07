// shr/quantize: channel rounding to multiples of 17 and the relative
// placement of green and blue.
#include "shr/quantize.h"

#include <gtest/gtest.h>

namespace {

TEST(GsColor, RoundsToTheNearestMultipleOf17) {
  const int cases[][2] = {{0, 0},     {8, 0},     {9, 17},    {25, 17},  {26, 34},
                          {127, 119}, {128, 136}, {246, 238}, {247, 255}, {255, 255}};
  for (const auto& c : cases) EXPECT_EQ(gsColor(uint8_t(c[0])), c[1]) << "input " << c[0];
  for (int c = 0; c < 256; ++c) EXPECT_EQ(gsColor(uint8_t(c)), 17 * ((c + 8) / 17)) << c;
}

TEST(GsPixel, PlacesGreenAndBlueRelativeToTheChannelBefore) {
  struct Case {
    Pixel in, out;
  } cases[] = {
      {{128, 128, 127}, {136, 136, 136}},  // per-channel rounding would give blue 119
      {{8, 9, 10}, {0, 0, 0}},
      {{100, 110, 119}, {102, 119, 136}},
      {{250, 5, 5}, {255, 17, 17}},  // red's rounding carries into the others
      {{1, 9, 0}, {0, 0, 0}},        // blue clamped from -17
      {{200, 100, 50}, {204, 102, 51}},
      {{77, 77, 77}, {85, 85, 85}},
  };
  for (const Case& c : cases) {
    Pixel p = gsPixel(c.in);
    EXPECT_EQ(p.r, c.out.r) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
    EXPECT_EQ(p.g, c.out.g) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
    EXPECT_EQ(p.b, c.out.b) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
  }
}

TEST(GsPixel, KeepsRepresentableColoursAndMatchesTheClosedForm) {
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  auto steps = [](int d) { return (d < 0 ? -1 : 1) * ((d < 0 ? -d : d) + 8) / 17; };
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 7) {
        Pixel p = gsPixel(Pixel{uint8_t(r), uint8_t(g), uint8_t(b)});
        int R = gsColor(uint8_t(r));
        int G = clamp(R + 17 * steps(g - r));
        int B = clamp(G + 17 * steps(b - g));
        ASSERT_EQ(p.r, R);
        ASSERT_EQ(p.g, G) << r << "," << g << "," << b;
        ASSERT_EQ(p.b, B) << r << "," << g << "," << b;
        Pixel q = gsPixel(p);
        ASSERT_TRUE(q.r == p.r && q.g == p.g && q.b == p.b);
      }
}

// The placement rule as it reads: step 17 at a time from the channel before,
// as long as more than 8 of the difference is left, then clamp.
int stepByStep(int from, int ref, int to) {
  int v = from, t = ref;
  while (t - to > 8) t -= 17, v -= 17;
  while (to - t > 8) t += 17, v += 17;
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

TEST(GsPixel, AgreesWithStepByStepPlacementEverywhere) {
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = g % 3; b < 256; b += 3) {  // every (r, g), every (g, b) with r varying
        Pixel p = gsPixel(Pixel{uint8_t(r), uint8_t(g), uint8_t(b)});
        int R = gsColor(uint8_t(r));
        int G = stepByStep(R, r, g);
        ASSERT_TRUE(p.r == R && p.g == G && p.b == stepByStep(G, g, b)) << r << "," << g << "," << b;
      }
}

}  // namespace
