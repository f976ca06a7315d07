#include "files/png_write.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <png.h>

#include "files/out_file.h"
#include "image/message_log.h"

namespace {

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

// Set-up stage. Plain locals only: a libpng error jumps back here.
bool pngWriteInit(png_structp png, std::FILE* f, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    logPrintf(log, "[write_png_file] Error during init_io");
    return false;
  }
  png_init_io(png, f);
  return true;
}

// Header stage: the IHDR of an 8-bit RGB picture of width exp * w and height
// 2 * h. Sizes libpng cannot store are refused through libpng's own error.
bool pngWriteHeader(png_structp png, png_infop info, ImageRef im, int exp, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    logPrintf(log, "[write_png_file] Error during writing header");
    return false;
  }
  uint64_t width = exp > 0 ? uint64_t(exp) * im->w : 0;
  uint64_t height = uint64_t(im->h) * 2;
  if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX) png_error(png, "Preview too large");
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  return true;
}

// One output row: each pixel of picture row y repeated exp times.
void fillPreviewRow(png_bytep row, ImageRef im, uint32_t y, int exp) {
  for (uint32_t x = 0; x < im->w; ++x) {
    Pixel p = imageGetPixel(im, x, y);
    for (int i = 0; i < exp; ++i) {
      *row++ = p.r;
      *row++ = p.g;
      *row++ = p.b;
    }
  }
}

// Rows, still under the header stage's error report. Plain locals only.
bool pngWriteRows(png_structp png, png_bytep row, ImageRef im, int exp, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    logPrintf(log, "[write_png_file] Error during writing header");
    return false;
  }
  for (uint32_t y = 0; y < im->h; ++y) {
    fillPreviewRow(row, im, y, exp);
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
  if (!pngWriteHeader(guard.png, guard.info, im, exp, log)) return false;
  BytePtr row(static_cast<png_bytep>(std::malloc(size_t(exp) * im->w * 3)));
  if (!row) return false;
  if (!pngWriteRows(guard.png, row.get(), im, exp, log)) return false;
  if (!pngWriteEnd(guard.png, log)) return false;
  // Data still buffered in the stream, the close and the rename can fail too.
  if (!outCommit(out)) {
    logPrintf(log, "[write_png_file] Error during end of write");
    return false;
  }
  return true;
}

}  // namespace

bool write_png(const char* fname, ImageRef im, int exp, MessageLog* log, int* error) {
  OutFile out;
  bool ok = writePngFile(out, fname, im, exp, log);
  if (error) *error = ok ? 0 : out.error;
  return ok;
}
