#include "files/bmp_read.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/file_ptr.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using BytePtr = std::unique_ptr<uint8_t, FreeDeleter>;
using PixelPtr = std::unique_ptr<Pixel, FreeDeleter>;

// Compression codes of the info header.
constexpr uint32_t BMP_RGB = 0, BMP_RLE8 = 1, BMP_RLE4 = 2, BMP_BITFIELDS = 3,
                   BMP_ALPHABITFIELDS = 6;

bool bmpFail(const char* what) {
  std::fprintf(stderr, "BMP: %s\n", what);
  return false;
}

uint32_t getLE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

// The stream and how far into it the reader is.
struct BmpIn {
  std::FILE* f;
  uint64_t at;
};

bool bmpRead(BmpIn* in, void* buf, size_t n) {
  size_t got = std::fread(buf, 1, n, in->f);
  in->at += got;
  return got == n;
}

// One colour channel of a bit-field pixel: where it sits and its range.
struct BmpMask {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
};

BmpMask bmpMaskOf(uint32_t mask) {
  BmpMask m;
  m.mask = mask;
  if (!mask) return m;
  while (!((mask >> m.shift) & 1)) ++m.shift;
  m.max = mask >> m.shift;
  return m;
}

uint8_t bmpChannel(const BmpMask& m, uint32_t v) {
  if (!m.max) return 0;
  return uint8_t(uint64_t((v & m.mask) >> m.shift) * 255 / m.max);
}

struct BmpHeader {
  uint32_t dataOffset = 0;
  uint32_t w = 0, h = 0;
  bool topDown = false;
  int bpp = 0;
  uint32_t compression = BMP_RGB;
  BmpMask masks[3];
  uint32_t colours = 0;  // entries of the colour table
  Pixel table[256];
  size_t stride = 0;  // bytes per stored row (uncompressed)
};

