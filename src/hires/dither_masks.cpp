#include "hires/dither_masks.h"

uint32_t bayerRank(uint32_t size, uint32_t x, uint32_t y) {
  // Each halving of the square adds its quadrant's rank of M2, the largest
  // quadrants weighing least.
  static const uint32_t QUADRANT[2][2] = {{0, 2}, {3, 1}};  // [y][x]
  uint32_t rank = 0, weight = 1;
  for (uint32_t n = size / 2; n >= 1; n /= 2, weight *= 4) {
    rank += weight * QUADRANT[(y / n) & 1][(x / n) & 1];
  }
  return rank;
}

uint32_t ditherMaskRank(DitherKernel kernel, uint32_t x, uint32_t y, uint32_t* levels) {
  switch (kernel) {
    case KERNEL_BAYER4:
      *levels = 16;
      return bayerRank(4, x % 4, y % 4);
    case KERNEL_BAYER8:
      *levels = 64;
      return bayerRank(8, x % 8, y % 8);
    case KERNEL_BLUE_NOISE:
      *levels = BLUE_NOISE_SIDE * BLUE_NOISE_SIDE;
      return BLUE_NOISE_MASK[(y % BLUE_NOISE_SIDE) * BLUE_NOISE_SIDE + x % BLUE_NOISE_SIDE];
    default:
      *levels = 0;
      return 0;
  }
}
