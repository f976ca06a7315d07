#include "shr/apf_write.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr int LINES = 200;
constexpr uint32_t MAIN_FIXED = 1329;  // MAIN block up to the packed lines
constexpr uint32_t MULTIPAL_LENGTH = 6415;

void putLE16(std::FILE* f, uint32_t v) {
  std::fputc(int(v & 0xFF), f);
  std::fputc(int((v >> 8) & 0xFF), f);
}

void putLE32(std::FILE* f, uint32_t v) {
  putLE16(f, v & 0xFFFF);
  putLE16(f, v >> 16);
}

void putColorTable(std::FILE* f, const Pixel* pal) {
  uint8_t table[32];
  for (int k = 0; k < 16; ++k) colorWord(pal[k], table + 2 * k);
  std::fwrite(table, 1, sizeof table, f);
}

}  // namespace

void colorWord(Pixel p, uint8_t* out) {
  out[0] = uint8_t((p.g & 0xF0) | (p.b & 0x0F));
  out[1] = uint8_t(p.r & 0x0F);
}

void write_apf(std::FILE* f, const Pixel greyPals[15][16], const Pixel bpal[200][16],
               const uint8_t palnum[200], const obuf packline[200]) {
  uint32_t packed = 0;
  for (int y = 0; y < LINES; ++y) packed += packline[y].len;

  putLE32(f, MAIN_FIXED + packed);
  std::fwrite("\4MAIN", 1, 5, f);
  putLE16(f, 0);    // master mode
  putLE16(f, 320);  // pixels per scan line
  putLE16(f, 16);   // colour tables
  for (int i = 0; i < 15; ++i) putColorTable(f, greyPals[i]);
  // No control byte selects table 15; a plain grey ramp shows sensibly in
  // any viewer that lists the tables.
  Pixel ramp[16];
  for (int k = 0; k < 16; ++k) ramp[k] = Pixel{uint8_t(17 * k), uint8_t(17 * k), uint8_t(17 * k)};
  putColorTable(f, ramp);
  putLE16(f, LINES);
  for (int y = 0; y < LINES; ++y) {
    putLE16(f, packline[y].len);
    std::fputc(palnum[y], f);  // scan-line control byte: the grey palette
    std::fputc(0, f);
  }
  for (int y = 0; y < LINES; ++y) std::fwrite(packline[y].p, 1, packline[y].len, f);

  putLE32(f, MULTIPAL_LENGTH);
  std::fwrite("\10MULTIPAL", 1, 9, f);
  putLE16(f, LINES);
  for (int y = 0; y < LINES; ++y) putColorTable(f, bpal[y]);
}
