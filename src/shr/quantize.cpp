#include "shr/quantize.h"

uint8_t gsColor(uint8_t c) { return c; }
Pixel gsPixel(Pixel p) { return p; }
