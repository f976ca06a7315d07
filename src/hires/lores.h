#ifndef VORLIX_HIRES_LORES_H
#define VORLIX_HIRES_LORES_H
#include <cstdint>

#include "hires/dither.h"
#include "hires/palette.h"
#include "image/image.h"

// Lo-res and double lo-res screens. A lo-res screen is the 1024-byte text
// page: 48 rows of 40 blocks, two rows to a text line (the upper block in
// the low nibble), text line t at (t % 8) * 128 + (t / 8) * 40; the 8 bytes
// at the end of every 128 (the holes) stay zero. Double lo-res is 80 blocks
// a row: block 2k in the auxiliary page's byte k, its colour rotated left by
// one bit, block 2k + 1 in the main page's byte k. Lo-res colour n shows as
// the palette's pal.dhgr[dhgrCodeOfLores(n)].

constexpr uint32_t LORES_SCREEN_BYTES = 1024;
constexpr uint32_t DLORES_SCREEN_BYTES = 2048;  // auxiliary page, then main page
constexpr uint32_t LORES_W = 40;
constexpr uint32_t DLORES_W = 80;
constexpr uint32_t LORES_ROWS = 48;

// Offset in the page of the byte holding blocks (x, 2t) and (x, 2t + 1) of
// text line t (0..23) is loresLineOffset(t) + x.
uint32_t loresLineOffset(uint32_t textLine);

// The nibble the auxiliary page holds for lo-res colour n (0..15): n rotated
// left by one bit. dloresAuxColour undoes it.
int dloresAuxNibble(int n);
int dloresAuxColour(int nibble);

// The 16 lo-res colours of `pal` in lo-res order into out[0..15].
void loresColours(const HiresPalette& pal, Pixel* out);

// Dithers the 40x48 `im` in place to the lo-res colours of `pal` and writes
// the 1024-byte page into `screen`. Columns and rows beyond the image stay
// black. Prints nothing.
void loresDither(const Dither& alg, ImageRef im, uint8_t* screen, const HiresPalette& pal);

// Dithers the 80x48 `im` in place likewise and writes the 2048-byte double
// lo-res screen (auxiliary page, then main page) into `screen`.
void dloresDither(const Dither& alg, ImageRef im, uint8_t* screen, const HiresPalette& pal);

#endif  // VORLIX_HIRES_LORES_H
