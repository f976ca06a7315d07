// display/shr_display: super hi-res colours and lines, hand-made and
// against a third party's reading of the modes.
#include "display/shr_display.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/apf_walk.h"
#include "support/shr_reference.h"

namespace {

// Entry k of this palette shows as grey level k: each index is visible.
std::vector<uint16_t> greyRamp() {
  std::vector<uint16_t> pal(16);
  for (int k = 0; k < 16; ++k) pal[size_t(k)] = uint16_t(k * 0x111);
  return pal;
}

Pixel grey(int k) { return Pixel{uint8_t(k * 17), uint8_t(k * 17), uint8_t(k * 17)}; }

TEST(ShrDisplay, ColourWordLevelsTimesSeventeen) {
  EXPECT_EQ(shrColour(0x0000), (Pixel{0, 0, 0}));
  EXPECT_EQ(shrColour(0x0FFF), (Pixel{255, 255, 255}));
  EXPECT_EQ(shrColour(0x0F00), (Pixel{255, 0, 0}));
  EXPECT_EQ(shrColour(0x0841), (Pixel{136, 68, 17}));
  EXPECT_EQ(shrColour(0xF123), (Pixel{17, 34, 51}));  // the top nibble is not a colour
}

struct LineCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint8_t scb;
  std::vector<int> want;  // the entries of the first columns
};

TEST(ShrDisplay, HandMadeLines) {
  const LineCase cases[] = {
      {"320: high nibble left, two columns each", {0x5A, 0x0F}, 0x00, {5, 5, 10, 10, 0, 0, 15, 15}},
      {"320 ignores the palette number", {0x12}, 0x07, {1, 1, 2, 2}},
      {"640: quarters 8, 12, 0, 4", {0x1B}, 0x80, {8, 13, 2, 7}},
      {"640: all ones", {0xFF}, 0x80, {11, 15, 3, 7}},
      {"fill repeats the last nonzero",
       {0x30, 0x00, 0x04},
       0x20,
       {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4}},
      {"fill with a zero first shows entry 0", {0x02}, 0x20, {0, 0, 2, 2}},
      {"fill has no effect in 640 mode", {0x00}, 0xA0, {8, 12, 0, 4}},
  };
  std::vector<uint16_t> pal = greyRamp();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pixel> out(4 * c.bytes.size());
    shrRenderLine(c.bytes.data(), uint32_t(c.bytes.size()), c.scb, pal.data(), out.data());
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i], grey(c.want[i])) << "column " << i;
  }
}

// Random lines in every mode agree with the third party's reading.
TEST(ShrDisplay, AgreesWithPublicReadingOfTheModes) {
  std::mt19937 rng(19);
  std::vector<uint16_t> pal = greyRamp();
  for (uint8_t scb : {0x00, 0x05, 0x20, 0x2F, 0x80, 0x8F, 0xA0, 0x40}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<uint8_t> line(160);
      for (uint8_t& b : line) b = uint8_t(rng() % 4 == 0 ? 0 : rng());  // zeros for fill mode
      std::vector<Pixel> out(640);
      shrRenderLine(line.data(), 160, scb, pal.data(), out.data());
      std::vector<uint8_t> ref = referenceShrLineIndices(line.data(), scb);
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(out[size_t(x)], grey(ref[size_t(x)])) << "scb " << int(scb) << " column " << x;
    }
  }
}

}  // namespace