// The info header's fields, from a core (12-byte) or a Windows (16 to 124
// byte) header.
bool bmpInfo(BmpIn* in, BmpHeader* hd, uint32_t* tableEntryBytes, uint32_t* clrUsed) {
  uint8_t b[124];
  if (!bmpRead(in, b, 4)) return bmpFail("file ends in the header");
  uint32_t size = getLE(b, 4);
  if (size != 12 && (size < 16 || size > 124)) return bmpFail("unknown header kind");
  if (!bmpRead(in, b + 4, size - 4)) return bmpFail("file ends in the header");
  std::memset(b + size, 0, sizeof b - size);
  int64_t w, h;
  if (size == 12) {
    w = getLE(b + 4, 2);
    h = getLE(b + 6, 2);
    hd->bpp = int(getLE(b + 10, 2));
    *tableEntryBytes = 3;
  } else {
    w = int32_t(getLE(b + 4, 4));
    h = int32_t(getLE(b + 8, 4));
    hd->bpp = int(getLE(b + 14, 2));
    hd->compression = getLE(b + 16, 4);
    *clrUsed = getLE(b + 32, 4);
    *tableEntryBytes = 4;
  }
  hd->topDown = h < 0;
  if (h < 0) h = -h;
  if (w <= 0 || h <= 0) return bmpFail("picture has no pixels");
  if (w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE) return bmpFail("picture too large");
  hd->w = uint32_t(w);
  hd->h = uint32_t(h);
  uint32_t masks[3] = {getLE(b + 40, 4), getLE(b + 44, 4), getLE(b + 48, 4)};
  bool fieldsFollow =
      (hd->compression == BMP_BITFIELDS || hd->compression == BMP_ALPHABITFIELDS) && size < 52;
  if (fieldsFollow) {
    uint8_t m[16];
    size_t n = hd->compression == BMP_ALPHABITFIELDS ? 16 : 12;
    if (!bmpRead(in, m, n)) return bmpFail("file ends in the header");
    for (int i = 0; i < 3; ++i) masks[i] = getLE(m + 4 * i, 4);
  }
  bool fields = hd->compression == BMP_BITFIELDS || hd->compression == BMP_ALPHABITFIELDS;
  if (!fields && hd->bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (!fields && hd->bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  for (int i = 0; i < 3; ++i) hd->masks[i] = bmpMaskOf(masks[i]);
  return true;
}

bool bmpKindOk(const BmpHeader& hd) {
  switch (hd.compression) {
    case BMP_RGB:
      return hd.bpp == 1 || hd.bpp == 4 || hd.bpp == 8 || hd.bpp == 16 || hd.bpp == 24 ||
             hd.bpp == 32;
    case BMP_RLE8:
      return hd.bpp == 8 && !hd.topDown;
    case BMP_RLE4:
      return hd.bpp == 4 && !hd.topDown;
    case BMP_BITFIELDS:
    case BMP_ALPHABITFIELDS:
      return hd.bpp == 16 || hd.bpp == 32;
    default:
      return false;
  }
}

bool bmpTable(BmpIn* in, BmpHeader* hd, uint32_t entryBytes, uint32_t clrUsed) {
  if (hd->bpp > 8) return true;
  uint32_t count = clrUsed ? clrUsed : 1u << hd->bpp;
  if (count > 256) return bmpFail("colour table of more than 256 entries");
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[4];
    if (!bmpRead(in, e, entryBytes)) return bmpFail("file ends in the colour table");
    hd->table[i] = Pixel{e[2], e[1], e[0]};
  }
  hd->colours = count;
  return true;
}

// Everything before the pixel data; stops where it starts.
bool bmpHeader(BmpIn* in, const ReadLimits& limits, BmpHeader* hd) {
  uint8_t fh[14];
  if (!bmpRead(in, fh, sizeof fh) || fh[0] != 'B' || fh[1] != 'M')
    return bmpFail("file is not recognized as a BMP file");
  hd->dataOffset = getLE(fh + 10, 4);
  uint32_t entryBytes = 4, clrUsed = 0;
  if (!bmpInfo(in, hd, &entryBytes, &clrUsed)) return false;
  if (!bmpKindOk(*hd)) return bmpFail("unsupported bit depth or compression");
  if (!readAreaOk(limits, hd->w, hd->h)) {
    char msg[128];
    readAreaMessage(msg, sizeof msg, hd->w, hd->h, limits);
    return bmpFail(msg);
  }
  if (!bmpTable(in, hd, entryBytes, clrUsed)) return false;
  if (in->at > hd->dataOffset) return bmpFail("pixel data starts inside the header");
  for (uint8_t skip[256]; in->at < hd->dataOffset;) {
    size_t n = size_t(std::min<uint64_t>(sizeof skip, hd->dataOffset - in->at));
    if (!bmpRead(in, skip, n)) return bmpFail("file ends before the pixel data");
  }
  hd->stride = size_t((uint64_t(hd->w) * hd->bpp + 31) / 32 * 4);
  return true;
}

bool bmpIndexed(const BmpHeader& hd, uint32_t i, Pixel* out) {
  if (i >= hd.colours) return bmpFail("pixel uses a colour beyond the table");
  *out = hd.table[i];
  return true;
}

// One stored row (uncompressed) as w Pixels.
bool bmpConvertRow(const BmpHeader& hd, const uint8_t* raw, Pixel* out) {
  for (uint32_t x = 0; x < hd.w; ++x) {
    if (hd.bpp <= 8) {
      uint32_t bit = x * uint32_t(hd.bpp);
      uint32_t i = (raw[bit / 8] >> (8 - hd.bpp - bit % 8)) & ((1u << hd.bpp) - 1);
      if (!bmpIndexed(hd, i, &out[x])) return false;
    } else if (hd.bpp == 24) {
      out[x] = Pixel{raw[3 * x + 2], raw[3 * x + 1], raw[3 * x]};
    } else {
      uint32_t v = getLE(raw + size_t(x) * (hd.bpp / 8), hd.bpp / 8);
      out[x] =
          Pixel{bmpChannel(hd.masks[0], v), bmpChannel(hd.masks[1], v), bmpChannel(hd.masks[2], v)};
    }
  }
  return true;
}

// Rows kept in file order (bottom row first), growing with those read, so a
// short file claiming a huge picture costs only what it holds.
struct BmpRows {
  uint8_t* p = nullptr;
  size_t rowBytes = 0;
  uint32_t rows = 0, cap = 0, h = 0;
  ~BmpRows() { std::free(p); }
};

// Makes rows 0..n-1 exist, new ones cleared (colour 0 in an RLE picture).
bool bmpRowsReach(BmpRows* r, uint32_t n) {
  if (n <= r->rows) return true;
  if (n > r->cap) {
    uint32_t cap = uint32_t(std::min<uint64_t>(std::max<uint64_t>(uint64_t(r->cap) * 2, n), r->h));
    void* grown = std::realloc(r->p, size_t(cap) * r->rowBytes);
    if (!grown) return false;
    r->p = static_cast<uint8_t*>(grown);
    r->cap = cap;
  }
  std::memset(r->p + size_t(r->rows) * r->rowBytes, 0, size_t(n - r->rows) * r->rowBytes);
  r->rows = n;
  return true;
}

bool bmpBudgetOk(uint64_t bytes, const ReadLimits& limits) {
  if (bytes <= readBufferBudget(limits)) return true;
  char msg[128];
  readBufferMessage(msg, sizeof msg, bytes, limits);
  return bmpFail(msg);
}

// Sends gathered rows top first; rows the file never reached are colour 0.
bool bmpSendGathered(const BmpHeader& hd, const BmpRows& rows, bool indexed, const RowSink& sink) {
  PixelPtr out(static_cast<Pixel*>(std::malloc(size_t(hd.w) * sizeof(Pixel))));
  if (!out) return false;
  for (uint32_t y = 0; y < hd.h; ++y) {
    uint32_t r = hd.h - 1 - y;
    const uint8_t* raw = r < rows.rows ? rows.p + size_t(r) * rows.rowBytes : nullptr;
    for (uint32_t x = 0; indexed && x < hd.w; ++x)
      if (!bmpIndexed(hd, raw ? raw[x] : 0, &out.get()[x])) return false;
    if (!indexed && !bmpConvertRow(hd, raw, out.get())) return false;
    if (!sink.row(sink.ctx, out.get())) return false;
  }
  return true;
}

bool bmpReadPlain(BmpIn* in, const BmpHeader& hd, const ReadLimits& limits, const RowSink& sink) {
  if (hd.topDown) {
    BytePtr raw(static_cast<uint8_t*>(std::malloc(hd.stride)));
    PixelPtr out(static_cast<Pixel*>(std::malloc(size_t(hd.w) * sizeof(Pixel))));
    if (!raw || !out) return false;
    for (uint32_t y = 0; y < hd.h; ++y) {
      if (!bmpRead(in, raw.get(), hd.stride)) return bmpFail("file ends in the pixel data");
      if (!bmpConvertRow(hd, raw.get(), out.get())) return false;
      if (!sink.row(sink.ctx, out.get())) return false;
    }
    return true;
  }
  if (!bmpBudgetOk(uint64_t(hd.stride) * hd.h, limits)) return false;
  BmpRows rows;
  rows.rowBytes = hd.stride;
  rows.h = hd.h;
  for (uint32_t y = 0; y < hd.h; ++y) {
    if (!bmpRowsReach(&rows, y + 1)) return false;
    if (!bmpRead(in, rows.p + size_t(y) * hd.stride, hd.stride))
      return bmpFail("file ends in the pixel data");
  }
  return bmpSendGathered(hd, rows, false, sink);
}

// Where an RLE decoder stands.
struct RleState {
  uint32_t x = 0, y = 0;
  BmpRows rows;
};

bool rlePut(const BmpHeader& hd, RleState* s, uint8_t index) {
  if (s->x >= hd.w || s->y >= hd.h) return true;  // past the edge: dropped
  if (!bmpRowsReach(&s->rows, s->y + 1)) return false;
  s->rows.p[size_t(s->y) * s->rows.rowBytes + s->x++] = index;
  return true;
}

// An absolute run: n pixels stored as they are, padded to a 16-bit boundary.
bool rleAbsolute(BmpIn* in, const BmpHeader& hd, RleState* s, uint32_t n) {
  uint8_t buf[256];
  size_t bytes = hd.bpp == 8 ? n : (n + 1) / 2;
  bytes += bytes & 1;
  if (!bmpRead(in, buf, bytes)) return bmpFail("file ends in the pixel data");
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t v = hd.bpp == 8 ? buf[i] : uint8_t(i & 1 ? buf[i / 2] & 15 : buf[i / 2] >> 4);
    if (!rlePut(hd, s, v)) return false;
  }
  return true;
}

