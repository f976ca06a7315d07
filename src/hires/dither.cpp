#include "hires/dither.h"

#include <cstddef>
#include <cstdint>

namespace {

struct KernelTap {
  int dx;
  int dy;
  int32_t weight;
};

// Neighbours in the order they are updated. Only pixels later in the scan
// order are touched, so a single pass leaves every pixel decided.
constexpr KernelTap FLOYD_STEINBERG[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
constexpr KernelTap ATKINSON[] = {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1},
                                  {0, 1, 1}, {1, 1, 1}, {0, 2, 1}};

template <size_t N>
void applyKernel(const KernelTap (&taps)[N], int32_t divisor, ImageRef im, uint32_t x, uint32_t y,
                 int32_t dr, int32_t dg, int32_t db) {
  for (const KernelTap& t : taps) {
    imageAddShare(im, x + uint32_t(t.dx), y + uint32_t(t.dy), t.weight, divisor, dr, dg, db);
  }
}

}  // namespace

void diffuseError(DitherType alg, ImageRef im, uint32_t x, uint32_t y, int32_t dr, int32_t dg,
                  int32_t db) {
  if (alg == ATKIN) {
    applyKernel(ATKINSON, 8, im, x, y, dr, dg, db);  // passes on only 6/8 of the error
  } else {
    applyKernel(FLOYD_STEINBERG, 16, im, x, y, dr, dg, db);
  }
}

void ditherImage(DitherType alg, ImageRef im, const Pixel* pal, int n) {
  for (uint32_t y = 0; y < im->h; ++y) ditherRow(alg, im, y, pal, n, nullptr);
}

void ditherRow(DitherType alg, ImageRef im, uint32_t y, const Pixel* pal, int n, uint8_t* idx) {
  if (y >= im->h) return;
  for (uint32_t x = 0; x < im->w; ++x) {
    PixelRef px = imageGetPixelRef(im, x, y);
    Pixel cur = *px;
    int k = paletteNearest(cur, pal, n);
    Pixel chosen = pal[k];
    *px = chosen;
    if (idx) idx[x] = uint8_t(k);
    diffuseError(alg, im, x, y, int32_t(cur.r) - chosen.r, int32_t(cur.g) - chosen.g,
                 int32_t(cur.b) - chosen.b);
  }
}
