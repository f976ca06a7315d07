#ifndef VORLIX_TESTS_SUPPORT_SCREEN_DECODE_H
#define VORLIX_TESTS_SUPPORT_SCREEN_DECODE_H
#include <array>
#include <cstdint>
#include <vector>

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

// The colours of an 8192-byte HGR screen, 140x192 row-major. A pixel is two
// dots: even dot only gives violet (bit 7 of its byte clear) or blue (set),
// odd dot only green or orange, both white, none black.
std::vector<Pixel> decodeHgrScreen(const uint8_t* screen);

// The 4-bit colour codes of a 16384-byte DHGR screen (auxiliary page first),
// 140x192 row-major: pixel x is dots 4x..4x+3 of the 560-dot line, which runs
// aux byte, main byte, aux byte, ... 7 dots each, lowest bit leftmost.
std::vector<uint8_t> decodeDhgrCodes(const uint8_t* screen);
// The same screen as colours; code 10 shows the same grey as code 5.
std::vector<Pixel> decodeDhgrScreen(const uint8_t* screen);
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
