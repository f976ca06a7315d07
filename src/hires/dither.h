#ifndef VORLIX_HIRES_DITHER_H
#define VORLIX_HIRES_DITHER_H
#include <cstdint>

#include "hires/colour_match.h"
#include "image/image.h"

// The error-diffusion kernel. Any value other than ATKIN means Floyd-Steinberg
// (the fixed underlying type makes other values representable).
enum DitherType : int { EDIFF = 0, ATKIN = 1 };

// Index of the entry of `pal` (n >= 1 entries) nearest to `p` by pixelDist;
// the lowest index wins ties. Inline and choosing without a branch: it runs
// for every pixel (twice in HGR), and on photographs the winner changes
// unpredictably.
inline int paletteNearest(Pixel p, const Pixel* pal, int n) {
  int best = 0;
  int32_t bestDist = pixelDist(p, pal[0]);
  for (int i = 1; i < n; ++i) {
    int32_t d = pixelDist(p, pal[i]);
    bool closer = d < bestDist;  // strictly less: equal distances keep the lower index
    best = closer ? i : best;
    bestDist = closer ? d : bestDist;
  }
  return best;
}

// The share helpers run several times for every pixel dithered, so they are
// defined here where the encoders can inline them.

// One share of a channel error: weight * err / divisor, truncated toward zero.
inline int32_t errorShare(int32_t weight, int32_t err, int32_t divisor) {
  return weight * err / divisor;  // C division truncates toward zero; the remainder is dropped
}

// `p` plus the shares weight/divisor of the error (dr, dg, db), clamped per channel.
inline Pixel pixelAddShare(Pixel p, int32_t weight, int32_t divisor, int32_t dr, int32_t dg,
                           int32_t db) {
  return alterPixel(p, errorShare(weight, dr, divisor), errorShare(weight, dg, divisor),
                    errorShare(weight, db, divisor));
}

// Adds the shares weight/divisor of the error to the image pixel at (x, y);
// nothing happens outside the image (x - 1 at column 0 wraps to a huge column).
inline void imageAddShare(ImageRef im, uint32_t x, uint32_t y, int32_t weight, int32_t divisor,
                          int32_t dr, int32_t dg, int32_t db) {
  if (PixelRef p = imageGetPixelRef(im, x, y)) *p = pixelAddShare(*p, weight, divisor, dr, dg, db);
}

// Spreads the error (dr, dg, db) of the pixel just decided at (x, y) over its
// unvisited neighbours with the two-dimensional kernel of `alg`, clamping each
// channel. Neighbours outside the image are skipped.
void diffuseError(DitherType alg, ImageRef im, uint32_t x, uint32_t y, int32_t dr, int32_t dg,
                  int32_t db);

// Dithers the whole image in place to the n colours of `pal`, rows top to
// bottom, each left to right, with diffuseError.
void ditherImage(DitherType alg, ImageRef im, const Pixel* pal, int n);
// Dithers row y left to right as ditherImage does (its error reaches the rows
// below): each pixel becomes its nearest entry by paletteNearest (labNearest
// with MATCH_LAB) and its error goes out by diffuseError. When `idx` is not
// null, idx[x] receives the entry chosen for column x (im->w entries;
// n <= 256). Palettes of up to 16 entries are matched by RGB distance several
// entries at a time.
void ditherRow(DitherType alg, ImageRef im, uint32_t y, const Pixel* pal, int n, uint8_t* idx,
               ColourMatch match = MATCH_RGB);

#endif  // VORLIX_HIRES_DITHER_H
