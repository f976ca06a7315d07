// hires/dither_masks: the Bayer matrices and the blue-noise mask.
#include "hires/dither_masks.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Matrix = std::vector<std::vector<uint32_t>>;

// M1 = [0]; M2n = [[4 Mn, 4 Mn + 2], [4 Mn + 3, 4 Mn + 1]].
Matrix bayerByDefinition(uint32_t size) {
  Matrix m = {{0}};
  for (uint32_t n = 1; n < size; n *= 2) {
    Matrix next(2 * n, std::vector<uint32_t>(2 * n));
    const uint32_t add[2][2] = {{0, 2}, {3, 1}};
    for (uint32_t qy = 0; qy < 2; ++qy)
      for (uint32_t qx = 0; qx < 2; ++qx)
        for (uint32_t y = 0; y < n; ++y)
          for (uint32_t x = 0; x < n; ++x) next[qy * n + y][qx * n + x] = 4 * m[y][x] + add[qy][qx];
    m = next;
  }
  return m;
}

Matrix bayerOf(uint32_t size) {
  Matrix m(size, std::vector<uint32_t>(size));
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) m[y][x] = bayerRank(size, x, y);
  return m;
}

TEST(Bayer, MatchesTheDefinition) {
  const Matrix four = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  EXPECT_EQ(bayerOf(4), four);
  EXPECT_EQ(bayerByDefinition(4), four);
  EXPECT_EQ(bayerOf(8), bayerByDefinition(8));
  EXPECT_EQ(bayerOf(2), bayerByDefinition(2));
}

TEST(DitherMaskRank, TilesTheScreen) {
  struct Case {
    DitherKernel kernel;
    uint32_t side, levels;
  } cases[] = {
      {KERNEL_BAYER4, 4, 16}, {KERNEL_BAYER8, 8, 64}, {KERNEL_BLUE_NOISE, BLUE_NOISE_SIDE, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ditherKernelName(c.kernel));
    std::vector<int> seen(c.levels, 0);
    for (uint32_t y = 0; y < c.side; ++y)
      for (uint32_t x = 0; x < c.side; ++x) {
        uint32_t levels = 0;
        uint32_t r = ditherMaskRank(c.kernel, x, y, &levels);
        ASSERT_EQ(levels, c.levels);
        ASSERT_LT(r, c.levels);
        ++seen[r];
        EXPECT_EQ(ditherMaskRank(c.kernel, x + 3 * c.side, y + c.side, &levels), r);
      }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), int(c.levels)) << "every rank once";
  }
  for (DitherKernel k : {KERNEL_FS, KERNEL_NONE, KERNEL_JARVIS}) {
    uint32_t levels = 7;
    EXPECT_EQ(ditherMaskRank(k, 3, 5, &levels), 0u);
    EXPECT_EQ(levels, 0u);
    EXPECT_EQ(ditherThresholdOffset(k, 3, 5, 100), 0);
  }
  // Offsets stay within half the spread either way, and are centred.
  long sum = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    int32_t o = ditherThresholdOffset(KERNEL_BAYER4, i % 4, i / 4, 64);
    EXPECT_GE(o, -32);
    EXPECT_LE(o, 32);
    sum += o;
  }
  EXPECT_EQ(sum, 0);
}

// What makes it blue noise: the points of the lowest ranks spread evenly,
// on the torus the mask tiles. Sparse levels keep their points apart; at a
// quarter of the pixels, side-by-side pairs are far fewer than the 512 that
// random points of that density would give.
TEST(BlueNoiseMask, LowRanksSpreadEvenly) {
  const int side = int(BLUE_NOISE_SIDE);
  struct Case {
    int points;
    int minSquaredDistance;
    int maxAdjacentPairs;
  } cases[] = {{64, 25, 0}, {256, 8, 0}, {1024, 1, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    std::vector<std::pair<int, int>> pts;
    std::vector<bool> on(side * side, false);
    for (int i = 0; i < side * side; ++i) {
      if (BLUE_NOISE_MASK[i] >= c.points) continue;
      pts.push_back({i % side, i / side});
      on[i] = true;
    }
    ASSERT_EQ(int(pts.size()), c.points);
    int nearest = 1 << 30, adjacent = 0;
    for (size_t a = 0; a < pts.size(); ++a) {
      int x = pts[a].first, y = pts[a].second;
      adjacent += on[y * side + (x + 1) % side] + on[((y + 1) % side) * side + x];
      for (size_t b = a + 1; b < pts.size(); ++b) {
        int dx = std::abs(x - pts[b].first), dy = std::abs(y - pts[b].second);
        dx = std::min(dx, side - dx);
        dy = std::min(dy, side - dy);
        nearest = std::min(nearest, dx * dx + dy * dy);
      }
    }
    EXPECT_GE(nearest, c.minSquaredDistance);
    EXPECT_LE(adjacent, c.maxAdjacentPairs);
  }
}

}  // namespace
