#ifndef VORLIX_TESTS_SUPPORT_REFERENCE_SEARCH_H
#define VORLIX_TESTS_SUPPORT_REFERENCE_SEARCH_H
// The line palette search written as plainly as its rules read: one entry at
// a time, no vectors, no threads. The fast search must give the same palette
// for the same seed, bit for bit.
#include <cstdint>

#include "hires/dither.h"
#include "image/image.h"

void referenceDitherPalette(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality,
                            uint32_t seed);

#endif  // VORLIX_TESTS_SUPPORT_REFERENCE_SEARCH_H
