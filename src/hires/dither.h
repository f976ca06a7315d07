#ifndef VORLIX_HIRES_DITHER_H
#define VORLIX_HIRES_DITHER_H
#include <cstdint>

#include "image/image.h"

// The error-diffusion kernel. Any value other than ATKIN means Floyd-Steinberg.
enum DitherType { EDIFF = 0, ATKIN = 1 };

// Index of the entry of `pal` (n >= 1 entries) nearest to `p` by pixelDist;
// the lowest index wins ties.
int paletteNearest(Pixel p, const Pixel* pal, int n);

// Spreads the error (dr, dg, db) of the pixel just decided at (x, y) over its
// unvisited neighbours with the two-dimensional kernel of `alg`, clamping each
// channel. Neighbours outside the image are skipped.
void diffuseError(DitherType alg, ImageRef im, uint32_t x, uint32_t y, int32_t dr, int32_t dg,
                  int32_t db);

// Dithers the whole image in place to the n colours of `pal`, rows top to
// bottom, each left to right, with diffuseError.
void ditherImage(DitherType alg, ImageRef im, const Pixel* pal, int n);

#endif  // VORLIX_HIRES_DITHER_H
