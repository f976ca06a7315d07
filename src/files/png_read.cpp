#include "files/png_read.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <png.h>

#include "files/file_ptr.h"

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

void printInitIoError() { std::printf("[read_png_file] Error during init_io"); }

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

// Header phase: everything up to the image data. Plain locals only: a libpng
// error jumps back here. Sets the size and the number of interlace passes.
bool pngReadHeader(png_structp png, png_infop info, std::FILE* fp, uint32_t* w, uint32_t* h,
                   int* passes) {
  if (setjmp(png_jmpbuf(png))) {
    printInitIoError();
    return false;
  }
  // libpng refuses oversized headers itself, before any row state exists.
  png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
  png_init_io(png, fp);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  if (*w > IMAGE_MAX_SIDE || *h > IMAGE_MAX_SIDE) png_error(png, "Image too large");
  *passes = pngRequestRgb8(png, info);
  return true;
}

// Applies the transformations; still the header phase. Checks that a row
// comes out as exactly w packed RGB pixels, so rows can be copied whole.
bool pngStartRows(png_structp png, png_infop info, uint32_t w) {
  if (setjmp(png_jmpbuf(png))) {
    printInitIoError();
    return false;
  }
  png_read_update_info(png, info);
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 3 ||
      png_get_rowbytes(png, info) != size_t(w) * 3)
    png_error(png, "Unexpected row layout after transformations");
  return true;
}

// Pixel phase. Plain locals only: a libpng error jumps back here. An
// interlaced pass only fills its own pixels of a row, so each later pass
// starts from the row as the earlier passes left it.
bool pngReadRows(png_structp png, png_bytep row, ImageRef im, int passes) {
  if (setjmp(png_jmpbuf(png))) {
    std::printf("[read_png_file] Error during read_image");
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

ImageRef imageFromPNG(std::FILE* fp) {
  if (!pngSignatureOk(fp)) {
    std::printf("[read_png_file] File is not recognized as a PNG file");
    return nullptr;
  }
  PngReadGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!guard.png) {
    std::printf("[read_png_file] png_create_read_struct failed");
    return nullptr;
  }
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) {
    std::printf("[read_png_file] png_create_info_struct failed");
    return nullptr;
  }
  uint32_t w = 0, h = 0;
  int passes = 1;
  if (!pngReadHeader(guard.png, guard.info, fp, &w, &h, &passes)) return nullptr;
  ImagePtr im(imageNew(w, h));
  if (!im) return nullptr;
  if (!pngStartRows(guard.png, guard.info, w)) return nullptr;
  BytePtr row(static_cast<png_bytep>(std::malloc(png_get_rowbytes(guard.png, guard.info))));
  if (!row) return nullptr;
  if (!pngReadRows(guard.png, row.get(), im.get(), passes)) return nullptr;
  return im.release();
}
