#ifndef VORLIX_HIRES_HGR_H
#define VORLIX_HIRES_HGR_H
#include <cstdint>

#include "hires/dither.h"
#include "image/image.h"

// The two hi-res palettes: black, violet, green, white and black, blue, orange, white.
extern const Pixel hgrPal1[4];
extern const Pixel hgrPal2[4];

// Dithers the 140x192 `src` in place to the hi-res colours and encodes it into
// `hgr` (at least 8192 bytes, room for the packed stream when `pack`). Returns
// the bytes to write: 8192, the stream length when packed, 0 when packing failed.
uint32_t hgrDither(DitherType alg, ImageRef src, uint8_t* hgr, int pack);
// Trial-dithers slots 0..6 of the 9-slot `buf` against the 4-entry `pal`.
void dither7(DitherType alg, Pixel* buf, const Pixel* pal);
// Sum of pixelDist over the 7 pixel pairs.
int32_t pixelDist7(const Pixel* pv1, const Pixel* pv2);
// Commits slots 0..6 of `buf` into `im` at (x..x+6, y) and diffuses the group's error.
void ditherFromBuf(DitherType alg, const Pixel* buf, ImageRef im, uint32_t x, uint32_t y);
// Encodes the 7 pixels at `p` into the two screen bytes hgr[0], hgr[1].
void hgrBytes(const Pixel* p, uint8_t* hgr);

#endif  // VORLIX_HIRES_HGR_H
