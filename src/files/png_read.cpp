#include "files/png_read.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <png.h>

#include "files/file_ptr.h"
#include "image/message_log.h"

namespace {

// Owns libpng's read and info structures.
struct PngReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadGuard() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using BytePtr = std::unique_ptr<png_byte, FreeDeleter>;

void printInitIoError(MessageLog* log) { logPrintf(log, "[read_png_file] Error during init_io"); }
void printReadImageError(MessageLog* log) {
  logPrintf(log, "[read_png_file] Error during read_image");
}

bool pngSignatureOk(std::FILE* fp) {
  png_byte sig[8];
  return std::fread(sig, 1, sizeof sig, fp) == sizeof sig && png_sig_cmp(sig, 0, sizeof sig) == 0;
}

// Asks libpng for 8-bit RGB rows from every kind of PNG. Alpha, whether a
// channel or a tRNS chunk, is stripped rather than blended: the stored colour
// is what the converter wants. Interlaced pictures are read as stored instead
// (see PngRawFormat).
void pngRequestRgb8(png_structp png, png_infop info) {
  int colorType = png_get_color_type(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  png_set_strip_16(png);
  png_set_strip_alpha(png);
}

// How an interlaced picture's rows are kept until every pass is in: as the
// file stores them, at its own bit depth (a 1-bit picture takes an eighth of
// a byte per pixel, not 3), and turned into RGB the way pngRequestRgb8 asks
// libpng to only when a row is put together.
struct PngRawFormat {
  int colorType = 0;
  int bitDepth = 8;
  int channels = 1;      // samples per pixel; 1 for a palette index
  bool indexed = false;  // a palette, or grey of 1, 2 or 4 bits: pixels look up `table`
  // The palette (entries past PLTE stay black, as in libpng), or each low
  // grey level scaled to 0..255 as libpng expands it (1 bit: 0 or 255).
  Pixel table[256]{};
};

// What the header says about the rows to come.
struct PngShape {
  uint32_t w = 0;
  uint32_t h = 0;
  bool interlaced = false;
  PngRawFormat raw;  // interlaced pictures only
};

// Bytes of a stored row of `pixels` pixels.
uint64_t rawRowBytes(uint64_t pixels, const PngRawFormat& f) {
  return (pixels * uint64_t(f.channels * f.bitDepth) + 7) / 8;
}

// Bytes the seven passes of an interlaced picture take, stored as read.
uint64_t interlacedBytes(const PngShape& s) {
  uint64_t bytes = 0;
  for (int i = 0; i < 7; ++i)
    bytes += uint64_t(PNG_PASS_ROWS(s.h, i)) * rawRowBytes(PNG_PASS_COLS(s.w, i), s.raw);
  return bytes;
}

void pngNoteRawFormat(png_structp png, png_infop info, PngRawFormat* f) {
  f->colorType = png_get_color_type(png, info);
  f->bitDepth = png_get_bit_depth(png, info);
  f->channels = png_get_channels(png, info);
  f->indexed = f->colorType == PNG_COLOR_TYPE_PALETTE || f->bitDepth < 8;
  if (f->colorType != PNG_COLOR_TYPE_PALETTE) {
    unsigned top = (1u << (f->bitDepth < 8 ? f->bitDepth : 8)) - 1;
    for (unsigned v = 0; v <= top; ++v) {
      uint8_t grey = uint8_t(v * 255 / top);
      f->table[v] = Pixel{grey, grey, grey};
    }
    return;
  }
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) & PNG_INFO_PLTE) {
    for (int i = 0; i < count && i < 256; ++i)
      f->table[i] = Pixel{entries[i].red, entries[i].green, entries[i].blue};
  }
}

// Keeps what libpng reads in step with the file. Only IHDR, PLTE, tRNS and
// IDAT shape the pixels; every other chunk is skipped unread, so no chunk's
// claimed length sizes an allocation (a tEXt chunk claiming 2 GB made libpng
// allocate and clear 2 GB before finding the file 141 bytes long).
// The colour chunks are the exception when their meaning is wanted; libpng
// bounds an iCCP profile by its chunk allocation limit (8 MB).
void pngLimitChunks(png_structp png, bool colourChunks) {
  png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte colour[] = "iCCP\0sRGB\0gAMA\0cHRM";
  if (colourChunks) png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, colour, 4);
}

// What the colour chunks say, for the conversion to sRGB.
void pngColourMeta(png_structp png, png_infop info, PictureMeta* meta) {
  png_charp name;
  int compression;
  png_bytep profile;
  png_uint_32 length;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && length)
    metaSetIcc(meta, profile, length);
  int intent;
  meta->srgb = png_get_sRGB(png, info, &intent) != 0;
  png_fixed_point gamma;
  if (png_get_gAMA_fixed(png, info, &gamma) && gamma > 0) meta->gamma = uint32_t(gamma);
  double* c = meta->chrm;
  meta->hasChrm =
      png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
}

