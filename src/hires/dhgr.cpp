#include "hires/dhgr.h"

#include <cstring>

#include "hires/packbytes.h"
#include "hires/screen.h"

namespace {

constexpr uint32_t GROUP = 7;    // pixels per group, four screen bytes
constexpr uint32_t GROUPS = 20;  // groups per 140-pixel line
constexpr uint32_t WIDTH = GROUP * GROUPS;
constexpr uint8_t CODE_GREY = 5, CODE_GREY_TWIN = 10;

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The code a pixel is written with. Matching never picks 10 when it shows
// the same as 5 (the lower index wins), so such a grey takes 10 when the
// pixel two places left has bit 3 set (bit 23 of the word so far).
uint32_t groupCode(uint8_t code, int greysAlike, uint32_t word) {
  if (greysAlike && code == CODE_GREY) return (word >> 23) & 1 ? CODE_GREY_TWIN : CODE_GREY;
  return code & 15u;
}

// Dithers line y and encodes it into the two banks at the line's offset.
void ditherLine(const Dither& alg, ImageRef im, uint32_t y, const HiresPalette& pal, uint8_t* aux,
                uint8_t* main) {
  uint8_t codes[WIDTH] = {};  // columns beyond a smaller image stay black
  if (im->w <= WIDTH) {
    ditherRow(alg, im, y, pal.dhgr, 16, codes, pal.match);
  } else {
    ditherRow(alg, im, y, pal.dhgr, 16, nullptr, pal.match);  // wider than a screen: not encoded
  }
  int greysAlike = samePixel(pal.dhgr[CODE_GREY], pal.dhgr[CODE_GREY_TWIN]);
  for (uint32_t g = 0; g < GROUPS; ++g) {
    uint8_t bytes[4];
    dhgrBytes(codes + GROUP * g, greysAlike, bytes);
    aux[2 * g] = bytes[0];
    main[2 * g] = bytes[1];
    aux[2 * g + 1] = bytes[2];
    main[2 * g + 1] = bytes[3];
  }
}

}  // namespace

void dhgrBytes(const uint8_t* codes, int greysAlike, uint8_t* out) {
  // Codes enter at the top and move down 4 bits per pixel, so pixel k ends in
  // bits 4k..4k+3: its 4 dots, lowest bit leftmost.
  uint32_t word = 0;
  for (uint32_t k = 0; k < GROUP; ++k) {
    word = (word >> 4) | (groupCode(codes[k], greysAlike, word) << 24);
  }
  for (int n = 0; n < 4; ++n) out[n] = uint8_t((word >> (7 * n)) & 0x7F);  // bit 7 unused
}

uint32_t dhgrDither(const Dither& alg, ImageRef im, uint8_t* dhgr, int pack, const HiresPalette& pal) {
  std::memset(dhgr, 0, DHGR_SCREEN_BYTES);  // the holes of both banks stay zero
  uint8_t* main = dhgr + HGR_SCREEN_BYTES;  // the main bank follows the auxiliary one
  // A line's error goes only to the lines below, so each is encoded right
  // after it is dithered.
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) {
    ditherLine(alg, im, y, pal, dhgr + baseaddr[y], main + baseaddr[y]);
  }
  if (!pack) return DHGR_SCREEN_BYTES;
  return packBytesInPlace(dhgr, DHGR_SCREEN_BYTES);
}
