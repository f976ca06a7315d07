#include "files/png_write.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include <png.h>

#include "files/out_file.h"
#include "image/message_log.h"

namespace {

// Pictures of at most this many colours are written with a palette.
constexpr int PALETTE_MAX = 16;

// Compression, chosen by measuring the instructions spent and the file sizes
// on the bundled pictures' previews. No row filter: the repeats of a preview
// (each row twice, each pixel `exp` times) are long deflate matches as they
// are; on a 4-bit DHGR preview the Up filter made writing about 40% dearer
// and the file 20% larger. Level 2 cost no more than level 1 and gave files
// 5-17% smaller; level 3 cost a quarter more for 6% smaller files, level 6
// three times as much. libpng's defaults (all five filters tried on every
// row, level 6) took 94 M instructions for an RGB DHGR preview, where the
// indexed one now takes 6 M, and 150 M for an RGB super hi-res one, now 25 M.
// zlib clears its whole hash table each time its 32 KB window slides: a
// table of 2^12 entries (memory level 5) instead of 2^16 made an RGB super
// hi-res preview 14% cheaper to deflate for a file 0.5% larger; smaller
// tables cost more in searching than they save. libdeflate at its level 1
// took 16 M instructions for that preview's data where zlib here takes 23 M,
// which does not pay for writing the PNG chunks around it ourselves.
constexpr int INDEXED_LEVEL = 2;
constexpr int RGB_LEVEL = 2;
constexpr int DEFLATE_MEM_LEVEL = 5;

// Owns libpng's write and info structures.
struct PngWriteGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriteGuard() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// Removes the temporary file unless it was committed.
struct OutGuard {
  OutFile& of;
  ~OutGuard() { outAbandon(of); }
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using BytePtr = std::unique_ptr<png_byte, FreeDeleter>;

// The colours of a picture in order of first appearance, the bits per pixel
// that index them, and a hint per hash of a colour to the index it last had.
struct PreviewPalette {
  png_color colour[PALETTE_MAX];
  uint32_t key[PALETTE_MAX];
  int n;
  int depth;
  uint8_t hint[256];
};

uint32_t colourKey(Pixel p) { return uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b; }

// The index of `key`, added to the palette when new; -1 when it is new and
// the palette is full.
int paletteIndex(PreviewPalette* pal, uint32_t key) {
  uint8_t& hint = pal->hint[(key * 0x9E3779B1u) >> 24];
  if (hint < pal->n && pal->key[hint] == key) return hint;
  int i = 0;
  while (i < pal->n && pal->key[i] != key) ++i;
  if (i == PALETTE_MAX) return -1;
  if (i == pal->n) {
    pal->key[i] = key;
    pal->colour[i] = png_color{png_byte(key >> 16), png_byte(key >> 8), png_byte(key)};
    ++pal->n;
  }
  hint = uint8_t(i);
  return i;
}

// Gathers the colours of `im`, storing each pixel's index in `index` (one
// byte per pixel); false as soon as there are more than the palette holds.
bool gatherPalette(ImageRef im, PreviewPalette* pal, uint8_t* index) {
  pal->n = 0;
  for (uint8_t& h : pal->hint) h = PALETTE_MAX;
  size_t count = size_t(im->w) * im->h;
  for (size_t i = 0; i < count; ++i) {
    int k = paletteIndex(pal, colourKey(im->p[i]));
    if (k < 0) return false;
    index[i] = uint8_t(k);
  }
  pal->depth = pal->n <= 2 ? 1 : pal->n <= 4 ? 2 : 4;
  return true;
}

// The preview's width and height, which may exceed what PNG can store.
struct PreviewSize {
  uint64_t width;
  uint64_t height;
};

PreviewSize previewSize(uint32_t w, uint32_t h, int exp) {
  return PreviewSize{exp > 0 ? uint64_t(exp) * w : 0, uint64_t(h) * 2};
}

bool sizeFits(PreviewSize s) {
  return s.width > 0 && s.height > 0 && s.width <= PNG_UINT_31_MAX && s.height <= PNG_UINT_31_MAX;
}

// Bytes of one output row.
size_t rowBytes(PreviewSize s, const PreviewPalette* pal) {
  return pal ? size_t((s.width * uint64_t(pal->depth) + 7) / 8) : size_t(s.width * 3);
}

// Set-up stage. Plain locals only: a libpng error jumps back here.
bool pngWriteInit(png_structp png, std::FILE* f, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    logPrintf(log, "[write_png_file] Error during init_io");
    return false;
  }
  png_init_io(png, f);
  return true;
}

// Header stage: the IHDR (and PLTE when `pal` is given) of the preview. Sizes
// libpng cannot store are refused through libpng's own error. Plain locals
// only.
bool pngWriteHeader(png_structp png, png_infop info, PreviewSize size, const PreviewPalette* pal,
                    MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    logPrintf(log, "[write_png_file] Error during writing header");
    return false;
  }
  if (size.width > PNG_UINT_31_MAX || size.height > PNG_UINT_31_MAX)
    png_error(png, "Preview too large");
  png_set_IHDR(png, info, png_uint_32(size.width), png_uint_32(size.height), pal ? pal->depth : 8,
               pal ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (pal) {
    png_set_PLTE(png, info, pal->colour, pal->n);
#ifdef PNG_CHECK_FOR_INVALID_INDEX_SUPPORTED
    png_set_check_for_invalid_index(png, 0);  // every index comes from the palette
#endif
  }
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, pal ? INDEXED_LEVEL : RGB_LEVEL);
  png_set_compression_mem_level(png, DEFLATE_MEM_LEVEL);
  png_write_info(png, info);
  return true;
}

