#include "hires/dhgr.h"

const Pixel dhgrPal[16] = {};
uint32_t dhgrDither(DitherType, ImageRef, uint8_t*, int) { return 0; }
