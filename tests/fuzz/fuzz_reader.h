#ifndef VORLIX_TESTS_FUZZ_FUZZ_READER_H
#define VORLIX_TESTS_FUZZ_FUZZ_READER_H
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "files/read_limits.h"
#include "image/image.h"

// The limits the fuzz targets read with: the checks work the same at any
// value, and a 64 KB input can describe a legitimately huge flat picture
// (16384 rows of "") that would take longer to scale than a fuzz run allows.
inline ReadLimits fuzzLimits() {
  ReadLimits limits;
  limits.maxPixels = uint64_t(1) << 22;
  return limits;
}

// A sink that holds a reader to its contract: the size once, before any row;
// never more rows than announced; every pixel of a row readable; and, when the
// reader reports success, exactly the rows announced.
struct CheckedRows {
  bool started = false;
  uint32_t w = 0, h = 0, rows = 0;
  uint32_t sum = 0;  // touches every pixel, so a short row shows under ASan
};

inline bool checkedStart(void* ctx, uint32_t w, uint32_t h) {
  CheckedRows* c = static_cast<CheckedRows*>(ctx);
  if (c->started) std::abort();
  *c = CheckedRows{true, w, h, 0, 0};
  return true;
}

inline bool checkedRow(void* ctx, const Pixel* row) {
  CheckedRows* c = static_cast<CheckedRows*>(ctx);
  if (!c->started || c->rows >= c->h) std::abort();
  for (uint32_t x = 0; x < c->w; ++x) c->sum += row[x].r + row[x].g + row[x].b;
  ++c->rows;
  return true;
}

// Hands the fuzz bytes to a streaming reader as an open stream, the way the
// driver hands it a file, and checks what comes out.
template <typename Reader>
void readFromBytes(Reader reader, const uint8_t* data, size_t size, const char* mode) {
  if (size == 0) return;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, mode);
  if (!f) return;
  CheckedRows c;
  bool ok = reader(f, fuzzLimits(), RowSink{checkedStart, checkedRow, &c});
  if (ok && (!c.started || c.rows != c.h)) std::abort();
  std::fclose(f);
}

#endif  // VORLIX_TESTS_FUZZ_FUZZ_READER_H
