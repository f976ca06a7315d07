#include "hires/dither.h"

int paletteNearest(Pixel, const Pixel*, int) { return 0; }
void diffuseError(DitherType, ImageRef, uint32_t, uint32_t, int32_t, int32_t, int32_t) {}
void ditherImage(DitherType, ImageRef, const Pixel*, int) {}
