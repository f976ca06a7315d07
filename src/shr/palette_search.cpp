#include "shr/palette_search.h"

void setShrSeedSource(SeedSource) {}
int comparePaletteOnCount(const void*, const void*) { return 0; }
void GS320DitherPalette(Pixel*, DitherType, ImageRef, uint32_t, int) {}
