#ifndef VORLIX_SHR_PALETTE_SEARCH_H
#define VORLIX_SHR_PALETTE_SEARCH_H
#include <cstdint>

#include "hires/dither.h"
#include "image/image.h"

// One colour of the working palette with its statistics from the latest trial.
struct paletteEntry {
  Pixel p;
  int32_t cnt;
  uint32_t smr, smg, smb;
};

// Where every line search takes its seed: the clock in seconds unless a test
// or benchmark fixes it.
using SeedSource = uint32_t (*)();
// Installs `src` as the seed source; null restores the clock.
void setShrSeedSource(SeedSource src);

// Ascending order of use: a's cnt minus b's cnt.
int comparePaletteOnCount(const void* a, const void* b);

// Finds the 16 representable colours that reproduce row `y` of `im` (at least
// 320 wide) best when it is dithered with them; writes them to `bpal`.
// quality <= 0 counts as 1. Never fails.
void GS320DitherPalette(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality);

#endif  // VORLIX_SHR_PALETTE_SEARCH_H
