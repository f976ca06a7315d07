#ifndef VORLIX_SHR_QUANTIZE_H
#define VORLIX_SHR_QUANTIZE_H
#include <cstdint>

#include "image/image.h"

// The multiple of 17 nearest to channel value c.
uint8_t gsColor(uint8_t c);
// A representable colour for p: red rounded, green and blue placed by whole
// steps of 17 relative to the rounded channel before them.
Pixel gsPixel(Pixel p);

#endif  // VORLIX_SHR_QUANTIZE_H
