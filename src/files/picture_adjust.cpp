#include "files/picture_adjust.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lcms2.h>

#include "files/file_ptr.h"

// The conversion from the picture's colours to sRGB.
struct ColourTransform {
  cmsHTRANSFORM transform = nullptr;
  bool grey = false;  // the profile is a grey one: rows go in as one channel
  uint8_t* greyRow = nullptr;
  ~ColourTransform() {
    if (transform) cmsDeleteTransform(transform);
    std::free(greyRow);
  }
};

namespace {

// Perceptual: a profile with perceptual tables (camera and printer-style
// LUT profiles) maps out-of-gamut colours smoothly into sRGB instead of
// clipping them; for matrix-shaper profiles (Display P3, Adobe RGB, most
// phone and web pictures) it gives exactly the relative colorimetric result.
constexpr cmsUInt32Number ADJUST_INTENT = INTENT_PERCEPTUAL;

void adjustNote(const char* what) { std::fprintf(stderr, "vorlix: note: %s\n", what); }

// libpng treats a file gamma within 5 % of the screen's as no change; so do
// we, and also chromaticities within 0.01 of sRGB's.
bool pngChunksMatter(const PictureMeta& m) {
  if (m.srgb) return false;
  bool gammaMatters = m.gamma && std::fabs(m.gamma / 45455.0 - 1.0) > 0.05;
  static const double srgbChrm[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  bool chrmMatters = false;
  for (int i = 0; m.hasChrm && i < 8; ++i)
    chrmMatters = chrmMatters || std::fabs(m.chrm[i] - srgbChrm[i]) > 0.01;
  return gammaMatters || chrmMatters;
}

// A profile built from PNG's gAMA and cHRM (sRGB's values for the missing one).
cmsHPROFILE pngChunksProfile(const PictureMeta& m) {
  const double* c = m.chrm;
  static const double srgbChrm[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  if (!m.hasChrm) c = srgbChrm;
  cmsCIExyY white = {c[0], c[1], 1.0};
  cmsCIExyYTRIPLE primaries = {{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}};
  cmsToneCurve* curve = nullptr;
  if (m.gamma) {
    curve = cmsBuildGamma(nullptr, 100000.0 / m.gamma);
  } else {
    // sRGB's own curve.
    const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  }
  if (!curve) return nullptr;
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return p;
}

struct ProfileCloser {
  cmsHPROFILE p;
  ~ProfileCloser() {
    if (p) cmsCloseProfile(p);
  }
};

void colourRow(ColourTransform* t, const Pixel* in, Pixel* out, uint32_t w) {
  if (t->grey) {
    for (uint32_t x = 0; x < w; ++x) t->greyRow[x] = in[x].g;
    cmsDoTransform(t->transform, t->greyRow, out, w);
  } else {
    cmsDoTransform(t->transform, in, out, w);
  }
}

// Whether the transform leaves every colour within one step of itself: the
// profile is sRGB's (or a copy of it), and the picture keeps its bytes.
bool colourIsIdentity(ColourTransform* t) {
  Pixel in[256 + 216], out[256 + 216];
  uint32_t n = 0;
  for (int v = 0; v < 256; ++v) in[n++] = Pixel{uint8_t(v), uint8_t(v), uint8_t(v)};
  for (int r = 0; r < 6 && !t->grey; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        in[n++] = Pixel{uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)};
  colourRow(t, in, out, n);
  for (uint32_t i = 0; i < n; ++i)
    if (std::abs(in[i].r - out[i].r) > 1 || std::abs(in[i].g - out[i].g) > 1 ||
        std::abs(in[i].b - out[i].b) > 1)
      return false;
  return true;
}

// The transform for `meta`, or null when the colours stay as stored.
ColourTransform* colourTransformFor(const PictureMeta& meta, uint32_t w) {
  ProfileCloser src{nullptr};
  if (meta.icc) {
    src.p = cmsOpenProfileFromMem(meta.icc.get(), cmsUInt32Number(meta.iccSize));
    if (!src.p) {
      adjustNote("the picture's colour profile cannot be read; it is ignored");
      return nullptr;
    }
  } else if (pngChunksMatter(meta)) {
    src.p = pngChunksProfile(meta);
    if (!src.p) return nullptr;
  } else {
    return nullptr;
  }
  cmsColorSpaceSignature space = cmsGetColorSpace(src.p);
  if (space != cmsSigRgbData && space != cmsSigGrayData) {
    adjustNote("the picture's colour profile is not for RGB or grey; it is ignored");
    return nullptr;
  }
  ProfileCloser srgb{cmsCreate_sRGBProfile()};
  ColourTransform* t = new (std::nothrow) ColourTransform;
  if (!t || !srgb.p) {
    delete t;
    return nullptr;
  }
  t->grey = space == cmsSigGrayData;
  t->transform = cmsCreateTransform(src.p, t->grey ? TYPE_GRAY_8 : TYPE_RGB_8, srgb.p, TYPE_RGB_8,
                                    ADJUST_INTENT, 0);
  t->greyRow = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(w, 256 + 216)));
  if (!t->transform || !t->greyRow) {
    if (!t->transform) adjustNote("the picture's colour profile cannot be used; it is ignored");
    delete t;
    return nullptr;
  }
  if (colourIsIdentity(t)) {
    delete t;
    return nullptr;
  }
  return t;
}

bool adjustStart(void* ctx, uint32_t w, uint32_t h) {
  PictureAdjust* a = static_cast<PictureAdjust*>(ctx);
  a->w = w;
  a->colour = colourTransformFor(*a->meta, w);
  if (a->colour) {
    a->row = static_cast<Pixel*>(std::malloc(size_t(w ? w : 1) * sizeof(Pixel)));
    if (!a->row) return false;
  }
  a->turn = a->meta->orientation > 1 && a->meta->orientation <= 8;
  if (!a->turn) return a->out.start(a->out.ctx, w, h);
  uint64_t bytes = uint64_t(w) * h * sizeof(Pixel) + a->meta->heldBytes;
  if (bytes > readBufferBudget(a->limits)) {
    char msg[128];
    readBufferMessage(msg, sizeof msg, bytes, a->limits);
    std::fprintf(stderr, "vorlix: %s (to turn the picture upright)\n", msg);
    return false;
  }
  RowSink gather = imageRowSink(&a->gathered);
  return gather.start(gather.ctx, w, h);
}

bool adjustRow(void* ctx, const Pixel* row) {
  PictureAdjust* a = static_cast<PictureAdjust*>(ctx);
  if (a->colour) {
    colourRow(a->colour, row, a->row, a->w);
    row = a->row;
  }
  if (!a->turn) return a->out.row(a->out.ctx, row);
  RowSink gather = imageRowSink(&a->gathered);
  return gather.row(gather.ctx, row);
}

// Where output pixel (x, y) of a picture turned by `o` comes from in the
// stored w x h picture.
void orientedSource(int o, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t* sx,
                    uint32_t* sy) {
  switch (o) {
    case 2:
      *sx = w - 1 - x, *sy = y;
      break;
    case 3:
      *sx = w - 1 - x, *sy = h - 1 - y;
      break;
    case 4:
      *sx = x, *sy = h - 1 - y;
      break;
    case 5:
      *sx = y, *sy = x;
      break;
    case 6:
      *sx = y, *sy = h - 1 - x;
      break;
    case 7:
      *sx = w - 1 - y, *sy = h - 1 - x;
      break;
    case 8:
      *sx = w - 1 - y, *sy = x;
      break;
    default:
      *sx = x, *sy = y;
      break;
  }
}

bool orientedSides(int o, uint32_t w, uint32_t h, uint32_t* ow, uint32_t* oh) {
  bool swap = o >= 5 && o <= 8;
  *ow = swap ? h : w;
  *oh = swap ? w : h;
  return swap;
}

void orientedRow(ImageRef src, int o, uint32_t y, Pixel* out, uint32_t ow) {
  for (uint32_t x = 0; x < ow; ++x) {
    uint32_t sx, sy;
    orientedSource(o, src->w, src->h, x, y, &sx, &sy);
    out[x] = src->p[size_t(sy) * src->w + sx];
  }
}

}  // namespace

