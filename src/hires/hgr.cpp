#include "hires/hgr.h"

const Pixel hgrPal1[4] = {};
const Pixel hgrPal2[4] = {};
uint32_t hgrDither(DitherType, ImageRef, uint8_t*, int) { return 0; }
void dither7(DitherType, Pixel*, const Pixel*) {}
int32_t pixelDist7(const Pixel*, const Pixel*) { return 0; }
void ditherFromBuf(DitherType, const Pixel*, ImageRef, uint32_t, uint32_t) {}
void hgrBytes(const Pixel*, uint8_t*) {}
