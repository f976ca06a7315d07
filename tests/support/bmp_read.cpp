#include "support/bmp_read.h"

namespace {
uint32_t le(const std::vector<unsigned char>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return v;
}

BmpPicture failed(BmpPicture bmp, const char* why) {
  bmp.error = why;
  return bmp;
}

// Pixel x of a stored row: bitsPerPixel bits, leftmost pixel in the high bits.
uint8_t rowIndex(const unsigned char* row, uint32_t x, int bpp) {
  uint32_t bit = x * uint32_t(bpp);
  int shift = 8 - bpp - int(bit % 8);
  return uint8_t((row[bit / 8] >> shift) & ((1 << bpp) - 1));
}

// Reads the rows into indices and pixels, top row first.
bool readRows(const std::vector<unsigned char>& b, BmpPicture& bmp) {
  uint32_t w = uint32_t(bmp.width);
  uint32_t h = uint32_t(bmp.height < 0 ? -int64_t(bmp.height) : bmp.height);
  size_t stride = ((size_t(w) * bmp.bitsPerPixel + 31) / 32) * 4;
  if (bmp.dataOffset + stride * h > b.size()) return false;
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t stored = bmp.height > 0 ? h - 1 - y : y;
    const unsigned char* row = b.data() + bmp.dataOffset + stride * stored;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t k = rowIndex(row, x, bmp.bitsPerPixel);
      if (k >= bmp.palette.size()) return false;
      bmp.indices.push_back(k);
      bmp.pixels.push_back(bmp.palette[k]);
    }
  }
  return true;
}
}  // namespace

BmpPicture decodeBmp(const std::vector<unsigned char>& b) {
  BmpPicture bmp;
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return failed(bmp, "no BMP header");
  bmp.fileSize = le(b, 2, 4);
  bmp.dataOffset = le(b, 10, 4);
  uint32_t infoSize = le(b, 14, 4);
  bmp.width = int32_t(le(b, 18, 4));
  bmp.height = int32_t(le(b, 22, 4));
  bmp.bitsPerPixel = uint16_t(le(b, 28, 2));
  if (infoSize < 40 || le(b, 26, 2) != 1) return failed(bmp, "unexpected info header");
  if (le(b, 30, 4) != 0) return failed(bmp, "compressed");
  int bpp = bmp.bitsPerPixel;
  if (bpp != 1 && bpp != 4 && bpp != 8) return failed(bmp, "not a palette BMP");
  uint32_t colours = le(b, 46, 4) ? le(b, 46, 4) : 1u << bpp;
  size_t table = 14 + size_t(infoSize);
  if (colours > (1u << bpp) || table + 4 * colours > b.size())
    return failed(bmp, "bad colour table");
  for (uint32_t i = 0; i < colours; ++i) {
    const unsigned char* e = b.data() + table + 4 * i;
    bmp.palette.push_back(Pixel{e[2], e[1], e[0]});
  }
  if (bmp.width < 0 || !readRows(b, bmp)) return failed(bmp, "bad pixel data");
  return bmp;
}
