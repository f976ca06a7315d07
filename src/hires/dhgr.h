#ifndef VORLIX_HIRES_DHGR_H
#define VORLIX_HIRES_DHGR_H
#include <cstdint>

#include "hires/dither.h"
#include "image/image.h"

// The 16 double hi-res colours; the index is the 4-bit colour code.
extern const Pixel dhgrPal[16];

// Dithers the 140x192 `im` in place to the DHGR palette and encodes it into
// `dhgr` (auxiliary bank, then main bank; at least 16384 bytes, room for the
// packed stream when `pack`). Returns 16384, the stream length when packed,
// or 0 when packing failed.
uint32_t dhgrDither(DitherType alg, ImageRef im, uint8_t* dhgr, int pack);

// Encodes the 7 pixels at `p` into the group's 4 bytes in screen order:
// out[0] aux, out[1] main, out[2] aux, out[3] main. A red value of no palette
// colour gives code 0 and, unless 0, prints "Unknown pixel (%2.2x)\n".
void dhgrBytes(const Pixel* p, uint8_t* out);

#endif  // VORLIX_HIRES_DHGR_H
