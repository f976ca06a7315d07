#include "image/image.h"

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

Pixel imageGetPixel(ImageRef i, uint32_t x, uint32_t y) {
  if (x >= i->w || y >= i->h) return Pixel{0, 0, 0};
  return i->p[y * i->w + x];
}

void imagePutPixel(ImageRef i, uint32_t x, uint32_t y, Pixel p) {
  if (x >= i->w || y >= i->h) return;
  i->p[y * i->w + x] = p;
}

PixelRef imageGetPixelRef(ImageRef i, uint32_t x, uint32_t y) {
  if (x >= i->w || y >= i->h) return nullptr;
  return &i->p[y * i->w + x];
}

int32_t pixelDist(Pixel p1, Pixel p2) {
  int32_t dr = int32_t(p1.r) - p2.r;
  int32_t dg = int32_t(p1.g) - p2.g;
  int32_t db = int32_t(p1.b) - p2.b;
  return dr * dr + dg * dg + db * db;
}

namespace {
uint8_t clampChannel(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v); }
}  // namespace

Pixel alterPixel(Pixel p, int32_t dr, int32_t dg, int32_t db) {
  return Pixel{clampChannel(p.r + dr), clampChannel(p.g + dg), clampChannel(p.b + db)};
}
