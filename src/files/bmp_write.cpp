#include "files/bmp_write.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "files/out_file.h"

namespace {
constexpr int BMP_COLOURS = 16;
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

// Entry i of the colour table is the DHGR colour whose 4-bit code is i with
// its bits reversed (so with twin greys at codes 5 and 10, entry 5 shows code
// 10 and entry 10 code 5).
void bmpColourTable(const Pixel* dhgrColours, Pixel* table) {
  for (int i = 0; i < BMP_COLOURS; ++i) {
    int code = (i & 1) << 3 | (i & 2) << 1 | (i & 4) >> 1 | (i & 8) >> 3;
    table[i] = dhgrColours[code];
  }
}

// The palette index of p: the first exact match, so a grey shared by two
// entries is always the first. A colour outside the palette cannot come from
// the DHGR encoder; it takes the nearest entry.
uint8_t bmpIndex(Pixel p, const Pixel* table) {
  uint8_t best = 0;
  for (uint8_t i = 0; i < BMP_COLOURS; ++i)
    if (pixelDist(p, table[i]) < pixelDist(p, table[best])) best = i;
  return best;
}

// The file header, the info header and the colour table.
void bmpHeader(uint8_t* hdr, uint32_t w, uint32_t h, uint32_t fileSize, const Pixel* table) {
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
  for (int i = 0; i < BMP_COLOURS; ++i) {  // colour table: blue, green, red, 0
    uint8_t* e = hdr + BMP_FILE_HEADER + BMP_INFO_HEADER + 4 * i;
    e[0] = table[i].b;
    e[1] = table[i].g;
    e[2] = table[i].r;
  }
}

// Picture row y as stored: even x in the high nibble, odd x in the low one,
// zero padding after the pixels.
void bmpRow(ImageRef im, uint32_t y, const Pixel* table, uint8_t* row, size_t rowBytes) {
  std::memset(row, 0, rowBytes);
  for (uint32_t x = 0; x < im->w; ++x) {
    uint8_t k = bmpIndex(imageGetPixel(im, x, y), table);
    row[x / 2] |= x % 2 ? k : uint8_t(k << 4);
  }
}

// The whole file through `of`, which keeps the reason of a failure.
bool writeBmpFile(OutFile& of, const char* fname, ImageRef im, const Pixel* table, uint8_t* row,
                  uint64_t rowBytes, uint32_t fileSize) {
  if (!outOpen(of, fname)) return false;
  uint8_t hdr[BMP_DATA_OFFSET];
  bmpHeader(hdr, im->w, im->h, fileSize, table);
  std::fwrite(hdr, 1, sizeof hdr, of.f);
  for (uint32_t r = 0; r < im->h; ++r) {
    bmpRow(im, im->h - 1 - r, table, row, rowBytes);
    std::fwrite(row, 1, rowBytes, of.f);
  }
  return outCommit(of);
}
}  // namespace

bool write_bmp16(const char* fname, ImageRef im, const Pixel* dhgrColours, int* error) {
  if (error) *error = 0;
  uint64_t rowBytes = bmpRowBytes(im->w);
  uint64_t fileSize = BMP_DATA_OFFSET + rowBytes * im->h;
  // The header's sizes are 32-bit, its width and height signed.
  if (fileSize > UINT32_MAX || im->w > INT32_MAX || im->h > INT32_MAX) return false;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
  if (!row) return false;
  Pixel table[BMP_COLOURS];
  bmpColourTable(dhgrColours, table);
  OutFile of;
  bool ok = writeBmpFile(of, fname, im, table, row.get(), rowBytes, uint32_t(fileSize));
  if (!ok && error) *error = of.error;
  return ok;
}

void bmp16Bytes(ImageRef im, const Pixel* dhgrColours, std::vector<uint8_t>* out) {
  uint64_t rowBytes = bmpRowBytes(im->w);
  uint64_t fileSize = BMP_DATA_OFFSET + rowBytes * im->h;
  Pixel table[BMP_COLOURS];
  bmpColourTable(dhgrColours, table);
  out->assign(size_t(fileSize), 0);
  bmpHeader(out->data(), im->w, im->h, uint32_t(fileSize), table);
  for (uint32_t r = 0; r < im->h; ++r)
    bmpRow(im, im->h - 1 - r, table, out->data() + BMP_DATA_OFFSET + r * rowBytes, rowBytes);
}
