#include "files/bmp_write.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "files/out_file.h"

namespace {
// Entry i is the DHGR colour whose 4-bit code is i with its bits reversed.
// Entries 5 and 10 are the same grey; the first match wins, so grey is 5.
constexpr Pixel BMP_PALETTE[16] = {
    {1, 4, 8},        // DHGR code 0
    {148, 12, 125},   // 8
    {99, 77, 0},      // 4
    {249, 86, 29},    // 12
    {51, 111, 0},     // 2
    {126, 126, 126},  // 10 (grey)
    {67, 200, 0},     // 6
    {221, 206, 23},   // 14
    {32, 54, 212},    // 1
    {188, 55, 255},   // 9
    {126, 126, 126},  // 5 (grey)
    {255, 129, 236},  // 13
    {7, 168, 225},    // 3
    {158, 172, 255},  // 11
    {93, 248, 133},   // 7
    {248, 250, 244},  // 15
};
constexpr uint32_t BMP_FILE_HEADER = 14;
constexpr uint32_t BMP_INFO_HEADER = 40;
constexpr uint32_t BMP_DATA_OFFSET = BMP_FILE_HEADER + BMP_INFO_HEADER + 16 * 4;  // 118

void putLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void putLE32(uint8_t* p, uint32_t v) {
  putLE16(p, uint16_t(v));
  putLE16(p + 2, uint16_t(v >> 16));
}

// Bytes of one stored row: two pixels a byte, padded to a multiple of 4.
uint64_t bmpRowBytes(uint32_t w) { return ((uint64_t(w) + 1) / 2 + 3) & ~uint64_t(3); }

// The palette index of p: the first exact match. A colour outside the palette
// cannot come from the DHGR encoder; it takes the nearest entry.
uint8_t bmpIndex(Pixel p) {
  uint8_t best = 0;
  for (uint8_t i = 0; i < 16; ++i)
    if (pixelDist(p, BMP_PALETTE[i]) < pixelDist(p, BMP_PALETTE[best])) best = i;
  return best;
}

// The file header, the info header and the colour table.
void bmpHeader(uint8_t* hdr, uint32_t w, uint32_t h, uint32_t fileSize) {
  std::memset(hdr, 0, BMP_DATA_OFFSET);
  hdr[0] = 'B';  // signature
  hdr[1] = 'M';
  putLE32(hdr + 2, fileSize);          // size of the whole file
  putLE16(hdr + 6, 0);                 // reserved
  putLE16(hdr + 8, 0);                 // reserved
  putLE32(hdr + 10, BMP_DATA_OFFSET);  // offset of the pixel data
  putLE32(hdr + 14, BMP_INFO_HEADER);  // info header size
  putLE32(hdr + 18, w);                // width
  putLE32(hdr + 22, h);                // height, positive: rows bottom-up
  putLE16(hdr + 26, 1);                // planes
  putLE16(hdr + 28, 4);                // bits per pixel
  putLE32(hdr + 30, 0);                // compression: none
  putLE32(hdr + 34, 0);                // image size (may be 0 uncompressed)
  putLE32(hdr + 38, 0);                // horizontal resolution
  putLE32(hdr + 42, 0);                // vertical resolution
  putLE32(hdr + 46, 0);                // colours used: all 16
  putLE32(hdr + 50, 0);                // important colours: all
  for (int i = 0; i < 16; ++i) {       // colour table: blue, green, red, 0
    uint8_t* e = hdr + BMP_FILE_HEADER + BMP_INFO_HEADER + 4 * i;
    e[0] = BMP_PALETTE[i].b;
    e[1] = BMP_PALETTE[i].g;
    e[2] = BMP_PALETTE[i].r;
  }
}

// Picture row y as stored: even x in the high nibble, odd x in the low one,
// zero padding after the pixels.
void bmpRow(ImageRef im, uint32_t y, uint8_t* row, size_t rowBytes) {
  std::memset(row, 0, rowBytes);
  for (uint32_t x = 0; x < im->w; ++x) {
    uint8_t k = bmpIndex(imageGetPixel(im, x, y));
    row[x / 2] |= x % 2 ? k : uint8_t(k << 4);
  }
}

bool writeBmpFile(OutFile& of, const char* fname, ImageRef im, uint8_t* row, uint64_t rowBytes,
                  uint32_t fileSize) {
  if (!outOpen(of, fname)) return false;
  uint8_t hdr[BMP_DATA_OFFSET];
  bmpHeader(hdr, im->w, im->h, fileSize);
  std::fwrite(hdr, 1, sizeof hdr, of.f);
  for (uint32_t r = 0; r < im->h; ++r) {
    bmpRow(im, im->h - 1 - r, row, rowBytes);
    std::fwrite(row, 1, rowBytes, of.f);
  }
  return outCommit(of);
}
}  // namespace

bool write_bmp16(const char* fname, ImageRef im, int* error) {
  if (error) *error = 0;
  uint64_t rowBytes = bmpRowBytes(im->w);
  uint64_t fileSize = BMP_DATA_OFFSET + rowBytes * im->h;
  // The header's sizes are 32-bit, its width and height signed.
  if (fileSize > UINT32_MAX || im->w > INT32_MAX || im->h > INT32_MAX) return false;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
  if (!row) return false;
  OutFile of;
  bool ok = writeBmpFile(of, fname, im, row.get(), rowBytes, uint32_t(fileSize));
  if (!ok && error) *error = of.error;
  return ok;
}

