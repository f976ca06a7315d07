#include "hires/mono.h"

#include <cstring>

#include "hires/packbytes.h"
#include "hires/screen.h"

namespace {

constexpr uint32_t DOTS_PER_BYTE = 7;

// Dithers line y of `dots` and returns its lit dots in lit[0..DHGR_MONO_W-1];
// columns beyond the image stay dark.
void ditherDots(const Dither& alg, ImageRef dots, uint32_t y, const Pixel* pal, ColourMatch match,
                uint8_t* lit) {
  std::memset(lit, 0, DHGR_MONO_W);
  if (dots->w <= DHGR_MONO_W) {
    ditherRow(alg, dots, y, pal, 2, lit, match);
  } else {
    ditherRow(alg, dots, y, pal, 2, nullptr, match);  // wider than a screen: not encoded
  }
}

// The byte holding the 7 dots from `lit`, bit 0 leftmost, bit 7 clear.
uint8_t dotByte(const uint8_t* lit) {
  uint8_t byte = 0;
  for (uint32_t k = 0; k < DOTS_PER_BYTE; ++k) byte = uint8_t(byte | (lit[k] & 1) << k);
  return byte;
}

uint32_t finish(uint8_t* screen, uint32_t len, int pack) {
  return pack ? packBytesInPlace(screen, len) : len;
}

}  // namespace

uint32_t hgrMonoDither(const Dither& alg, ImageRef dots, uint8_t* hgr, int pack, Pixel black,
                       Pixel white, ColourMatch match) {
  const Pixel pal[2] = {black, white};
  uint8_t lit[DHGR_MONO_W];
  std::memset(hgr, 0, HGR_SCREEN_BYTES);  // the holes stay zero
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) {
    ditherDots(alg, dots, y, pal, match, lit);
    uint8_t* line = hgr + baseaddr[y];
    for (uint32_t b = 0; b < HGR_MONO_W / DOTS_PER_BYTE; ++b) line[b] = dotByte(lit + 7 * b);
  }
  return finish(hgr, HGR_SCREEN_BYTES, pack);
}

uint32_t dhgrMonoDither(const Dither& alg, ImageRef dots, uint8_t* dhgr, int pack, Pixel black,
                        Pixel white, ColourMatch match) {
  const Pixel pal[2] = {black, white};
  uint8_t lit[DHGR_MONO_W];
  std::memset(dhgr, 0, DHGR_SCREEN_BYTES);  // the holes of both banks stay zero
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) {
    ditherDots(alg, dots, y, pal, match, lit);
    uint8_t* aux = dhgr + baseaddr[y];
    uint8_t* main = aux + HGR_SCREEN_BYTES;  // the main bank follows the auxiliary one
    for (uint32_t b = 0; b < DHGR_MONO_W / DOTS_PER_BYTE; ++b) {
      (b % 2 == 0 ? aux : main)[b / 2] = dotByte(lit + 7 * b);
    }
  }
  return finish(dhgr, DHGR_SCREEN_BYTES, pack);
}
