#include "hires/dhgr.h"

#include <cstdio>
#include <cstring>

#include "hires/packbytes.h"
#include "hires/screen.h"

const Pixel dhgrPal[16] = {{1, 4, 8},      {32, 54, 212},   {51, 111, 0},    {7, 168, 225},
                           {99, 77, 0},    {126, 126, 126}, {67, 200, 0},    {93, 248, 133},
                           {148, 12, 125}, {188, 55, 255},  {126, 126, 126}, {158, 172, 255},
                           {249, 86, 29},  {255, 129, 236}, {221, 206, 23},  {248, 250, 244}};

namespace {

constexpr uint32_t GROUP = 7;    // pixels per group, four screen bytes
constexpr uint32_t GROUPS = 20;  // groups per 140-pixel line
constexpr uint8_t RED_GREY = 126;

// The colour code of a pixel from its red channel, which tells the 15
// distinct colours apart. Grey shows the same from code 5 or 10; it takes
// 10 when the pixel two places left has bit 3 set (bit 23 of the word so far).
uint32_t codeFromRed(uint8_t red, uint32_t word) {
  if (red == RED_GREY) return (word >> 23) & 1 ? 10 : 5;
  for (uint32_t c = 0; c < 16; ++c) {
    if (c != 5 && c != 10 && dhgrPal[c].r == red) return c;
  }
  if (red != 0) std::printf("Unknown pixel (%2.2x)\n", red);
  return 0;
}

// Encodes one line into the two banks at the line's offset.
void encodeLine(ImageRef im, uint32_t y, uint8_t* aux, uint8_t* main) {
  for (uint32_t g = 0; g < GROUPS; ++g) {
    Pixel group[GROUP];
    for (uint32_t k = 0; k < GROUP; ++k) group[k] = imageGetPixel(im, GROUP * g + k, y);
    uint8_t bytes[4];
    dhgrBytes(group, bytes);
    aux[2 * g] = bytes[0];
    main[2 * g] = bytes[1];
    aux[2 * g + 1] = bytes[2];
    main[2 * g + 1] = bytes[3];
  }
}

}  // namespace

void dhgrBytes(const Pixel* p, uint8_t* out) {
  // Codes enter at the top and move down 4 bits per pixel, so pixel k ends in
  // bits 4k..4k+3: its 4 dots, lowest bit leftmost.
  uint32_t word = 0;
  for (uint32_t k = 0; k < GROUP; ++k) word = (word >> 4) | (codeFromRed(p[k].r, word) << 24);
  for (int n = 0; n < 4; ++n) out[n] = uint8_t((word >> (7 * n)) & 0x7F);  // bit 7 unused
}

uint32_t dhgrDither(DitherType alg, ImageRef im, uint8_t* dhgr, int pack) {
  ditherImage(alg, im, dhgrPal, 16);
  std::memset(dhgr, 0, DHGR_SCREEN_BYTES);  // the holes of both banks stay zero
  uint8_t* main = dhgr + HGR_SCREEN_BYTES;  // the main bank follows the auxiliary one
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) {
    encodeLine(im, y, dhgr + baseaddr[y], main + baseaddr[y]);
  }
  if (!pack) return DHGR_SCREEN_BYTES;
  return packBytesInPlace(dhgr, DHGR_SCREEN_BYTES);
}
