#ifndef VORLIX_SHR_SHR_SCREEN_H
#define VORLIX_SHR_SHR_SCREEN_H
#include <cstdint>

#include "image/image.h"

// The standard super hi-res screen as it sits in memory from $2000 of bank
// $E1, and as a $C1/$0000 file holds it.
constexpr uint32_t SHR_SCREEN_BYTES = 32768;
constexpr uint32_t SHR_SCREEN_LINE_BYTES = 160;  // 320 pixels, two per byte, left one high
constexpr uint32_t SHR_SCREEN_SCB_AT = 32000;    // 200 scan-line control bytes
constexpr uint32_t SHR_SCREEN_GAP_AT = 32200;    // 56 bytes the hardware leaves unused
constexpr uint32_t SHR_SCREEN_PALETTES_AT = 32256;  // 16 palettes of 16 colour words

// Scan-line control byte of a line shown in 320 mode, without interrupt or
// fill, in palette `palette` (0..15).
uint8_t shrScb(int palette);

// Completes a screen whose 200 pixel lines are already at `screen`: writes
// the control bytes from `palnum` (palette of each line), zeros the gap and
// writes the 16 palettes as colour words, entry 0 first.
void shrScreenFinish(uint8_t* screen, const uint8_t palnum[200], const Pixel pal[16][16]);

#endif  // VORLIX_SHR_SHR_SCREEN_H
