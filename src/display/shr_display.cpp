/*
 * Turns super hi-res pixel bytes into colours one line at a time: shrRenderLine picks 640 or 320
 * mode from the SCB, and either renderer writes four output columns per byte, each looked up in
 * the caller's 16-word palette through shrColour.
 */
#include "display/shr_display.h"

#include <cstdint>

namespace {

// The palette entry of the 640-mode pixel in place `k` (0 leftmost) of a byte.
int entry640(uint8_t byte, int k) { return shr640Quarter(k) + ((byte >> (6 - 2 * k)) & 3); }

void render640(const uint8_t* bytes, uint32_t count, const uint16_t palette[16], Pixel* out) {
  for (uint32_t i = 0; i < count; ++i)
    for (int k = 0; k < 4; ++k)
      out[4 * i + uint32_t(k)] = shrColour(palette[entry640(bytes[i], k)]);
}

void render320(const uint8_t* bytes, uint32_t count, bool fill, const uint16_t palette[16],
               Pixel* out) {
  int last = 0;  // fill mode: the last nonzero entry drawn
  for (uint32_t x = 0; x < 2 * count; ++x) {
    // Even x reads the high nibble and odd x the low one, so byte 0x3A gives entries 3 then 10.
    int entry = x % 2 ? bytes[x / 2] & 15 : bytes[x / 2] >> 4;
    if (fill && entry == 0) entry = last;
    // Because `last` starts at 0, zeros before any nonzero pixel stay entry 0.
    last = entry;
    out[2 * x] = out[2 * x + 1] = shrColour(palette[entry]);
  }
}

}  // namespace

int shr640Quarter(int place) {
  // Byte 0xC0 (value 3 in place 0) picks entry 8 + 3 = 11.
  static const int quarter[4] = {8, 12, 0, 4};
  return quarter[place & 3];
}

Pixel shrColour(uint16_t word) {
  // A level of 0xA shows as 10 * 17 = 170.
  return Pixel{uint8_t(((word >> 8) & 15) * 17), uint8_t(((word >> 4) & 15) * 17),
               uint8_t((word & 15) * 17)};
}

void shrRenderLine(const uint8_t* bytes, uint32_t count, uint8_t scb, const uint16_t palette[16],
                   Pixel* out) {
  if (scb & SCB_640)
    render640(bytes, count, palette, out);
  else
    render320(bytes, count, (scb & SCB_FILL) != 0, palette, out);
}
