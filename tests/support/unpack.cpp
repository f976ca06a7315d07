#include "support/unpack.h"

std::vector<uint8_t> unpackBytes(const uint8_t* p, size_t n, bool* ok) {
  std::vector<uint8_t> out;
  size_t i = 0;
  bool good = true;
  while (i < n) {
    int kind = p[i] >> 6;  // 0 literal, 1 byte run, 2 four-byte run, 3 byte run of 4 x count
    size_t count = (p[i] & 0x3F) + 1u;
    size_t data = kind == 0 ? count : kind == 2 ? 4 : 1;
    ++i;
    if (n - i < data) {  // the unit's data is cut off
      good = false;
      break;
    }
    const uint8_t* d = p + i;
    if (kind == 0) out.insert(out.end(), d, d + count);
    if (kind == 1) out.insert(out.end(), count, d[0]);
    if (kind == 3) out.insert(out.end(), 4 * count, d[0]);
    for (size_t k = 0; kind == 2 && k < count; ++k) out.insert(out.end(), d, d + 4);
    i += data;
  }
  if (ok) *ok = good;
  return out;
}
