// hires/colour_match: the CIELAB conversion and the perceptual nearest entry.
#include "hires/colour_match.h"

#include <cmath>

#include <gtest/gtest.h>

#include "hires/dither.h"

namespace {

// CIELAB by the textbook formulas through the maths library, to hold the
// library-free conversion against.
LabPixel textbookLab(Pixel p) {
  // Converts an sRGB channel to linear light: below 0.04045 the curve is a straight line, above it
  // a power of 2.4. For example, 3 gives c ≈ 0.01176, which is on the straight part, so it returns
  // about 0.00091.
  auto linear = [](int v) {
    double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // This is the CIELAB f(t). The constant 216/24389 is (6/29)³; below it the cube root gives way
  // to the line t·24389/3132 + 4/29, and the two meet at that point.
  auto curve = [](double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : t * 24389.0 / 3132.0 + 4.0 / 29.0;
  };
  double r = linear(p.r), g = linear(p.g), b = linear(p.b);
  // X and Z are divided by the D65 white point's X and Z, so white gives fx = fy = fz = 1 and
  // therefore a* = b* = 0.
  double fx = curve((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047);
  double fy = curve(0.2126729 * r + 0.7151522 * g + 0.0721750 * b);
  double fz = curve((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883);
  // L* depends only on fy: white's fy of 1 gives 116 − 16 = 100, and black's 0 gives 0 − 16 + 16 =
  // 0 through the straight part.
  return LabPixel{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Reference colours checked to within 2e-3 on each of L*, a* and b*; grey 3,3,3 exercises the
// linear segments of both curves.
TEST(LabOfPixel, GivesThePublishedValues) {
  const struct {
    Pixel p;
    LabPixel want;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{255, 255, 255}, {100, 0, 0}},
      {{255, 0, 0}, {53.2408, 80.0925, 67.2032}},
      {{0, 255, 0}, {87.7347, -86.1827, 83.1793}},
      {{0, 0, 255}, {32.2970, 79.1875, -107.8602}},
      {{128, 128, 128}, {53.5850, 0, 0}},
      {{3, 3, 3}, {0.8225, 0, 0}},  // on the curve's straight part
  };
  for (const auto& c : cases) {
    LabPixel got = labOfPixel(c.p);
    SCOPED_TRACE(testing::Message() << int(c.p.r) << "," << int(c.p.g) << "," << int(c.p.b));
    EXPECT_NEAR(got.l, c.want.l, 2e-3);
    EXPECT_NEAR(got.a, c.want.a, 2e-3);
    EXPECT_NEAR(got.b, c.want.b, 2e-3);
  }
}

// About 52 × 86 × 37 sampled pixels; the worst difference on any channel must stay below 1e-9, so
// the two conversions must agree almost exactly.
TEST(LabOfPixel, AgreesWithTheMathsLibrary) {
  double worst = 0;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 7) {
        Pixel p{uint8_t(r), uint8_t(g), uint8_t(b)};
        LabPixel got = labOfPixel(p), want = textbookLab(p);
        worst = std::max({worst, std::fabs(got.l - want.l), std::fabs(got.a - want.a),
                          std::fabs(got.b - want.b)});
      }
  EXPECT_LT(worst, 1e-9);
}

TEST(LabNearest, PicksByLookNotByChannels) {
  // Black appears at index 0 and again at index 2, to test that ties go to the lower index.
  const Pixel pal[] = {{0, 0, 0}, {128, 128, 128}, {0, 0, 0}, {255, 255, 255}};
  LabPixel lab[4];
  for (int i = 0; i < 4; ++i) lab[i] = labOfPixel(pal[i]);
  const struct {
    const char* name;
    Pixel p;
    int want;
  } cases[] = {
      // By channel sums this dark green is black's (8100 against 34212);
      // its lightness, L* 33, sits nearer the grey's 54 than black's 0.
      {"dark green", {0, 90, 0}, 1},
      {"exact entry", {255, 255, 255}, 3},
      {"a colour listed twice goes to its first place", {0, 0, 0}, 0},
      {"dark blue stays black", {0, 0, 90}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labNearest(labOfPixel(c.p), lab, 4), c.want);
  }
  EXPECT_EQ(paletteNearest(Pixel{0, 90, 0}, pal, 4), 0);
}

}  // namespace
