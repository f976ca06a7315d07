#include "support/shr_screen_read.h"

#include "support/apf_walk.h"

namespace {

uint16_t wordAt(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The nibble of pixel x in a 160-byte line: even pixels in the high nibble.
int codeAt(const uint8_t* line, int x) { return x % 2 ? line[x / 2] & 15 : line[x / 2] >> 4; }

}  // namespace

bool shrScreenRead(const std::vector<uint8_t>& screen, ShrScreen* out, std::string* err) {
  if (screen.size() != 32768) {
    *err = "screen is " + std::to_string(screen.size()) + " bytes, not 32768";
    return false;
  }
  out->lines.assign(screen.begin(), screen.begin() + 32000);
  for (int y = 0; y < 200; ++y) out->scb[y] = screen[32000 + y];
  out->spareNonzero = 0;
  for (size_t i = 32200; i < 32256; ++i) out->spareNonzero += screen[i] != 0;
  for (int p = 0; p < 16; ++p)
    for (int k = 0; k < 16; ++k) out->palette[p][k] = wordAt(screen, 32256 + 32 * p + 2 * k);
  return true;
}

std::vector<Pixel> shrScreenShow(const ShrScreen& screen) {
  std::vector<Pixel> px;
  for (int y = 0; y < 200; ++y) {
    const uint16_t* pal = screen.palette[screen.scb[y] & 15];
    for (int x = 0; x < 320; ++x) px.push_back(apfColour(pal[codeAt(&screen.lines[160 * y], x)]));
  }
  return px;
}

std::vector<Pixel> shr3200RawShow(const std::vector<uint8_t>& file) {
  std::vector<Pixel> px;
  if (file.size() != 38400) return px;
  for (int y = 0; y < 200; ++y) {
    size_t pal = 32000 + 32 * size_t(y);
    for (int x = 0; x < 320; ++x) {
      int code = codeAt(&file[160 * size_t(y)], x);
      px.push_back(apfColour(wordAt(file, pal + 2 * size_t(15 - code))));
    }
  }
  return px;
}