bool rleRun(const BmpHeader& hd, RleState* s, uint32_t n, uint8_t v) {
  for (uint32_t i = 0; i < n && s->x < hd.w; ++i)
    if (!rlePut(hd, s, hd.bpp == 8 ? v : uint8_t(i & 1 ? v & 15 : v >> 4))) return false;
  return true;
}

// Whether a code that started at (x, y) painted a pixel or moved forward
// within the picture. Codes only ever move right and down, so the codes that
// do are bounded by the picture's size.
bool rleMoved(const BmpHeader& hd, const RleState& s, uint32_t x, uint32_t y, uint32_t painted) {
  return painted != 0 || s.y != y || (s.x != x && x < hd.w);
}

// RLE8 / RLE4 into one index byte per pixel. Each pair of bytes either paints
// or moves forward; a code that does neither (a zero move, a run past the
// right edge) is allowed once a row and a few more, so an endless stream of
// them is refused after a few kilobytes instead of a count of pairs that
// only a full picture could need.
bool bmpReadRle(BmpIn* in, const BmpHeader& hd, const ReadLimits& limits, const RowSink& sink) {
  if (!bmpBudgetOk(uint64_t(hd.w) * hd.h, limits)) return false;
  RleState s;
  s.rows.rowBytes = hd.w;
  s.rows.h = hd.h;
  uint64_t idle = 0, maxIdle = uint64_t(hd.h) + 1024;
  for (bool done = false; !done && s.y < hd.h;) {
    uint8_t p[2];
    if (!bmpRead(in, p, 2)) return bmpFail("file ends in the pixel data");
    uint32_t x = s.x, y = s.y, painted = 0;
    bool ok = true;
    if (p[0]) {
      painted = s.x < hd.w ? p[0] : 0;
      ok = rleRun(hd, &s, p[0], p[1]);
    } else if (p[1] == 0) {
      s.x = 0, ++s.y;
    } else if (p[1] == 1) {
      done = true;
    } else if (p[1] == 2) {
      uint8_t d[2];
      if (!bmpRead(in, d, 2)) return bmpFail("file ends in the pixel data");
      // Held at the right edge, so no run of moves wraps back into the picture.
      s.x = uint32_t(std::min<uint64_t>(uint64_t(s.x) + d[0], hd.w)), s.y += d[1];
    } else {
      painted = s.x < hd.w ? p[1] : 0;
      ok = rleAbsolute(in, hd, &s, p[1]);
    }
    if (!ok) return false;
    if (!done && !rleMoved(hd, s, x, y, painted) && ++idle > maxIdle)
      return bmpFail("RLE data paints nothing for too long");
  }
  return bmpSendGathered(hd, s.rows, true, sink);
}

}  // namespace

bool bmpReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink) {
  BmpIn in{f, 0};
  BmpHeader hd;
  if (!bmpHeader(&in, limits, &hd)) return false;
  if (!sink.start(sink.ctx, hd.w, hd.h)) return false;
  if (hd.compression == BMP_RLE8 || hd.compression == BMP_RLE4)
    return bmpReadRle(&in, hd, limits, sink);
  return bmpReadPlain(&in, hd, limits, sink);
}

ImageRef imageFromBMP(std::FILE* f, const ReadLimits& limits) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = bmpReadRows(f, limits, imageRowSink(&rows));
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}
