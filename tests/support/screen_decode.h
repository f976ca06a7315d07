#ifndef VORLIX_TESTS_SUPPORT_SCREEN_DECODE_H
#define VORLIX_TESTS_SUPPORT_SCREEN_DECODE_H
#include <array>
#include <cstdint>
#include <vector>

#include <string>

#include "hires/palette.h"
#include "image/image.h"

// Decoders of the hi-res screen formats, written from the screen memory
// layout and the dot rules, independent of the encoders.

constexpr int SCREEN_W = 140;  // colour pixels per line in both modes
constexpr int SCREEN_H = 192;

// Offset of line y (0..191) in an 8192-byte page: lines 8 apart share a
// 1 KB slice, each 128-byte block holds one line of each screen third.
uint32_t hiresLineOffset(int y);
// Number of nonzero bytes among the 8 unused bytes at the end of each
// 128-byte block of the 8192-byte page at `page`.
int nonzeroHoleBytes(const uint8_t* page);

// What a display shows: the 16 colours in lo-res order (0 black, 1 magenta,
// 2 dark blue, 3 purple, 4 dark green, 5 grey, 6 medium blue, 7 light blue,
// 8 brown, 9 orange, 10 grey, 11 pink, 12 green, 13 yellow, 14 aqua,
// 15 white) and the six HGR colours.
struct DisplayColours {
  Pixel lores[16];
  Pixel black, violet, green, blue, orange, white;  // HGR
};
// vorlix's colours (the default), whose HGR colours are its own.
DisplayColours vorlixDisplay();
// A display of 16 lo-res colours; HGR shows lo-res 0, 3, 12, 6, 9 and 15.
DisplayColours displayFromLores(const Pixel* lores);
// The documented built-in palettes: "vorlix", "iigs" (Apple IIgs Technical
// Note #63) and "ntsc" (the README's table). False for other names.
bool builtInDisplay(const char* name, DisplayColours* out);

// A palette to encode for, with the colours its screens are decoded in.
struct TestPalette {
  std::string name;
  HiresPalette pal;
  DisplayColours shown;
};
// The three built-in palettes, then a user palette (16 lo-res colours) in
// which HGR purple and orange are one colour, green and medium blue another,
// and the two greys differ: the screen bytes can't be told from the colours.
std::vector<TestPalette> testPalettes();

// The colours of an 8192-byte HGR screen, 140x192 row-major. A pixel is two
// dots: even dot only gives violet (bit 7 of its byte clear) or blue (set),
// odd dot only green or orange, both white, none black.
std::vector<Pixel> decodeHgrScreen(const uint8_t* screen);
std::vector<Pixel> decodeHgrScreen(const uint8_t* screen, const DisplayColours& shown);

// The 4-bit colour codes of a 16384-byte DHGR screen (auxiliary page first),
// 140x192 row-major: pixel x is dots 4x..4x+3 of the 560-dot line, which runs
// aux byte, main byte, aux byte, ... 7 dots each, lowest bit leftmost.
std::vector<uint8_t> decodeDhgrCodes(const uint8_t* screen);
// The same screen as colours; code c shows the lo-res colour c rotated left
// by one bit (vorlix's grey for both 5 and 10 by default).
std::vector<Pixel> decodeDhgrScreen(const uint8_t* screen);
std::vector<Pixel> decodeDhgrScreen(const uint8_t* screen, const DisplayColours& shown);

// Monochrome screens, one pixel per dot, lit dots `white` and others `black`:
// HGR 280x192 (bit 7 ignored), DHGR 560x192, row-major.
std::vector<Pixel> decodeHgrMono(const uint8_t* screen, Pixel black, Pixel white);
std::vector<Pixel> decodeDhgrMono(const uint8_t* screen, Pixel black, Pixel white);
// The 7 codes held by the 4 bytes of one group (aux, main, aux, main).
std::array<uint8_t, 7> dhgrGroupCodes(const uint8_t* bytes);
// The colour a DHGR code shows.
Pixel dhgrCodeColour(int code);

// 140x192 pictures to encode, built from arithmetic and a fixed-seed noise.
enum ScreenPicture { PIC_GRADIENT, PIC_NOISE, PIC_BARS, PIC_COUNT };
const char* screenPictureName(ScreenPicture kind);
// A new image; the caller releases it with imageFree.
ImageRef makeScreenPicture(ScreenPicture kind);

#endif  // VORLIX_TESTS_SUPPORT_SCREEN_DECODE_H
