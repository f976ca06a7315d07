#include "hires/palette.h"

#include <cmath>
#include <cstring>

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

// The NTSC colours, derived from the signal. A hi-res dot is a pulse at the
// white level lasting a quarter of a colour subcarrier cycle (the dot clock
// is four times the subcarrier), so a colour is a repeating pattern of four
// dots b0..b3, b0 first: the DHGR code's bits. Its mean level is the luma,
// Y = (b0 + b1 + b2 + b3) / 4. Its component at the subcarrier, taken over
// rectangular quarter-cycle pulses, has amplitude sqrt(2) / pi per dot; with
// the hue reference chosen so that the pattern 0011 (HGR orange) lies on +I
// and 1001 (HGR violet) on +Q, the usual picture of the hi-res colours
// sitting on the I and Q axes, it decomposes exactly into
//   I = ((b2 + b3) - (b0 + b1)) / pi,   Q = ((b0 + b3) - (b1 + b2)) / pi.
// Saturation: 1, the chroma decoded at the amplitude the signal carries it
// (a set's colour control at its nominal setting). The Apple's colours are
// stronger than broadcast colours, so some channels leave 0..1 and are
// clipped; the hi-res colours come out close to the vivid ones commonly
// published for NTSC Apple II displays. Then the FCC YIQ to R'G'B' matrix,
// each channel clipped to 0..1 and scaled to 0..255 rounded. Both greys come
// out 128, white 255, black 0.
constexpr double NTSC_SATURATION = 1.0;
constexpr double PI = 3.14159265358979323846;

uint8_t toChannel(double v) {
  v = v < 0 ? 0 : v > 1 ? 1 : v;
  return uint8_t(std::lround(v * 255));
}

Pixel ntscColour(int code) {
  double b0 = code & 1, b1 = (code >> 1) & 1, b2 = (code >> 2) & 1, b3 = (code >> 3) & 1;
  double y = (b0 + b1 + b2 + b3) / 4;
  double i = NTSC_SATURATION * ((b2 + b3) - (b0 + b1)) / PI;
  double q = NTSC_SATURATION * ((b0 + b3) - (b1 + b2)) / PI;
  return Pixel{toChannel(y + 0.956 * i + 0.621 * q), toChannel(y - 0.272 * i - 0.647 * q),
               toChannel(y - 1.106 * i + 1.703 * q)};
}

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
    for (int n = 0; n < 16; ++n) lores[n] = ntscColour(dhgrCodeOfLores(n));
  } else {
    return false;
  }
  *out = hiresPaletteFromLores(lores);
  return true;
}