// Header phase: everything up to the image data. Plain locals only: a libpng
// error jumps back here. Pictures over the area limit are refused before any
// memory for them exists; with the limit, an interlaced picture's passes (3
// bytes a pixel) stay within the buffer budget (4 bytes a pixel).
bool pngReadHeader(png_structp png, png_infop info, std::FILE* fp, const ReadLimits* limits,
                   PngShape* s, MessageLog* log, PictureMeta* meta) {
  if (setjmp(png_jmpbuf(png))) {
    printInitIoError(log);
    return false;
  }
  pngLimitChunks(png, meta != nullptr);
  png_init_io(png, fp);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  s->w = png_get_image_width(png, info);
  s->h = png_get_image_height(png, info);
  if (s->w > IMAGE_MAX_SIDE || s->h > IMAGE_MAX_SIDE) png_error(png, "Image too large");
  if (!readAreaOk(*limits, s->w, s->h)) {
    char msg[128];
    readAreaMessage(msg, sizeof msg, s->w, s->h, *limits);
    png_error(png, msg);  // prints before it jumps
  }
  if (meta) pngColourMeta(png, info, meta);
  s->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (!s->interlaced) {
    pngRequestRgb8(png, info);
    return true;
  }
  pngNoteRawFormat(png, info, &s->raw);
  uint64_t bytes = interlacedBytes(*s);
  if (bytes > readBufferBudget(*limits)) {
    char msg[128];
    readBufferMessage(msg, sizeof msg, bytes, *limits);
    png_error(png, msg);
  }
  return true;
}

// Applies the transformations; still the header phase. Checks that a row
// comes out as exactly w packed RGB pixels, so rows can be copied whole, or
// for an interlaced picture as stored.
bool pngStartRows(png_structp png, png_infop info, const PngShape* s, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    printInitIoError(log);
    return false;
  }
  png_read_update_info(png, info);
  bool rgb8 = png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 3 &&
              png_get_rowbytes(png, info) == size_t(s->w) * 3;
  bool raw = png_get_rowbytes(png, info) == rawRowBytes(s->w, s->raw);
  if (s->interlaced ? !raw : !rgb8) png_error(png, "Unexpected row layout after transformations");
  return true;
}

// Pixel phase of a picture without interlacing: each row goes to the sink as
// soon as it is decoded. Plain locals only: a libpng error jumps back here.
// False without a message when the sink refuses a row.
bool pngDecodeRows(png_structp png, png_bytep row, uint32_t h, const RowSink* sink,
                   MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    printReadImageError(log);
    return false;
  }
  for (uint32_t y = 0; y < h; ++y) {
    png_read_row(png, row, nullptr);
    if (!sink->row(sink->ctx, reinterpret_cast<const Pixel*>(row))) return false;
  }
  return true;
}

// One Adam7 pass: a small picture of every xstep-th pixel of every ystep-th
// row. Its array grows with the rows decoded, so a short file claiming a
// huge picture costs only what it holds.
struct PngPass {
  png_bytep p = nullptr;  // rows as stored in the file
  uint32_t w = 0, h = 0;  // size of the pass
  size_t rowBytes = 0;
  uint32_t rows = 0;  // rows decoded so far
  uint32_t cap = 0;   // rows the array has room for
};

struct PngPasses {
  PngPass pass[7];
  ~PngPasses() {
    for (PngPass& p : pass) std::free(p.p);
  }
};

bool passGrow(PngPass* p) {
  if (p->rows < p->cap) return true;
  uint32_t rows = uint32_t(std::min<uint64_t>(p->cap ? uint64_t(p->cap) * 2 : 1, p->h));
  void* grown = std::realloc(p->p, size_t(rows) * p->rowBytes);
  if (!grown) return readOutOfMemory(uint64_t(rows) * p->rowBytes);
  p->p = static_cast<png_bytep>(grown);
  p->cap = rows;
  return true;
}

// Pixel phase of an interlaced picture: libpng hands out the rows of each
// non-empty pass in turn. Plain locals only: a libpng error jumps back here.
// When memory runs out, says so on standard error and returns false.
bool pngDecodePasses(png_structp png, png_bytep row, PngPasses* passes, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    printReadImageError(log);
    return false;
  }
  for (int i = 0; i < 7; ++i) {
    PngPass* p = &passes->pass[i];
    if (p->w == 0) continue;  // libpng skips empty passes
    while (p->rows < p->h) {
      if (!passGrow(p)) return false;
      png_read_row(png, row, nullptr);
      std::memcpy(p->p + size_t(p->rows) * p->rowBytes, row, p->rowBytes);
      ++p->rows;
    }
  }
  return true;
}

