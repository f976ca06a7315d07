#ifndef VORLIX_TESTS_SUPPORT_BMP_READ_H
#define VORLIX_TESTS_SUPPORT_BMP_READ_H
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

// A palette BMP as decoded from its bytes, independently of our writer.
struct BmpPicture {
  std::string error;        // empty when the file decoded
  uint32_t fileSize = 0;    // the file header's size field
  uint32_t dataOffset = 0;  // where the pixel data starts
  int32_t width = 0;
  int32_t height = 0;  // as stored: positive means bottom-up rows
  uint16_t bitsPerPixel = 0;
  std::vector<Pixel> palette;    // colour table, in index order
  std::vector<uint8_t> indices;  // palette index per pixel, top row first
  std::vector<Pixel> pixels;     // colour per pixel, top row first
};

// Decodes an uncompressed 1-, 4- or 8-bit BMP with a 40-byte (or longer) info
// header: the file header, the BGR0 colour table and the rows, each padded to
// a multiple of 4 bytes, bottom-up unless the height is negative.
BmpPicture decodeBmp(const std::vector<unsigned char>& bytes);

#endif  // VORLIX_TESTS_SUPPORT_BMP_READ_H