// One RGB output row: each of the w pixels of a picture row repeated exp times.
void fillPreviewRow(png_bytep row, const Pixel* src, uint32_t w, int exp) {
  for (uint32_t x = 0; x < w; ++x) {
    Pixel p = src[x];
    for (int i = 0; i < exp; ++i) {
      *row++ = p.r;
      *row++ = p.g;
      *row++ = p.b;
    }
  }
}

// Packs bit fields into bytes, the first field in the high bits.
struct BitPacker {
  png_bytep out;
  uint32_t acc;  // pending bits in its low `bits` bits
  int bits;
};

// Appends the low `count` (at most 24) bits of v.
inline void putBits(BitPacker& b, uint32_t v, int count) {
  b.acc = b.acc << count | v;
  for (b.bits += count; b.bits >= 8;) {
    b.bits -= 8;
    *b.out++ = png_byte(b.acc >> b.bits);
  }
}

// One indexed output row from the `w` indices of a picture row, each
// repeated exp times. A pixel's repeats go in as one field when they fit.
void fillIndexedRow(png_bytep row, const uint8_t* index, uint32_t w, int exp, int depth) {
  const int run = exp * depth;
  uint32_t runOf[PALETTE_MAX] = {};
  for (uint32_t i = 0; i < PALETTE_MAX && run <= 24; ++i)
    for (int k = 0; k < exp; ++k) runOf[i] = runOf[i] << depth | i;
  BitPacker b{row, 0, 0};
  for (uint32_t x = 0; x < w; ++x) {
    if (run <= 24) {
      putBits(b, runOf[index[x]], run);
    } else {
      for (int k = 0; k < exp; ++k) putBits(b, index[x], depth);
    }
  }
  if (b.bits > 0) *b.out = png_byte(b.acc << (8 - b.bits));
}

// Rows, still under the header stage's error report. Plain locals only.
bool pngWriteRows(png_structp png, png_bytep row, ImageRef im, int exp, const uint8_t* index,
                  int depth, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    logPrintf(log, "[write_png_file] Error during writing header");
    return false;
  }
  for (uint32_t y = 0; y < im->h; ++y) {
    if (index)
      fillIndexedRow(row, index + size_t(y) * im->w, im->w, exp, depth);
    else
      fillPreviewRow(row, imageGetPixelRef(im, 0, y), im->w, exp);
    png_write_row(png, row);
    png_write_row(png, row);
  }
  return true;
}

// End stage. Plain locals only: a libpng error jumps back here.
bool pngWriteEnd(png_structp png, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    logPrintf(log, "[write_png_file] Error during end of write");
    return false;
  }
  png_write_end(png, nullptr);
  return true;
}

