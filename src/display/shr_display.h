#ifndef VORLIX_DISPLAY_SHR_DISPLAY_H
#define VORLIX_DISPLAY_SHR_DISPLAY_H
#include <cstdint>

#include "image/image.h"

// What a super hi-res screen looks like. A colour word 0x0RGB holds three
// 4-bit levels; each shows as the level times 17 (0x0 black, 0xF full). A
// line's scan-line control byte (SCB) picks its mode: bit 7 set is 640 mode
// (four 2-bit pixels a byte), clear 320 mode (two 4-bit pixels a byte, the
// left one in the high nibble); bit 5 in 320 mode is fill mode; bits 0-3 name
// the palette, which the caller resolves.

constexpr uint8_t SCB_640 = 0x80;
constexpr uint8_t SCB_FILL = 0x20;

// The colour of the word 0x0RGB (the top nibble is ignored).
Pixel shrColour(uint16_t word);

// The first of the four palette entries a 640-mode pixel in place `place`
// (0..3, 0 leftmost: bits 7-6 of its byte) chooses from; its 2-bit value is
// added to it.
int shr640Quarter(int place);

// Renders one line of `bytes` pixel bytes shown with `scb` and its 16-entry
// `palette` into 4 x `bytes` columns at `out`: a 320-mode pixel covers two
// columns, a 640-mode pixel one. In 640 mode the pixel's place in its byte
// chooses a quarter of the palette: the leftmost (bits 7-6) entries 8-11, the
// next 12-15, then 0-3, then 4-7, so that a palette of alternating colours
// shows as dither. In fill mode a pixel of value 0 repeats the colour of the
// last nonzero pixel to its left (entry 0 when there is none).
void shrRenderLine(const uint8_t* bytes, uint32_t count, uint8_t scb, const uint16_t palette[16],
                   Pixel* out);

#endif  // VORLIX_DISPLAY_SHR_DISPLAY_H
