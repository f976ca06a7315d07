#include "files/png_read.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <png.h>

#include "files/file_ptr.h"
#include "files/stream_size.h"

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

bool pngSignatureOk(std::FILE* fp) {
  png_byte sig[8];
  return std::fread(sig, 1, sizeof sig, fp) == sizeof sig && png_sig_cmp(sig, 0, sizeof sig) == 0;
}

// Asks libpng for 8-bit RGB rows from every kind of PNG. Alpha, whether a
// channel or a tRNS chunk, is stripped rather than blended: the stored colour
// is what the converter wants. Returns the number of interlace passes.
int pngRequestRgb8(png_structp png, png_infop info) {
  int colorType = png_get_color_type(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  return png_set_interlace_handling(png);
}

// What the header says about the rows to come.
struct PngShape {
  uint32_t w = 0;
  uint32_t h = 0;
  int passes = 1;
};

// No complete PNG holds more raw image data than this many times its size:
// deflate's best ratio is about 1032 to 1, and zlib, chunk and filter bytes
// only lower it.
constexpr uint64_t PNG_MAX_INFLATE_RATIO = 1100;

// Whether the raw image data the header claims could come out of `fileBytes`
// bytes (UINT64_MAX when the stream's size is unknown).
bool pngFitsFile(png_structp png, png_infop info, uint64_t fileBytes) {
  uint64_t rowBits = uint64_t(png_get_image_width(png, info)) * png_get_channels(png, info) *
                     png_get_bit_depth(png, info);
  uint64_t raw = (rowBits + 7) / 8 * png_get_image_height(png, info);
  return raw / PNG_MAX_INFLATE_RATIO <= fileBytes;
}

// Keeps what libpng reads in step with the file. Only IHDR, PLTE, tRNS and
// IDAT shape the pixels; every other chunk is skipped unread, so no chunk's
// claimed length sizes an allocation (a tEXt chunk claiming 2 GB made libpng
// allocate and clear 2 GB before finding the file 141 bytes long).
void pngLimitChunks(png_structp png) {
  png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

// Header phase: everything up to the image data. Plain locals only: a libpng
// error jumps back here. Refuses pictures the image model cannot hold, and
// interlaced ones whose data the file cannot hold: their pixels are needed
// whole from the first pass on, so the claim is checked before they exist.
bool pngReadHeader(png_structp png, png_infop info, std::FILE* fp, uint64_t fileBytes,
                   PngShape* s, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    printInitIoError(log);
    return false;
  }
  pngLimitChunks(png);
  png_init_io(png, fp);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  s->w = png_get_image_width(png, info);
  s->h = png_get_image_height(png, info);
  if (s->w > IMAGE_MAX_SIDE || s->h > IMAGE_MAX_SIDE) png_error(png, "Image too large");
  if (!imageSizeOk(s->w, s->h)) png_error(png, "Image too large for memory");
  s->passes = pngRequestRgb8(png, info);
  if (s->passes > 1 && !pngFitsFile(png, info, fileBytes))
    png_error(png, "Interlaced image larger than its file can hold");
  return true;
}

// Applies the transformations; still the header phase. Checks that a row
// comes out as exactly w packed RGB pixels, so rows can be copied whole.
bool pngStartRows(png_structp png, png_infop info, uint32_t w, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    printInitIoError(log);
    return false;
  }
  png_read_update_info(png, info);
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 3 ||
      png_get_rowbytes(png, info) != size_t(w) * 3)
    png_error(png, "Unexpected row layout after transformations");
  return true;
}

void printReadImageError(MessageLog* log) { logPrintf(log, "[read_png_file] Error during read_image"); }

// Makes room for one more row, doubling up to `h` rows. The pixel array
// follows the rows actually decoded, so a short file claiming a huge picture
// never costs the claimed size. (imageNew's array is a malloc block, which
// imageFree releases with free, so it may grow with realloc.)
bool pngGrowRows(ImageRef im, uint32_t* cap, uint32_t h) {
  if (im->h < *cap) return true;
  uint32_t rows = uint32_t(std::min<uint64_t>(*cap ? uint64_t(*cap) * 2 : 1, h));
  void* grown = std::realloc(im->p, size_t(rows) * im->w * sizeof(Pixel));
  if (!grown) return false;
  im->p = static_cast<Pixel*>(grown);
  *cap = rows;
  return true;
}

// Pixel phase of a non-interlaced picture, into `im` created with no rows;
// im->h counts the rows filled so far. Plain locals only: a libpng error
// jumps back here. False without a message when memory runs out.
bool pngReadRows(png_structp png, png_bytep row, ImageRef im, uint32_t h, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    printReadImageError(log);
    return false;
  }
  uint32_t cap = 0;
  while (im->h < h) {
    if (!pngGrowRows(im, &cap, h)) return false;
    png_read_row(png, row, nullptr);
    std::memcpy(im->p + size_t(im->h) * im->w, row, size_t(im->w) * 3);
    ++im->h;
  }
  return true;
}

// Pixel phase of an interlaced picture, into the whole of `im`. Plain locals
// only: a libpng error jumps back here. A pass only fills its own pixels of a
// row, so each later pass starts from the row as the earlier passes left it.
bool pngReadPasses(png_structp png, png_bytep row, ImageRef im, int passes, MessageLog* log) {
  if (setjmp(png_jmpbuf(png))) {
    printReadImageError(log);
    return false;
  }
  size_t rowBytes = size_t(im->w) * 3;
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < im->h; ++y) {
      Pixel* line = im->p + size_t(y) * im->w;
      if (pass > 0) std::memcpy(row, line, rowBytes);
      png_read_row(png, row, nullptr);
      std::memcpy(line, row, rowBytes);
    }
  }
  return true;
}

}  // namespace

ImageRef imageFromPNG(std::FILE* fp, MessageLog* log) {
  if (!pngSignatureOk(fp)) {
    logPrintf(log, "[read_png_file] File is not recognized as a PNG file");
    return nullptr;
  }
  PngReadGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!guard.png) {
    logPrintf(log, "[read_png_file] png_create_read_struct failed");
    return nullptr;
  }
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) {
    logPrintf(log, "[read_png_file] png_create_info_struct failed");
    return nullptr;
  }
  uint64_t fileBytes = streamBytesLeft(fp);
  PngShape shape;
  if (!pngReadHeader(guard.png, guard.info, fp, fileBytes, &shape, log)) return nullptr;
  bool interlaced = shape.passes > 1;
  ImagePtr im(imageNew(shape.w, interlaced ? shape.h : 0));
  if (!im) return nullptr;
  if (!pngStartRows(guard.png, guard.info, shape.w, log)) return nullptr;
  BytePtr row(static_cast<png_bytep>(std::malloc(png_get_rowbytes(guard.png, guard.info))));
  if (!row) return nullptr;
  bool ok = interlaced ? pngReadPasses(guard.png, row.get(), im.get(), shape.passes, log)
                       : pngReadRows(guard.png, row.get(), im.get(), shape.h, log);
  if (!ok) return nullptr;
  return im.release();
}
