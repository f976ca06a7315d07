#include "image/scale.h"

#include <cmath>
#include <cstdio>

// Every named quantity is stored in single precision; expressions are worked
// out in double before the store, so every build gives the same bytes.
namespace {

struct ScaleRun {
  ImageRef src;
  float srcw, srch;
  float xfactor;      // source columns per destination column
  float scalefactor;  // source rows per destination row
};

// Weight of the cell starting at `i` (next whole edge `ni`) inside a footprint
// that ends at `n`. Positions within 0.00001 above a whole number count as it.
double cellWeight(float i, float ni, float n) {
  if (double(i) - std::trunc(double(i)) > 0.00001) return double(std::fmin(ni, n)) - i;
  if (double(i) + 1 >= n) return double(n) - i;
  return 1;
}

uint8_t channelOf(float sum) {
  double v = sum;
  if (v < 0) v = 0;
  if (v >= 256) v = 255;
  int c = int(v + 0.1);
  return uint8_t(c > 255 ? 255 : c);  // 255.9 and up would round to 256
}

// The average colour of the footprint [x, nx) x [y, ny). Cells outside the
// source read as black and add nothing, so they are not visited at all.
Pixel footprintColor(const ScaleRun& s, float x, float nx, float y, float ny) {
  float r = 0, g = 0, b = 0;
  for (float iy = y; ny > iy && iy < s.srch;) {
    float niy = float(std::trunc(double(iy) + 1));
    double wy = cellWeight(iy, niy, ny);
    for (float ix = x; nx > ix && ix < s.srcw;) {
      float nix = float(std::trunc(double(ix) + 1));
      float area = float(cellWeight(ix, nix, nx) * wy);
      Pixel p = imageGetPixel(s.src, uint32_t(ix), uint32_t(iy));
      r = float(r + double(area) * p.r);
      g = float(g + double(area) * p.g);
      b = float(b + double(area) * p.b);
      ix = nix;
    }
    iy = niy;
  }
  r = float(double(r) / s.xfactor / s.scalefactor);
  g = float(double(g) / s.xfactor / s.scalefactor);
  b = float(double(b) / s.xfactor / s.scalefactor);
  return Pixel{channelOf(r), channelOf(g), channelOf(b)};
}

}  // namespace

void imageScale(ImageRef src, ImageRef dst, float asprat) {
  imageClear(dst);
  if (src->w == 0 || src->h == 0) return;  // nothing to scale; avoids 0 / 0
  ScaleRun s{src, float(src->w), float(src->h), 0, 0};
  float dstw = float(dst->w), dsth = float(dst->h);
  s.xfactor = float(double(s.srcw) / dstw / asprat);
  float yfactor = float(double(s.srch) / dsth);
  s.scalefactor = yfactor > s.xfactor ? yfactor : s.xfactor;
  int32_t sw = int32_t(double(s.srcw) / s.scalefactor / asprat);
  int32_t sh = int32_t(double(s.srch) / s.scalefactor);
  int32_t sx = int32_t((double(dst->w) - sw) / 2.0);
  int32_t sy = int32_t((double(dst->h) - sh) / 2.0);
  int32_t bx = sx;
  s.xfactor = float(double(s.scalefactor) * asprat);
  std::printf("xfact:%g yfact:%g\n", double(s.xfactor), double(yfactor));
  std::printf("srcw:%g srch:%g sw:%d sh:%d\n", double(s.srcw), double(s.srch), sw, sh);
  std::printf("dstw:%g dsth:%g sx:%d sy:%d\n", double(dstw), double(dsth), sx, sy);
  for (float y = 0; s.srch > y;) {
    float ny = float(double(y) + s.scalefactor);
    for (float x = 0; s.srcw > x;) {
      float nx = float(double(x) + s.xfactor);
      imagePutPixel(dst, uint32_t(sx), uint32_t(sy), footprintColor(s, x, nx, y, ny));
      ++sx;
      x = nx;
    }
    sx = bx;
    ++sy;
    y = ny;
  }
}
