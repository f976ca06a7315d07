#ifndef VORLIX_HIRES_PALETTE_H
#define VORLIX_HIRES_PALETTE_H
#include "hires/colour_match.h"
#include "image/image.h"

// The colours a display shows for hi-res screen bytes. The bytes themselves
// mean the same on every display; only the colours they are chosen for change.
struct HiresPalette {
  Pixel dhgr[16];  // by DHGR colour code: the pixel's 4 dots, bit 0 leftmost
  Pixel hgr1[4];   // HGR group with bit 7 clear: black, violet, green, white
  Pixel hgr2[4];   // HGR group with bit 7 set: black, blue, orange, white
  ColourMatch match;  // how the dithers pick among these colours
};

// vorlix's own colours, the default. Its HGR colours are not entries of its
// DHGR table: they are the ones the HGR encoder has always matched against.
constexpr HiresPalette VORLIX_PALETTE = {
    {{1, 4, 8},
     {32, 54, 212},
     {51, 111, 0},
     {7, 168, 225},
     {99, 77, 0},
     {126, 126, 126},
     {67, 200, 0},
     {93, 248, 133},
     {148, 12, 125},
     {188, 55, 255},
     {126, 126, 126},
     {158, 172, 255},
     {249, 86, 29},
     {255, 129, 236},
     {221, 206, 23},
     {248, 250, 244}},
    {{0, 0, 0}, {232, 44, 248}, {29, 214, 9}, {255, 255, 255}},
    {{0, 0, 0}, {52, 133, 252}, {208, 129, 1}, {255, 255, 255}},
    MATCH_RGB,
};

// The DHGR colour code of lo-res colour n (0..15): n rotated right by one bit
// (lo-res 1, magenta, is code 8; lo-res 2, dark blue, is code 1).
int dhgrCodeOfLores(int n);

// A palette from 16 colours in lo-res order (0 black, 1 magenta, 2 dark blue,
// 3 purple, 4 dark green, 5 grey, 6 medium blue, 7 light blue, 8 brown,
// 9 orange, 10 grey, 11 pink, 12 green, 13 yellow, 14 aqua, 15 white).
// HGR shows 0, 3, 12, 15 with bit 7 clear and 0, 6, 9, 15 with it set.
// Display palettes are matched perceptually (MATCH_LAB).
HiresPalette hiresPaletteFromLores(const Pixel lores[16]);

// Fills *out with the built-in palette called `name`: "vorlix", "iigs" or
// "ntsc". Returns false, leaving *out alone, for any other name.
bool hiresPaletteBuiltIn(const char* name, HiresPalette* out);

#endif  // VORLIX_HIRES_PALETTE_H