PictureAdjust::~PictureAdjust() {
  delete colour;
  std::free(row);
  imageFree(gathered.im);
}

RowSink adjustSink(PictureAdjust* adjust) { return RowSink{adjustStart, adjustRow, adjust}; }

bool adjustFinish(PictureAdjust* a) {
  if (!a->turn || !a->gathered.im) return true;
  return sendOriented(a->gathered.im, a->meta->orientation, a->out);
}

bool sendOriented(ImageRef src, int o, const RowSink& sink) {
  if (o < 2 || o > 8) {
    bool ok = sink.start(sink.ctx, src->w, src->h);
    for (uint32_t y = 0; ok && y < src->h; ++y)
      ok = sink.row(sink.ctx, src->p + size_t(y) * src->w);
    return ok;
  }
  uint32_t ow, oh;
  orientedSides(o, src->w, src->h, &ow, &oh);
  Pixel* out = static_cast<Pixel*>(std::malloc(size_t(ow ? ow : 1) * sizeof(Pixel)));
  if (!out) return false;
  bool ok = sink.start(sink.ctx, ow, oh);
  for (uint32_t y = 0; ok && y < oh; ++y) {
    orientedRow(src, o, y, out, ow);
    ok = sink.row(sink.ctx, out);
  }
  std::free(out);
  return ok;
}

ImageRef imageOriented(ImageRef src, int o) {
  uint32_t ow, oh;
  orientedSides(o, src->w, src->h, &ow, &oh);
  ImagePtr out(imageNew(ow, oh));
  if (!out) return nullptr;
  for (uint32_t y = 0; y < oh; ++y) orientedRow(src, o, y, out->p + size_t(y) * ow, ow);
  return out.release();
}
