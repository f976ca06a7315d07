#include "support/shr_reference.h"

#include <cstddef>

std::vector<uint8_t> referenceShrLineIndices(const uint8_t* line, uint8_t scb) {
  bool is640 = scb & 0x80, fill = scb & 0x20;
  std::vector<uint8_t> colour;  // one per hardware pixel
  int prev = 0;
  for (int i = 0; i < 160; ++i) {
    uint8_t v = line[i];
    if (is640) {
      colour.push_back(uint8_t(((v >> 6) & 3) + 8));
      colour.push_back(uint8_t(((v >> 4) & 3) + 12));
      colour.push_back(uint8_t((v >> 2) & 3));
      colour.push_back(uint8_t((v & 3) + 4));
      continue;
    }
    int c0 = v >> 4, c1 = v & 15;
    if (fill) {
      if (c0 == 0)
        c0 = prev;
      else
        prev = c0;
      if (c1 == 0)
        c1 = prev;
      else
        prev = c1;
    }
    colour.push_back(uint8_t(c0));
    colour.push_back(uint8_t(c1));
  }
  std::vector<uint8_t> out(640);
  for (int col = 0; col < 640; ++col)
    out[std::size_t(col)] = colour[std::size_t(is640 ? col : col / 2)];
  return out;
}
