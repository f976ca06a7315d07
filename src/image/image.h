#ifndef VORLIX_IMAGE_IMAGE_H
#define VORLIX_IMAGE_IMAGE_H
#include <cstdint>

// One colour: three 8-bit channels, packed three bytes per pixel in arrays.
typedef struct pixel {
  uint8_t r, g, b;
} Pixel;
static_assert(sizeof(Pixel) == 3, "pixel rows are copied as 3-byte packed pixels");

typedef Pixel* PixelRef;

// A picture of h rows by w columns, row-major: pixel (x, y) is p[y * w + x].
struct image {
  uint32_t h;
  uint32_t w;
  Pixel* p;
};
typedef image* ImageRef;

// Readers refuse pictures with a side longer than this: beyond it the scaler's
// single-precision footprint steps stop advancing.
constexpr uint32_t IMAGE_MAX_SIDE = 1u << 24;

// Whether the model can hold a w by h picture: its w * h * 3 pixel bytes fit
// in 32 bits. Readers ask before any large allocation.
bool imageSizeOk(uint32_t w, uint32_t h);
// Creates a w by h image with uninitialised pixels. Null when memory runs out or
// when !imageSizeOk(w, h). The caller releases it with imageFree.
ImageRef imageNew(uint32_t w, uint32_t h);
// A new image with the same size and pixel bytes as `im`; null on failure.
ImageRef imageCopy(ImageRef im);
// Releases the pixel array and the record. Null is ignored.
void imageFree(ImageRef im);
// Sets every pixel to black.
void imageClear(ImageRef i);

// Where a reader delivers a picture: its size once, then its rows top to
// bottom, so that a picture need not be held whole.
struct RowSink {
  // Told the picture's size before any row. False refuses it (out of memory).
  bool (*start)(void* ctx, uint32_t w, uint32_t h);
  // Given row y of w pixels, for y = 0 .. h-1 in order. False stops the reading.
  bool (*row)(void* ctx, const Pixel* row);
  void* ctx;
};

// A sink that gathers the rows into a new image. The pixel array grows with
// the rows received, so a short file claiming a huge picture costs only what
// it holds. `im` (null until start) holds the rows so far; its owner frees it.
struct ImageRows {
  ImageRef im = nullptr;
  uint32_t h = 0;    // the height announced at start
  uint32_t cap = 0;  // rows the pixel array has room for
};
RowSink imageRowSink(ImageRows* rows);

// The pixel operations below run for every pixel of every stage, so they are
// defined here where every caller can inline them.

// The pixel at (x, y), or black when x >= w or y >= h.
inline Pixel imageGetPixel(ImageRef i, uint32_t x, uint32_t y) {
  if (x >= i->w || y >= i->h) return Pixel{0, 0, 0};
  return i->p[y * i->w + x];
}

// Stores p at (x, y); positions outside the image are dropped.
inline void imagePutPixel(ImageRef i, uint32_t x, uint32_t y, Pixel p) {
  if (x >= i->w || y >= i->h) return;
  i->p[y * i->w + x] = p;
}

// The pixel at (x, y) in place (the rest of its row follows it), or null outside.
inline PixelRef imageGetPixelRef(ImageRef i, uint32_t x, uint32_t y) {
  if (x >= i->w || y >= i->h) return nullptr;
  return &i->p[y * i->w + x];
}

// Unweighted squared RGB distance, 0..195075.
inline int32_t pixelDist(Pixel p1, Pixel p2) {
  int32_t dr = int32_t(p1.r) - p2.r;
  int32_t dg = int32_t(p1.g) - p2.g;
  int32_t db = int32_t(p1.b) - p2.b;
  return dr * dr + dg * dg + db * db;
}

// v clamped to 0..255.
inline uint8_t clampChannel(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v); }

// p plus the signed deltas, each channel clamped to 0..255.
inline Pixel alterPixel(Pixel p, int32_t dr, int32_t dg, int32_t db) {
  return Pixel{clampChannel(p.r + dr), clampChannel(p.g + dg), clampChannel(p.b + db)};
}

#endif  // VORLIX_IMAGE_IMAGE_H
