#ifndef VORLIX_SHR_SHR_ENCODE_H
#define VORLIX_SHR_SHR_ENCODE_H
#include <cstdint>
#include <cstdio>

#include "hires/dither.h"
#include "image/image.h"
#include "shr/apf_write.h"

extern const uint8_t lumiVals[15][16];
extern Pixel greyPals[15][16];

// Fills greyPals from lumiVals. Called once at start-up.
void initGreyPals();
// Ascending luminance (77r + 151g + 28b) of two Pixels given by address.
int comparePixelLumi(const void* a, const void* b);
// Sum over the 16 entries of the absolute luminance differences.
int32_t paletteLumiDistance(const Pixel* p1, const Pixel* p2);

// Finds a palette per line of the 320x200 `im`, dithers it in place and writes
// the picture of kind `ft` to `f`. Prints the progress line. Returns false,
// after "Out of memory in GS320Dither.\n" on standard error and with nothing
// written, when packing a line ran out of memory.
[[nodiscard]] bool GS320Dither(DitherType alg, ImageRef im, int quality, fileType ft,
                               std::FILE* f);

#endif  // VORLIX_SHR_SHR_ENCODE_H
