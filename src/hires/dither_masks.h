#ifndef VORLIX_HIRES_DITHER_MASKS_H
#define VORLIX_HIRES_DITHER_MASKS_H
#include <cstdint>

#include "hires/dither.h"

// The threshold masks of the ordered dithers. Each is a square of ranks
// 0..levels-1, every rank once, repeated across the screen.

// Side of the blue-noise mask.
constexpr uint32_t BLUE_NOISE_SIDE = 64;
// The blue-noise mask, row by row: ranks 0..4095 placed by void-and-cluster
// (tools/make_blue_noise.cpp writes src/hires/blue_noise_mask.cpp).
extern const uint16_t BLUE_NOISE_MASK[BLUE_NOISE_SIDE * BLUE_NOISE_SIDE];

// The rank of (x, y) in the size x size Bayer matrix (size a power of 2):
// M1 = [0], M2n = [[4 Mn, 4 Mn + 2], [4 Mn + 3, 4 Mn + 1]].
uint32_t bayerRank(uint32_t size, uint32_t x, uint32_t y);

// The mask rank of `kernel` at screen position (x, y), with *levels set to
// the number of ranks; *levels is 0 (and the rank 0) for a dither that has
// no mask.
uint32_t ditherMaskRank(DitherKernel kernel, uint32_t x, uint32_t y, uint32_t* levels);

#endif  // VORLIX_HIRES_DITHER_MASKS_H
