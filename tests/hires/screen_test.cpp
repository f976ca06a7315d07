// hires/screen: the interleaved line table of the hi-res page.
#include "hires/screen.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(BaseAddrs, KnownLineOffsets) {
  initBaseAddrs();
  const struct {
    int y;
    uint32_t off;
  } cases[] = {{0, 0x0000},  {1, 0x0400},   {2, 0x0800},  {7, 0x1C00},  {8, 0x0080},
               {9, 0x0480},  {16, 0x0100},  {63, 0x1F80}, {64, 0x0028}, {65, 0x0428},
               {127, 0x1FA8}, {128, 0x0050}, {191, 0x1FD0}};
  for (const auto& c : cases) EXPECT_EQ(baseaddr[c.y], c.off) << "line " << c.y;
}

// Every page byte belongs to exactly one line, except bytes 120..127 of
// each 128-byte block.
TEST(BaseAddrs, LinesTileThePageAroundTheHoles) {
  initBaseAddrs();
  std::vector<int> owners(HGR_SCREEN_BYTES, 0);
  for (int y = 0; y < SCREEN_LINES; ++y) {
    ASSERT_LE(baseaddr[y] + 40, HGR_SCREEN_BYTES) << "line " << y;
    for (uint32_t i = 0; i < 40; ++i) owners[baseaddr[y] + i]++;
  }
  for (uint32_t off = 0; off < HGR_SCREEN_BYTES; ++off) {
    EXPECT_EQ(owners[off], off % 128 >= 120 ? 0 : 1) << "offset " << off;
  }
}

}  // namespace