// `n` stored pixels of an indexed row (1, 2, 4 or 8 bits each, first pixel
// in the high bits) looked up in the table.
void indexedRowToRgb(const png_byte* row, uint32_t n, const PngRawFormat& f, Pixel* out) {
  unsigned depth = unsigned(f.bitDepth), mask = (1u << depth) - 1;
  for (uint32_t k = 0; k < n; ++k) {
    size_t bit = size_t(k) * depth;
    out[k] = f.table[(row[bit >> 3] >> (8 - depth - (bit & 7))) & mask];
  }
}

// `n` stored pixels as 8-bit RGB, as libpng's transformations make them:
// palette indices and low grey levels looked up, grey repeated in the three
// channels, 16-bit samples cut to their high byte (strip_16), alpha dropped.
void rawRowToRgb(const png_byte* row, uint32_t n, const PngRawFormat& f, Pixel* out) {
  if (f.indexed) return indexedRowToRgb(row, n, f, out);
  size_t sample = size_t(f.bitDepth / 8);  // the high byte comes first
  size_t step = sample * size_t(f.channels);
  bool colour = f.colorType & PNG_COLOR_MASK_COLOR;
  for (uint32_t k = 0; k < n; ++k, row += step)
    out[k] = colour ? Pixel{row[0], row[sample], row[2 * sample]} : Pixel{row[0], row[0], row[0]};
}

// Picture row y put together from the passes that hold its pixels; `pass`
// has room for a row of the widest pass.
void pngJoinRow(const PngPasses& passes, const PngRawFormat& f, uint32_t y, Pixel* pass,
                Pixel* out) {
  for (int i = 0; i < 7; ++i) {
    const PngPass& p = passes.pass[i];
    if (p.w == 0 || y < PNG_PASS_START_ROW(i) ||
        (y - PNG_PASS_START_ROW(i)) % PNG_PASS_ROW_OFFSET(i))
      continue;
    size_t at = size_t((y - PNG_PASS_START_ROW(i)) / PNG_PASS_ROW_OFFSET(i)) * p.rowBytes;
    rawRowToRgb(p.p + at, p.w, f, pass);
    uint32_t x = PNG_PASS_START_COL(i);
    for (uint32_t k = 0; k < p.w; ++k, x += PNG_PASS_COL_OFFSET(i)) out[x] = pass[k];
  }
}

bool pngReadInterlaced(png_structp png, png_bytep row, const PngShape& s, const RowSink& sink,
                       MessageLog* log) {
  PngPasses passes;
  for (int i = 0; i < 7; ++i) {
    passes.pass[i].w = PNG_PASS_COLS(s.w, i);
    passes.pass[i].h = PNG_PASS_ROWS(s.h, i);
    passes.pass[i].rowBytes = size_t(rawRowBytes(passes.pass[i].w, s.raw));
    if (passes.pass[i].h == 0) passes.pass[i].w = 0;
  }
  if (!pngDecodePasses(png, row, &passes, log)) return false;
  std::unique_ptr<Pixel[]> out(new (std::nothrow) Pixel[size_t(s.w) * 2]);
  if (!out) return readOutOfMemory(size_t(s.w) * 2 * sizeof(Pixel));
  for (uint32_t y = 0; y < s.h; ++y) {
    pngJoinRow(passes, s.raw, y, out.get() + s.w, out.get());
    if (!sink.row(sink.ctx, out.get())) return false;
  }
  return true;
}

}  // namespace

bool pngReadRows(std::FILE* fp, const ReadLimits& limits, const RowSink& sink, MessageLog* log,
                 PictureMeta* meta) {
  if (!pngSignatureOk(fp)) {
    logPrintf(log, "[read_png_file] File is not recognized as a PNG file");
    return false;
  }
  PngReadGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!guard.png) {
    logPrintf(log, "[read_png_file] png_create_read_struct failed");
    return false;
  }
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) {
    logPrintf(log, "[read_png_file] png_create_info_struct failed");
    return false;
  }
  PngShape shape;
  if (!pngReadHeader(guard.png, guard.info, fp, &limits, &shape, log, meta)) return false;
  if (!pngStartRows(guard.png, guard.info, &shape, log)) return false;
  if (!sink.start(sink.ctx, shape.w, shape.h)) return false;
  size_t rowBytes = png_get_rowbytes(guard.png, guard.info);
  BytePtr row(static_cast<png_bytep>(std::malloc(rowBytes)));
  if (!row) return readOutOfMemory(rowBytes);
  if (shape.interlaced) return pngReadInterlaced(guard.png, row.get(), shape, sink, log);
  return pngDecodeRows(guard.png, row.get(), shape.h, &sink, log);
}

ImageRef imageFromPNG(std::FILE* fp, const ReadLimits& limits, MessageLog* log) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = pngReadRows(fp, limits, imageRowSink(&rows), log);
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}

ImageRef imageFromPNG(std::FILE* fp, MessageLog* log) {
  return imageFromPNG(fp, ReadLimits(), log);
}
