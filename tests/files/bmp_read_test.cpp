// files/bmp_read: RLE streams bounded by what their codes can paint.
#include "files/bmp_read.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "support/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void putLE(Bytes* b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

// The headers of a bottom-up RLE8 picture of w x h with a two-colour table
// (black, white); the codes follow.
Bytes rle8Head(uint32_t w, uint32_t h) {
  Bytes b = {'B', 'M'};
  putLE(&b, 0, 4);  // file size: not relied on
  putLE(&b, 0, 4);
  putLE(&b, 14 + 40 + 8, 4);
  putLE(&b, 40, 4);
  putLE(&b, w, 4);
  putLE(&b, h, 4);
  putLE(&b, 1, 2);
  putLE(&b, 8, 2);
  putLE(&b, 1, 4);  // RLE8
  for (int i = 0; i < 3; ++i) putLE(&b, 0, 4);
  putLE(&b, 2, 4);
  putLE(&b, 0, 4);
  putLE(&b, 0x000000, 4);
  putLE(&b, 0xFFFFFF, 4);
  return b;
}

// A stream of `head`, then `code` over and over until `total` bytes (as a
// FIFO fed without end would give them), counting what the reader took.
struct Repeating {
  Bytes head, code;
  uint64_t total, taken = 0;
};

ssize_t repeatingRead(void* cookie, char* buf, size_t size) {
  Repeating* r = static_cast<Repeating*>(cookie);
  size_t n = size_t(std::min<uint64_t>(size, r->total - r->taken));
  for (size_t i = 0; i < n; ++i, ++r->taken)
    buf[i] =
        char(r->taken < r->head.size() ? r->head[r->taken]
                                       : r->code[(r->taken - r->head.size()) % r->code.size()]);
  return ssize_t(n);
}

struct Counted {
  bool ok;
  uint64_t taken;
  std::string err;
  uint32_t rows = 0;
};

bool nullStart(void*, uint32_t, uint32_t) { return true; }
bool countRow(void* ctx, const Pixel*) {
  ++*static_cast<uint32_t*>(ctx);
  return true;
}

Counted readRepeating(Repeating* source) {
  Counted c{};
  cookie_io_functions_t io{repeatingRead, nullptr, nullptr, nullptr};
  FilePtr f(fopencookie(source, "rb", io));
  EXPECT_TRUE(f);
  if (!f) return c;
  captureStderr();
  c.ok = bmpReadRows(f.get(), ReadLimits(), RowSink{nullStart, countRow, &c.rows});
  c.err = capturedStderr();
  c.taken = source->taken;
  return c;
}

// Codes that neither paint nor move (a zero move, runs past the right edge,
// an absolute run there) after a 16384 x 16384 header: refused after a few
// kilobytes, where counting pairs alone read on for gigabytes (a minute
// through a FIFO).
TEST(BmpRle, EndlessCodesThatPaintNothingAreRefusedEarly) {
  struct Case {
    const char* name;
    bool atRightEdge;  // moved there first, 255 pixels at a time
    Bytes code;
  };
  const Case cases[] = {
      {"zero moves", false, {0x00, 0x02, 0x00, 0x00}},
      {"runs past the right edge", true, {0x05, 0x01}},
      {"absolute runs past the right edge", true, {0x00, 0x04, 1, 1, 1, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bytes head = rle8Head(16384, 16384);
    for (int i = 0; k.atRightEdge && i < 16384 / 255 + 1; ++i) {
      const uint8_t move[] = {0x00, 0x02, 0xFF, 0x00};
      head.insert(head.end(), move, move + 4);
    }
    Repeating source{head, k.code, uint64_t(64) << 20};
    Counted c = readRepeating(&source);
    EXPECT_FALSE(c.ok);
    EXPECT_LT(c.taken, uint64_t(1) << 20);
    EXPECT_EQ(c.err, "BMP: RLE data paints nothing for too long\n");
  }
}

// A real encoder's occasional idle code (one a row) is still read.
TEST(BmpRle, OneIdleCodeARowIsRead) {
  const uint32_t w = 4, h = 3000;
  Bytes b = rle8Head(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    Bytes row = {0x04, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};  // paint, zero move, line end
    b.insert(b.end(), row.begin(), row.end());
  }
  b.push_back(0x00), b.push_back(0x01);
  Repeating source{b, {0x00}, b.size()};
  Counted c = readRepeating(&source);
  EXPECT_TRUE(c.ok) << c.err;
  EXPECT_EQ(c.rows, h);
  EXPECT_EQ(c.err, "");
}

}  // namespace
