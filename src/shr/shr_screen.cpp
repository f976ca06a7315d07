#include "shr/shr_screen.h"

#include <cstdint>
#include <cstring>

#include "shr/apf_write.h"

uint8_t shrScb(int palette) { return uint8_t(palette & 0x0F); }

void shrScreenFinish(uint8_t* screen, const uint8_t palnum[200], const Pixel pal[16][16]) {
  for (int y = 0; y < 200; ++y) screen[SHR_SCREEN_SCB_AT + y] = shrScb(palnum[y]);
  std::memset(screen + SHR_SCREEN_GAP_AT, 0, SHR_SCREEN_PALETTES_AT - SHR_SCREEN_GAP_AT);
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 16; ++k) colorWord(pal[i][k], screen + SHR_SCREEN_PALETTES_AT + 32 * i + 2 * k);
}
