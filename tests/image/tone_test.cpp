// image/tone: brightness, contrast, gamma and saturation of the scaled picture.
#include "image/tone.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

ToneSettings toneOf(int brightness, int contrast, int saturation, double gamma) {
  ToneSettings t;
  t.brightness = brightness;
  t.contrast = contrast;
  t.saturation = saturation;
  t.gamma = gamma;
  return t;
}

// Mean and standard deviation of the curve over a ramp of every level.
void rampStats(const ToneTable& table, double* mean, double* spread) {
  double sum = 0, sq = 0;
  for (int v = 0; v < 256; ++v) {
    sum += table.curve[v];
    sq += double(table.curve[v]) * table.curve[v];
  }
  *mean = sum / 256;
  *spread = std::sqrt(sq / 256 - *mean * *mean);
}

TEST(Tone, DefaultsChangeNothing) {
  ToneSettings t;
  EXPECT_TRUE(toneIsIdentity(t));
  ToneTable table = toneTable(t);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(table.curve[v], v);
  Pixel p{12, 200, 99};
  Pixel q = tonePixel(table, p);
  EXPECT_EQ(q.r, 12);
  EXPECT_EQ(q.g, 200);
  EXPECT_EQ(q.b, 99);
  EXPECT_FALSE(toneIsIdentity(toneOf(0, 0, 100, 1.5)));
  EXPECT_FALSE(toneIsIdentity(toneOf(0, 0, 99, 1)));
}

// Values of the documented formulas at chosen points.
TEST(Tone, CurveFollowsTheDocumentedFormulas) {
  struct Case {
    const char* name;
    ToneSettings t;
    int in, out;
  } cases[] = {
      {"brightness +100 is white", toneOf(100, 0, 100, 1), 0, 255},
      {"brightness -100 is black", toneOf(-100, 0, 100, 1), 255, 0},
      {"brightness +50 adds half", toneOf(50, 0, 100, 1), 51, 179},
      {"contrast -100 is mid-grey", toneOf(0, -100, 100, 1), 255, 128},
      {"contrast -100 is mid-grey from black", toneOf(0, -100, 100, 1), 0, 128},
      {"contrast +50 steepens about mid-grey", toneOf(0, 50, 100, 1), 191, 255},
      // The line turns about 0.5, between 127 and 128: 128 moves up by one.
      {"contrast +50 turns about mid-grey", toneOf(0, 50, 100, 1), 128, 129},
      {"contrast +50 turns about mid-grey below", toneOf(0, 50, 100, 1), 127, 126},
      // slope tan(3pi/8) = 2.414: 0.25 -> 2.414 * 0.25 + 0.5 * (1 - 2.414) = -0.104
      {"contrast +50 darkens a quarter to black", toneOf(0, 50, 100, 1), 64, 0},
      {"gamma 2 brightens", toneOf(0, 0, 100, 2), 64, 128},
      {"gamma 0.5 darkens", toneOf(0, 0, 100, 0.5), 128, 64},
      {"gamma keeps black", toneOf(0, 0, 100, 3), 0, 0},
      {"gamma keeps white", toneOf(0, 0, 100, 0.2), 255, 255},
      {"brightness before gamma", toneOf(20, 0, 100, 2), 0, 114},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toneTable(c.t).curve[c.in], c.out);
  }
}

// Brightness moves the mean, contrast the spread, gamma the mean, each the
// documented way; every curve keeps the order of the levels.
TEST(Tone, MovesMeanAndSpreadAsDocumented) {
  double mean0 = 0, spread0 = 0;
  rampStats(toneTable(ToneSettings{}), &mean0, &spread0);
  struct Case {
    const char* name;
    ToneSettings t;
    int meanSign, spreadSign;  // -1 lower, 0 about the same, +1 higher
  } cases[] = {
      {"brightness +30", toneOf(30, 0, 100, 1), 1, -1},
      {"brightness -30", toneOf(-30, 0, 100, 1), -1, -1},
      {"contrast +40", toneOf(0, 40, 100, 1), 0, 1},
      {"contrast -40", toneOf(0, -40, 100, 1), 0, -1},
      {"gamma 1.8", toneOf(0, 0, 100, 1.8), 1, 0},
      {"gamma 0.6", toneOf(0, 0, 100, 0.6), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToneTable table = toneTable(c.t);
    double mean = 0, spread = 0;
    rampStats(table, &mean, &spread);
    if (c.meanSign > 0) {
      EXPECT_GT(mean, mean0 + 10);
    }
    if (c.meanSign < 0) {
      EXPECT_LT(mean, mean0 - 10);
    }
    if (c.meanSign == 0) {
      EXPECT_NEAR(mean, mean0, 2);
    }
    if (c.spreadSign > 0) {
      EXPECT_GT(spread, spread0 + 10);
    }
    if (c.spreadSign < 0) {
      EXPECT_LT(spread, spread0 - 10);
    }
    for (int v = 1; v < 256; ++v) EXPECT_GE(table.curve[v], table.curve[v - 1]) << v;
  }
}

TEST(Tone, SaturationScalesDistanceFromLuma) {
  const Pixel orange{230, 120, 20};
  struct Case {
    int saturation;
    Pixel want;
  } cases[] = {
      {100, orange},
      // luma 0.299*230 + 0.587*120 + 0.114*20 = 141.49
      {0, {141, 141, 141}},
      {50, {186, 131, 81}},
      {200, {255, 99, 0}},  // 318.5, 98.5, -101.5 clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saturation);
    Pixel got = tonePixel(toneTable(toneOf(0, 0, c.saturation, 1)), orange);
    EXPECT_EQ(got.r, c.want.r);
    EXPECT_EQ(got.g, c.want.g);
    EXPECT_EQ(got.b, c.want.b);
  }
  // A grey stays grey whatever the saturation.
  Pixel grey = tonePixel(toneTable(toneOf(0, 0, 300, 1)), Pixel{90, 90, 90});
  EXPECT_EQ(grey.r, 90);
  EXPECT_EQ(grey.g, 90);
  EXPECT_EQ(grey.b, 90);
  std::vector<Pixel> row = {orange, orange};
  toneRow(toneTable(toneOf(0, 0, 0, 1)), row.data(), 2);
  EXPECT_EQ(row[1].g, 141);
}

}  // namespace
