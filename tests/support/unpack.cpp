#include "support/unpack.h"

std::vector<uint8_t> unpackBytes(const uint8_t* p, size_t n, bool* ok) {
  std::vector<uint8_t> out;
  size_t i = 0;
  bool good = true;
  while (i < n) {
    uint8_t flag = p[i++];
    size_t count = (flag & 0x3F) + 1;
    size_t data = 0;
    switch (flag >> 6) {
      case 0: data = count; break;
      case 1: data = 1; break;
      case 2: data = 4; break;
      default: data = 1; break;
    }
    if (n - i < data) {
      good = false;
      break;
    }
    const uint8_t* d = p + i;
    switch (flag >> 6) {
      case 0: out.insert(out.end(), d, d + count); break;
      case 1: out.insert(out.end(), count, d[0]); break;
      case 2:
        for (size_t k = 0; k < count; ++k) out.insert(out.end(), d, d + 4);
        break;
      default: out.insert(out.end(), 4 * count, d[0]); break;
    }
    i += data;
  }
  if (ok) *ok = good;
  return out;
}
