// shr/apf_write: colour words and the byte layout of the packed picture file.
#include "shr/apf_write.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ColorWord, TakesTheLowNibbles) {
  struct Case {
    Pixel p;
    uint8_t b0, b1;
  } cases[] = {
      {{0, 0, 0}, 0x00, 0x00},       {{255, 255, 255}, 0xFF, 0x0F}, {{255, 0, 0}, 0x00, 0x0F},
      {{0, 255, 0}, 0xF0, 0x00},     {{0, 0, 255}, 0x0F, 0x00},     {{136, 68, 17}, 0x41, 0x08},
  };
  for (const Case& c : cases) {
    uint8_t out[2];
    colorWord(c.p, out);
    EXPECT_EQ(out[0], c.b0) << int(c.p.r) << "," << int(c.p.g) << "," << int(c.p.b);
    EXPECT_EQ(out[1], c.b1) << int(c.p.r) << "," << int(c.p.g) << "," << int(c.p.b);
  }
}

uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
  return v;
}

TEST(WriteApf, LaysOutBothBlocks) {
  static Pixel grey[15][16], bpal[200][16];
  uint8_t palnum[200];
  static uint8_t bytes[200][4];
  obuf lines[200];
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 16; ++j) grey[i][j] = Pixel{uint8_t(17 * i), uint8_t(17 * i), uint8_t(17 * i)};
  for (int y = 0; y < 200; ++y) {
    for (int j = 0; j < 16; ++j) bpal[y][j] = Pixel{uint8_t(17 * (y % 16)), 0, uint8_t(17 * j)};
    palnum[y] = uint8_t(y % 15);
    for (int k = 0; k < 4; ++k) bytes[y][k] = uint8_t(y + k);
    lines[y] = obuf{bytes[y], bytes[y] + 4, 4, 4};  // P = 800
  }
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  ASSERT_NE(f, nullptr);
  write_apf(f, grey, bpal, palnum, lines);
  std::fclose(f);
  std::vector<uint8_t> b(buf, buf + size);
  std::free(buf);

  ASSERT_EQ(b.size(), 8544u);
  EXPECT_EQ(le(b, 0, 4), 2129u);
  EXPECT_EQ(std::memcmp(&b[4], "\4MAIN", 5), 0);
  EXPECT_EQ(le(b, 9, 2), 0u);
  EXPECT_EQ(le(b, 11, 2), 320u);
  EXPECT_EQ(le(b, 13, 2), 16u);
  EXPECT_EQ(le(b, 15 + 32 * 3 + 2 * 5, 2), 0x0333u);  // grey palette 3, entry 5
  for (int k = 0; k < 16; ++k) EXPECT_EQ(le(b, 15 + 32 * 15 + 2 * size_t(k), 2), 0x111u * k);
  EXPECT_EQ(le(b, 527, 2), 200u);
  for (size_t y = 0; y < 200; ++y) {
    EXPECT_EQ(le(b, 529 + 4 * y, 2), 4u);
    EXPECT_EQ(b[531 + 4 * y], y % 15);
    EXPECT_EQ(b[532 + 4 * y], 0);
    EXPECT_EQ(std::memcmp(&b[1329 + 4 * y], bytes[y], 4), 0);
  }
  EXPECT_EQ(le(b, 2129, 4), 6415u);
  EXPECT_EQ(std::memcmp(&b[2133], "\10MULTIPAL", 9), 0);
  EXPECT_EQ(le(b, 2142, 2), 200u);
  // Line 7's palette, entry 3: red level 7, blue level 3.
  EXPECT_EQ(le(b, 2144 + 32 * 7 + 2 * 3, 2), 0x703u);
}

}  // namespace