// The whole preview through `out`, which keeps the reason of a failure.
bool writePngFile(OutFile& out, const char* fname, ImageRef im, int exp, MessageLog* log) {
  if (!outOpen(out, fname)) {
    logPrintf(log, "[write_png_file] File %s could not be opened for writing", fname);
    return false;
  }
  OutGuard outGuard{out};
  PngWriteGuard guard;
  guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!guard.png) {
    logPrintf(log, "[write_png_file] png_create_write_struct failed");
    return false;
  }
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) {
    logPrintf(log, "[write_png_file] png_create_info_struct failed");
    return false;
  }
  if (!pngWriteInit(guard.png, out.f, log)) return false;
  // Sizes PNG cannot hold are left to the header stage's report; their
  // pixels are never read.
  PreviewSize size = previewSize(im->w, im->h, exp);
  PreviewPalette palette{};
  BytePtr index;
  if (sizeFits(size)) index.reset(static_cast<png_bytep>(std::malloc(size_t(im->w) * im->h)));
  if (index && !gatherPalette(im, &palette, index.get())) index.reset();
  const PreviewPalette* pal = index ? &palette : nullptr;
  if (!pngWriteHeader(guard.png, guard.info, size, pal, log)) return false;
  BytePtr row(static_cast<png_bytep>(std::malloc(rowBytes(size, pal))));
  if (!row) return false;
  if (!pngWriteRows(guard.png, row.get(), im, exp, index.get(), palette.depth, log)) return false;
  if (!pngWriteEnd(guard.png, log)) return false;
  // Data still buffered in the stream, the close and the rename can fail too.
  if (!outCommit(out)) {
    logPrintf(log, "[write_png_file] Error during end of write");
    return false;
  }
  return true;
}

// One picture row of a stream, written twice. Plain locals only.
bool pngWriteRowTwice(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  png_write_row(png, row);
  return true;
}

}  // namespace

struct PngRowStream {
  MemOut mem;
  PngWriteGuard guard;
  BytePtr row;
  MessageLog quiet;  // the stages' messages: a failed stream is not used
  uint32_t w = 0, h = 0, added = 0;
  int exp = 0;
  bool ok = false;
  PreviewPalette colours{};  // the first 16 colours seen
  bool manyColours = false;
};

void PngRowStreamFree::operator()(PngRowStream* s) const { delete s; }

PngRowStreamPtr pngRowStreamStart(uint32_t w, uint32_t h, int exp) {
  PreviewSize size = previewSize(w, h, exp);
  if (!sizeFits(size)) return nullptr;
  PngRowStreamPtr s(new (std::nothrow) PngRowStream);
  if (!s) return nullptr;
  s->quiet.live = false;
  s->w = w;
  s->h = h;
  s->exp = exp;
  for (uint8_t& hint : s->colours.hint) hint = PALETTE_MAX;
  s->row.reset(static_cast<png_bytep>(std::malloc(rowBytes(size, nullptr))));
  if (!s->row || !memOpen(s->mem)) return nullptr;
  PngWriteGuard& g = s->guard;
  g.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!g.png) return nullptr;
  g.info = png_create_info_struct(g.png);
  if (!g.info) return nullptr;
  s->ok = pngWriteInit(g.png, s->mem.f, &s->quiet) &&
          pngWriteHeader(g.png, g.info, size, nullptr, &s->quiet);
  return s->ok ? std::move(s) : nullptr;
}

void pngRowStreamAdd(PngRowStream* s, const Pixel* row) {
  if (!s->ok || s->added == s->h) return;
  for (uint32_t x = 0; x < s->w && !s->manyColours; ++x)
    s->manyColours = paletteIndex(&s->colours, colourKey(row[x])) < 0;
  fillPreviewRow(s->row.get(), row, s->w, s->exp);
  s->ok = pngWriteRowTwice(s->guard.png, s->row.get());
  ++s->added;
}

bool pngRowStreamFinish(PngRowStream* s) {
  if (!s->ok || s->added != s->h || !s->manyColours) return false;
  s->ok = pngWriteEnd(s->guard.png, &s->quiet) && memClose(s->mem);
  return s->ok;
}

bool pngRowStreamWrite(PngRowStream* s, const char* fname, MessageLog* log, int* error) {
  OutFile out;
  bool ok = false;
  if (!outOpen(out, fname)) {
    logPrintf(log, "[write_png_file] File %s could not be opened for writing", fname);
  } else if (std::fwrite(s->mem.bytes, 1, s->mem.len, out.f) != s->mem.len) {
    logPrintf(log, "[write_png_file] Error during writing header");  // as a failed row write
    outAbandon(out);
  } else if (!outCommit(out)) {
    logPrintf(log, "[write_png_file] Error during end of write");
  } else {
    ok = true;
  }
  if (error) *error = ok ? 0 : out.error;
  return ok;
}

bool write_png(const char* fname, ImageRef im, int exp, MessageLog* log, int* error) {
  OutFile out;
  bool ok = writePngFile(out, fname, im, exp, log);
  if (error) *error = ok ? 0 : out.error;
  return ok;
}
