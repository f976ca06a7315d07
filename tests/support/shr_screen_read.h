#ifndef VORLIX_TESTS_SUPPORT_SHR_SCREEN_READ_H
#define VORLIX_TESTS_SUPPORT_SHR_SCREEN_READ_H
// Readers of the unpacked super hi-res screen files, written from the
// published layouts alone, independent of the writers.
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

// The standard screen (32768 bytes: 200 lines of 160 bytes, 200 scan-line
// control bytes, 56 spare bytes, 16 palettes of 16 words 0x0RGB).
struct ShrScreen {
  std::vector<uint8_t> lines;  // 32000 bytes, left pixel in the high nibble
  uint8_t scb[200];
  uint16_t palette[16][16];
  int spareNonzero;  // spare bytes that are not 0
};

// Splits `screen` into its parts. False with a reason in *err when it is not
// exactly 32768 bytes.
bool shrScreenRead(const std::vector<uint8_t>& screen, ShrScreen* out, std::string* err);
// The 320x200 picture the screen shows in 320 mode: every line through the
// palette its control byte names (low nibble), row-major.
std::vector<Pixel> shrScreenShow(const ShrScreen& screen);

// The 320x200 picture an unpacked 3200-colour file shows (38400 bytes: 200
// lines of 160 bytes, then 200 palettes of 16 words stored entry 15 first);
// empty when the size is wrong.
std::vector<Pixel> shr3200RawShow(const std::vector<uint8_t>& file);

#endif  // VORLIX_TESTS_SUPPORT_SHR_SCREEN_READ_H
