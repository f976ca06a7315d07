#include "hires/lores.h"

#include <cstring>

namespace {

// Puts lo-res colour `colour` of block row `row` into the page byte `at`:
// even rows in the low nibble, odd rows in the high one.
void putBlock(uint8_t* page, uint32_t at, uint32_t row, int colour) {
  uint8_t nibble = uint8_t(colour & 15);
  page[at] =
      row % 2 ? uint8_t((page[at] & 0x0F) | nibble << 4) : uint8_t((page[at] & 0xF0) | nibble);
}

// Dithers block row `row` of `im` to lo-res colours into codes[0..w-1], `w`
// being the screen's blocks a row; a row wider than that is dithered but
// not encoded.
void ditherBlockRow(const Dither& alg, ImageRef im, uint32_t row, const HiresPalette& pal,
                    uint32_t w, uint8_t* codes) {
  Pixel colours[16];
  loresColours(pal, colours);
  std::memset(codes, 0, w);
  if (row >= im->h) return;
  ditherRow(alg, im, row, colours, 16, im->w <= w ? codes : nullptr, pal.match);
}

}  // namespace

uint32_t loresLineOffset(uint32_t textLine) { return (textLine % 8) * 128 + (textLine / 8) * 40; }

int dloresAuxNibble(int n) { return ((n << 1) | (n >> 3)) & 15; }
int dloresAuxColour(int nibble) { return ((nibble >> 1) | (nibble << 3)) & 15; }

void loresColours(const HiresPalette& pal, Pixel* out) {
  for (int n = 0; n < 16; ++n) out[n] = pal.dhgr[dhgrCodeOfLores(n)];
}

void loresDither(const Dither& alg, ImageRef im, uint8_t* screen, const HiresPalette& pal) {
  std::memset(screen, 0, LORES_SCREEN_BYTES);
  uint8_t codes[LORES_W];
  for (uint32_t row = 0; row < LORES_ROWS; ++row) {
    ditherBlockRow(alg, im, row, pal, LORES_W, codes);
    uint32_t at = loresLineOffset(row / 2);
    for (uint32_t x = 0; x < LORES_W; ++x) putBlock(screen, at + x, row, codes[x]);
  }
}

void dloresDither(const Dither& alg, ImageRef im, uint8_t* screen, const HiresPalette& pal) {
  std::memset(screen, 0, DLORES_SCREEN_BYTES);
  uint8_t* aux = screen;
  uint8_t* main = screen + LORES_SCREEN_BYTES;
  uint8_t codes[DLORES_W];
  for (uint32_t row = 0; row < LORES_ROWS; ++row) {
    ditherBlockRow(alg, im, row, pal, DLORES_W, codes);
    uint32_t at = loresLineOffset(row / 2);
    for (uint32_t k = 0; k < LORES_W; ++k) {
      putBlock(aux, at + k, row, dloresAuxNibble(codes[2 * k]));
      putBlock(main, at + k, row, codes[2 * k + 1]);
    }
  }
}
