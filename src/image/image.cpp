#include "image/image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool imageSizeOk(uint32_t w, uint32_t h) { return uint64_t(w) * h * 3 <= UINT32_MAX; }

ImageRef imageNew(uint32_t w, uint32_t h) {
  // Refuse sizes whose byte count would wrap: an array smaller than the
  // picture would be written past its end.
  if (!imageSizeOk(w, h)) return nullptr;
  uint64_t bytes = uint64_t(w) * h * 3;
  ImageRef im = static_cast<ImageRef>(std::malloc(sizeof(image)));
  if (!im) return nullptr;
  im->w = w;
  im->h = h;
  // malloc(0) may give null; one spare byte keeps an empty picture valid.
  im->p = static_cast<Pixel*>(std::malloc(bytes ? bytes : 1));
  if (!im->p) {
    std::free(im);
    return nullptr;
  }
  return im;
}

ImageRef imageCopy(ImageRef im) {
  ImageRef c = imageNew(im->w, im->h);
  if (c) std::memcpy(c->p, im->p, size_t(im->w) * im->h * 3);
  return c;
}

void imageFree(ImageRef im) {
  if (!im) return;
  std::free(im->p);
  std::free(im);
}

void imageClear(ImageRef i) { std::memset(i->p, 0, size_t(i->w) * i->h * 3); }

namespace {

bool rowsStart(void* ctx, uint32_t w, uint32_t h) {
  ImageRows* r = static_cast<ImageRows*>(ctx);
  if (!imageSizeOk(w, h)) return false;
  imageFree(r->im);
  r->im = imageNew(w, 0);
  r->h = h;
  r->cap = 0;
  return r->im != nullptr;
}

// Makes room for one more row, doubling up to the announced height.
// (imageNew's array is a malloc block, which imageFree releases with free, so
// it may grow with realloc.)
bool rowsGrow(ImageRows* r) {
  ImageRef im = r->im;
  if (im->h < r->cap) return true;
  if (im->h >= r->h) return false;  // more rows than announced
  uint32_t rows = uint32_t(std::min<uint64_t>(r->cap ? uint64_t(r->cap) * 2 : 1, r->h));
  size_t bytes = size_t(rows) * im->w * sizeof(Pixel);
  void* grown = std::realloc(im->p, bytes ? bytes : 1);
  if (!grown) return false;
  im->p = static_cast<Pixel*>(grown);
  r->cap = rows;
  return true;
}

bool rowsAdd(void* ctx, const Pixel* row) {
  ImageRows* r = static_cast<ImageRows*>(ctx);
  if (!rowsGrow(r)) return false;
  ImageRef im = r->im;
  std::memcpy(im->p + size_t(im->h) * im->w, row, size_t(im->w) * sizeof(Pixel));
  ++im->h;
  return true;
}

}  // namespace

RowSink imageRowSink(ImageRows* rows) { return RowSink{rowsStart, rowsAdd, rows}; }
