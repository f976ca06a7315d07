#include "shr/shr_encode.h"

const uint8_t lumiVals[15][16] = {};
Pixel greyPals[15][16];
void initGreyPals() {}
int comparePixelLumi(const void*, const void*) { return 0; }
int32_t paletteLumiDistance(const Pixel*, const Pixel*) { return 0; }
bool GS320Dither(DitherType, ImageRef, int, fileType, std::FILE*) { return false; }
