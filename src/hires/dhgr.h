#ifndef VORLIX_HIRES_DHGR_H
#define VORLIX_HIRES_DHGR_H
#include <cstdint>

#include "hires/dither.h"
#include "hires/palette.h"
#include "image/image.h"

// Dithers the 140x192 `im` in place to the 16 DHGR colours of `pal` and
// encodes it into `dhgr` (auxiliary bank, then main bank; at least 16384
// bytes, room for the packed stream when `pack`). Returns 16384, the stream
// length when packed, or 0 when packing failed.
uint32_t dhgrDither(const Dither& alg, ImageRef im, uint8_t* dhgr, int pack, const HiresPalette& pal);

// Encodes the 7 colour codes at `codes` into the group's 4 bytes in screen
// order: out[0] aux, out[1] main, out[2] aux, out[3] main. With `greysAlike`
// (codes 5 and 10 show the same grey) a code 5 follows the grey rule: it
// becomes 10 when the code two places left in the group has bit 3 set.
void dhgrBytes(const uint8_t* codes, int greysAlike, uint8_t* out);

#endif  // VORLIX_HIRES_DHGR_H
