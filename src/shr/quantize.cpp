#include "shr/quantize.h"

#include <cstdint>

uint8_t gsColor(uint8_t c) { return uint8_t(17 * ((c + 8) / 17)); }
