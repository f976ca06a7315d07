#include "hires/palette.h"

#include <cstring>

#include "display/display.h"

namespace {

// The IIgs master colour values of the 16 lo-res colours as 0x0RGB words,
// from Apple IIgs Technical Note #63, "Master Color Values" (Jim Luther,
// July 1989, revised by Dave Lyons, May 1991), Table 1: the colours the IIgs
// RGB monitor shows for the text, background and border colour numbers,
// which are the lo-res colour numbers. Each 4-bit channel is stretched to 8
// bits as nibble * 17.
constexpr uint16_t IIGS_MASTER_COLOURS[16] = {
    0x000,  // black
    0xD03,  // deep red
    0x009,  // dark blue
    0xD2D,  // purple
    0x072,  // dark green
    0x555,  // dark grey
    0x22F,  // medium blue
    0x6AF,  // light blue
    0x850,  // brown
    0xF60,  // orange
    0xAAA,  // light grey
    0xF98,  // pink
    0x1D0,  // light green
    0xFF0,  // yellow
    0x4F9,  // aquamarine
    0xFFF,  // white
};

Pixel fromMasterColour(uint16_t rgb) {
  return Pixel{uint8_t((rgb >> 8 & 15) * 17), uint8_t((rgb >> 4 & 15) * 17),
               uint8_t((rgb & 15) * 17)};
}

// Lo-res colour numbers of the six HGR colours.
constexpr int LORES_BLACK = 0, LORES_PURPLE = 3, LORES_GREEN = 12, LORES_MEDIUM_BLUE = 6,
              LORES_ORANGE = 9, LORES_WHITE = 15;

}  // namespace

int dhgrCodeOfLores(int n) { return ((n >> 1) | (n << 3)) & 15; }

HiresPalette hiresPaletteFromLores(const Pixel lores[16]) {
  HiresPalette pal;
  for (int n = 0; n < 16; ++n) pal.dhgr[dhgrCodeOfLores(n)] = lores[n];
  const int shown1[4] = {LORES_BLACK, LORES_PURPLE, LORES_GREEN, LORES_WHITE};
  const int shown2[4] = {LORES_BLACK, LORES_MEDIUM_BLUE, LORES_ORANGE, LORES_WHITE};
  for (int k = 0; k < 4; ++k) {
    pal.hgr1[k] = lores[shown1[k]];
    pal.hgr2[k] = lores[shown2[k]];
  }
  pal.match = MATCH_LAB;
  return pal;
}

bool hiresPaletteBuiltIn(const char* name, HiresPalette* out) {
  Pixel lores[16];
  if (!std::strcmp(name, "vorlix")) {
    *out = VORLIX_PALETTE;
    return true;
  }
  if (!std::strcmp(name, "iigs")) {
    for (int n = 0; n < 16; ++n) lores[n] = fromMasterColour(IIGS_MASTER_COLOURS[n]);
  } else if (!std::strcmp(name, "ntsc")) {
    // What a composite monitor shows for each steady 4-dot pattern: the
    // display module derives it from the signal, and only it.
    for (int n = 0; n < 16; ++n) lores[n] = compositePatternColour(dhgrCodeOfLores(n));
  } else {
    return false;
  }
  *out = hiresPaletteFromLores(lores);
  return true;
}
