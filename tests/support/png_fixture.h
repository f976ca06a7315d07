#ifndef VORLIX_TESTS_SUPPORT_PNG_FIXTURE_H
#define VORLIX_TESTS_SUPPORT_PNG_FIXTURE_H
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

// Small PNG files made and read with libpng directly, never through the
// program's own reader or writer.

// What makeTestPng writes. `samples` holds w * h * channels values, row-major,
// channels in PNG order (grey[, alpha] or r, g, b[, alpha]; palette pictures
// hold one index per pixel), each value already at `bitDepth` (0..2^bitDepth-1).
struct TestPng {
  uint32_t w = 1;
  uint32_t h = 1;
  int colorType = 2;        // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bitDepth = 8;         // 1, 2, 4, 8 or 16, as the colour type allows
  bool interlaced = false;  // Adam7
  std::vector<uint16_t> samples;
  std::vector<Pixel> palette;         // colour type 3: the PLTE entries
  std::vector<uint8_t> trnsAlpha;     // colour type 3: tRNS alpha per entry (none when empty)
  bool trnsColor = false;             // colour types 0 and 2: write a tRNS chunk...
  uint16_t trnsValue[3] = {0, 0, 0};  // ...naming this grey (first value) or RGB colour
};

// Samples per pixel for a PNG colour type (1 for palette).
int pngChannels(int colorType);
// Writes `png` to `path`. False (and a gtest failure) when libpng refuses it.
bool makeTestPng(const std::string& path, const TestPng& png);
// Writes an 8-bit RGB PNG of w by h pixels (row-major `px`).
bool makeRgbPng(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px);

// A PNG file as the oracle read it. Pixels are decoded by libpng as 8-bit RGB
// (alpha, if any, composited on black: meant for opaque pictures such as
// previews). The header fields and the chunk names come from the file's bytes.
struct DecodedPng {
  bool ok = false;
  uint32_t w = 0;
  uint32_t h = 0;
  std::vector<Pixel> px;  // w * h, row-major
  int bitDepth = 0;
  int colorType = -1;
  int interlace = -1;
  std::vector<std::string> chunks;  // chunk types in file order, e.g. "IHDR"
};
// Decodes `path`; ok is false when the file is not a readable PNG.
DecodedPng readTestPng(const std::string& path);

// Empty when `got` equals `want` (rows of width `w`); otherwise says where
// they first differ, for a readable test failure.
std::string pixelDiff(const std::vector<Pixel>& got, const std::vector<Pixel>& want, uint32_t w);

// Raw file pieces for hand-made damaged files: the 8-byte signature, and one
// chunk (length, type, data, CRC) with a correct CRC.
std::vector<uint8_t> pngSignature();
std::vector<uint8_t> pngChunk(const char type[4], const std::vector<uint8_t>& data);
// The 13 data bytes of an IHDR chunk.
std::vector<uint8_t> pngIhdrData(uint32_t w, uint32_t h, int bitDepth, int colorType,
                                 bool interlaced = false);

#endif  // VORLIX_TESTS_SUPPORT_PNG_FIXTURE_H
