// hires/palette: the built-in display palettes and how 16 lo-res colours
// become the DHGR and HGR colours.
#include "hires/palette.h"

#include <gtest/gtest.h>

#include "support/screen_decode.h"

namespace {

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

::testing::AssertionResult sameColours(const Pixel* got, const Pixel* want, int n) {
  for (int i = 0; i < n; ++i) {
    if (!samePixel(got[i], want[i])) {
      return ::testing::AssertionFailure()
             << "entry " << i << ": got " << int(got[i].r) << "," << int(got[i].g) << ","
             << int(got[i].b) << " want " << int(want[i].r) << "," << int(want[i].g) << ","
             << int(want[i].b);
    }
  }
  return ::testing::AssertionSuccess();
}

// vorlix's DHGR colours named by what they look like, in lo-res order.
const Pixel kVorlixLores[16] = {
    {1, 4, 8},        // black
    {148, 12, 125},   // magenta
    {32, 54, 212},    // dark blue
    {188, 55, 255},   // purple
    {51, 111, 0},     // dark green
    {126, 126, 126},  // grey
    {7, 168, 225},    // medium blue
    {158, 172, 255},  // light blue
    {99, 77, 0},      // brown
    {249, 86, 29},    // orange
    {126, 126, 126},  // grey
    {255, 129, 236},  // pink
    {67, 200, 0},     // green
    {221, 206, 23},   // yellow
    {93, 248, 133},   // aqua
    {248, 250, 244},  // white
};

// The documented colours of a built-in palette (test support's tables).
DisplayColours documented(const char* name) {
  DisplayColours d{};
  EXPECT_TRUE(builtInDisplay(name, &d)) << name;
  return d;
}

TEST(HiresPalette, LoresOrderMapsOntoDhgrCodes) {
  // The DHGR table is in code order; named in lo-res order it must come back.
  HiresPalette pal = hiresPaletteFromLores(kVorlixLores);
  EXPECT_TRUE(sameColours(pal.dhgr, VORLIX_PALETTE.dhgr, 16));
  const struct {
    int lores, code;
  } cases[] = {{0, 0}, {1, 8},  {2, 1},  {3, 9},  {5, 10},
               {6, 3}, {9, 12}, {10, 5}, {12, 6}, {15, 15}};
  for (const auto& c : cases) EXPECT_EQ(dhgrCodeOfLores(c.lores), c.code) << "lo-res " << c.lores;
}

TEST(HiresPalette, HgrShowsSixLoresColours) {
  DisplayColours iigs = documented("iigs");
  const Pixel* lores = iigs.lores;
  HiresPalette pal = hiresPaletteFromLores(lores);
  const Pixel want1[4] = {lores[0], lores[3], lores[12], lores[15]};
  const Pixel want2[4] = {lores[0], lores[6], lores[9], lores[15]};
  EXPECT_TRUE(sameColours(pal.hgr1, want1, 4));
  EXPECT_TRUE(sameColours(pal.hgr2, want2, 4));
}

TEST(HiresPalette, BuiltInNames) {
  for (const char* name : {"iigs", "ntsc"}) {
    SCOPED_TRACE(name);
    HiresPalette pal{};
    ASSERT_TRUE(hiresPaletteBuiltIn(name, &pal));
    HiresPalette want = hiresPaletteFromLores(documented(name).lores);
    EXPECT_TRUE(sameColours(pal.dhgr, want.dhgr, 16));
    EXPECT_TRUE(sameColours(pal.hgr1, want.hgr1, 4));
    EXPECT_TRUE(sameColours(pal.hgr2, want.hgr2, 4));
    EXPECT_EQ(pal.match, MATCH_LAB);  // display palettes are matched by look
  }
  // vorlix keeps its HGR colours, which are not entries of its DHGR table.
  HiresPalette pal{};
  ASSERT_TRUE(hiresPaletteBuiltIn("vorlix", &pal));
  EXPECT_TRUE(sameColours(pal.dhgr, VORLIX_PALETTE.dhgr, 16));
  const Pixel hgr1[4] = {{0, 0, 0}, {232, 44, 248}, {29, 214, 9}, {255, 255, 255}};
  const Pixel hgr2[4] = {{0, 0, 0}, {52, 133, 252}, {208, 129, 1}, {255, 255, 255}};
  EXPECT_TRUE(sameColours(pal.hgr1, hgr1, 4));
  EXPECT_TRUE(sameColours(pal.hgr2, hgr2, 4));
  EXPECT_EQ(pal.match, MATCH_RGB);  // and the matching its files were always made by
  for (const char* other : {"", "IIGS", "ntsc ", "palette.txt", "-dhgr"}) {
    HiresPalette untouched = VORLIX_PALETTE;
    EXPECT_FALSE(hiresPaletteBuiltIn(other, &untouched)) << other;
    EXPECT_TRUE(sameColours(untouched.dhgr, VORLIX_PALETTE.dhgr, 16)) << other;
  }
}

// What the signal model promises whatever the saturation: the greys of the
// two 50% patterns are equal and neutral, and each hi-res colour leans the way
// its name says.
TEST(HiresPalette, NtscColoursFollowTheSignal) {
  HiresPalette pal{};
  ASSERT_TRUE(hiresPaletteBuiltIn("ntsc", &pal));
  EXPECT_TRUE(samePixel(pal.dhgr[5], pal.dhgr[10]));
  EXPECT_EQ(pal.dhgr[5].r, pal.dhgr[5].g);
  EXPECT_EQ(pal.dhgr[5].g, pal.dhgr[5].b);
  Pixel violet = pal.hgr1[1], green = pal.hgr1[2], blue = pal.hgr2[1], orange = pal.hgr2[2];
  EXPECT_TRUE(violet.b > violet.g && violet.r > violet.g);
  EXPECT_TRUE(green.g > green.r && green.g > green.b);
  EXPECT_TRUE(blue.b > blue.r && blue.b > blue.g);
  EXPECT_TRUE(orange.r > orange.g && orange.g > orange.b);
}

}  // namespace
