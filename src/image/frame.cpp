#include "image/frame.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t GEOMETRY_MAX = int64_t(IMAGE_MAX_SIDE);

// Reads unsigned decimal digits at *p (at least one), up to GEOMETRY_MAX.
bool readDigits(const char** p, int64_t* out) {
  const char* s = *p;
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  int64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    v = v * 10 + (*s++ - '0');
    if (v > GEOMETRY_MAX) return false;
  }
  *p = s;
  *out = v;
  return true;
}

// Reads "+N" or "-N".
bool readOffset(const char** p, int64_t* out) {
  char sign = **p;
  if (sign != '+' && sign != '-') return false;
  ++*p;
  if (!readDigits(p, out)) return false;
  if (sign == '-') *out = -*out;
  return true;
}

const char* const FIT_NAMES[] = {"letterbox", "fill", "stretch"};

bool framedStart(void* ctx, uint32_t w, uint32_t h) {
  FramedScale* f = static_cast<FramedScale*>(ctx);
  f->row = 0;
  f->rect = CropRect{0, 0, w, h};
  if (f->crop.set && !cropRectOf(f->crop, w, h, &f->rect)) {
    f->cropMissed = true;
    return false;
  }
  RowSink scaler = scaleSink(&f->target);
  return scaler.start(scaler.ctx, f->rect.w, f->rect.h);
}

bool framedRow(void* ctx, const Pixel* row) {
  FramedScale* f = static_cast<FramedScale*>(ctx);
  uint32_t y = f->row++;
  if (y < f->rect.y || y - f->rect.y >= f->rect.h) return true;  // outside the crop
  RowSink scaler = scaleSink(&f->target);
  return scaler.row(scaler.ctx, row + f->rect.x);
}

}  // namespace

bool cropGeometryFromText(const char* text, CropGeometry* out) {
  const char* p = text;
  int64_t w = 0, h = 0, x = 0, y = 0;
  if (!readDigits(&p, &w) || (*p != 'x' && *p != 'X')) return false;
  ++p;
  if (!readDigits(&p, &h)) return false;
  if (*p && (!readOffset(&p, &x) || !readOffset(&p, &y))) return false;
  if (*p || w < 1 || h < 1) return false;
  *out = CropGeometry{true, uint32_t(w), uint32_t(h), x, y};
  return true;
}

std::string cropGeometryText(const CropGeometry& g) {
  char text[96];
  std::snprintf(text, sizeof text, "%ux%u%+lld%+lld", g.w, g.h, (long long)g.x, (long long)g.y);
  return text;
}

const char* scaleFitName(ScaleFit fit) {
  return FIT_NAMES[fit >= FIT_LETTERBOX && fit <= FIT_STRETCH ? fit : FIT_LETTERBOX];
}

bool scaleFitFromName(const char* name, ScaleFit* out) {
  for (int k = 0; k < 3; ++k) {
    if (std::strcmp(name, FIT_NAMES[k]) == 0) {
      *out = ScaleFit(k);
      return true;
    }
  }
  return false;
}

bool cropRectOf(const CropGeometry& g, uint32_t w, uint32_t h, CropRect* out) {
  int64_t x0 = g.x < 0 ? 0 : g.x, y0 = g.y < 0 ? 0 : g.y;
  int64_t x1 = g.x + g.w, y1 = g.y + g.h;
  if (x1 > int64_t(w)) x1 = w;
  if (y1 > int64_t(h)) y1 = h;
  if (x0 >= x1 || y0 >= y1) return false;
  *out = CropRect{uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)};
  return true;
}

FramedScale::FramedScale(ImageRef dst, float asprat, const Framing& framing)
    : target{{}, dst, asprat, framing.fit, nullptr}, crop(framing.crop), tone() {
  if (!toneIsIdentity(framing.tone)) {
    tone = toneTable(framing.tone);
    target.tone = &tone;
  }
}

RowSink framedScaleSink(FramedScale* f) { return RowSink{framedStart, framedRow, f}; }

bool imageScaleFramed(ImageRef src, ImageRef dst, float asprat, const Framing& framing,
                      MessageLog* log) {
  FramedScale f(dst, asprat, framing);
  RowSink sink = framedScaleSink(&f);
  if (!sink.start(sink.ctx, src->w, src->h)) {
    imageClear(dst);
    return false;
  }
  for (uint32_t y = 0; y < src->h; ++y) sink.row(sink.ctx, src->p + size_t(y) * src->w);
  scaleFinish(&f.target.stream, log);
  return true;
}
