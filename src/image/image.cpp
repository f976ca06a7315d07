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
