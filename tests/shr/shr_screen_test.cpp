// shr/shr_screen: where the control bytes, the spare bytes and the palettes
// of the standard screen go.
#include "shr/shr_screen.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ShrScreen, FinishFillsEverythingAfterThePixels) {
  std::vector<uint8_t> screen(SHR_SCREEN_BYTES, 0xAA);
  uint8_t palnum[200];
  for (int y = 0; y < 200; ++y) palnum[y] = uint8_t(y % 16);
  Pixel pal[16][16];
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 16; ++k) pal[i][k] = Pixel{uint8_t(17 * i), uint8_t(17 * k), 0x33};
  shrScreenFinish(screen.data(), palnum, pal);
  for (uint32_t i = 0; i < 32000; ++i) ASSERT_EQ(screen[i], 0xAA) << "pixel byte " << i;
  EXPECT_EQ(screen[32000], 0x00);
  EXPECT_EQ(screen[32000 + 17], 0x01);
  EXPECT_EQ(screen[32199], 199 % 16);
  for (uint32_t i = 32200; i < 32256; ++i) EXPECT_EQ(screen[i], 0) << i;
  // Palette 5, entry 9: the word 0x0593, low byte first.
  EXPECT_EQ(screen[32256 + 32 * 5 + 2 * 9], 0x93);
  EXPECT_EQ(screen[32256 + 32 * 5 + 2 * 9 + 1], 0x05);
  EXPECT_EQ(screen[32767], 0x0F);  // palette 15, entry 15: red level 15
  EXPECT_EQ(shrScb(15), 0x0F);
}

}  // namespace
