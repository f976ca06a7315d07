#include "hires/dither.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64; elsewhere, or built with -DVORLIX_NO_SIMD to
// check it, rows are dithered one channel at a time.
#if defined(__SSE2__) && !defined(VORLIX_NO_SIMD)
#include <emmintrin.h>
#define VORLIX_DITHER_SSE2 1
#endif

#include "hires/dither_masks.h"
#include "hires/entry_keys.h"

namespace {

// Indexed by DitherKernel.
const char* const KERNEL_NAMES[KERNEL_COUNT] = {
    "fs",     "atkinson",   "jarvis", "stucki", "burkes", "sierra",
    "sierra2", "sierralite", "none",  "bayer4", "bayer8", "bluenoise",
};


// How one row finds a pixel's entry: by CIELAB distance (`lab`, the
// entries' values), or by RGB distance, keyed several entries at a time
// where SSE2 and the palette's size allow (`keys`).
struct RowMatch {
  const Pixel* pal;
  int n;
  const LabPixel* lab;
  const void* keys;
};

#if VORLIX_DITHER_SSE2

// A pixel in a vector: (r, g, b, 0) in the low four 16-bit lanes.
inline __m128i loadPixel(const Pixel& p) {
  int bits = p.r | p.g << 8 | p.b << 16;
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), _mm_setzero_si128());
}

// Adds a share to the pixel, each channel clamped to 0..255 (the saturating
// pack clamps).
inline void addShare(Pixel& p, __m128i share) {
  __m128i sum = _mm_add_epi16(loadPixel(p), share);
  int bits = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
  p = Pixel{uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16)};
}

// v / 2^BITS per lane, truncated toward zero as C division does.
template <int BITS>
inline __m128i divTrunc(__m128i v) {
  __m128i bias = _mm_and_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16((1 << BITS) - 1));
  return _mm_srai_epi16(_mm_add_epi16(v, bias), BITS);
}

constexpr int KEYED_MAX = 16;

// A palette of up to 16 entries keyed for nearestKeyed. The key of entry e
// (index i) for a pixel v is 16 * (pixelDist(v, e) - |v|^2 + 2^18) + i: in
// the order of the distances (|v|^2 is common to all entries), ties going to
// the lowest index, never negative and below 2^23. With the exponent bits of
// 2^23 above it, each key is the bit pattern of the float 2^23 + key, so
// float minimums, which plain SSE2 has, order keys as integers.
// 16 * (|e|^2 - 2 v.e) is two multiply-adds of v's 16-bit pairs with -32 e.
// Entries past n get the largest key, never the minimum.
struct PaletteKeys {
  __m128i mulRG[4], mulB[4], base[4];
};

constexpr int32_t KEY_BIAS = 1 << 18;
constexpr int32_t KEY_EXPONENT = 0x4B000000;
constexpr int32_t KEY_NEVER = KEY_EXPONENT | 0x7FFFFF;

PaletteKeys paletteKeys(const Pixel* pal, int n) {
  PaletteKeys c;
  for (int k = 0; k < 4; ++k) {
    alignas(16) int32_t rg[4], b[4], base[4];
    for (int j = 0; j < 4; ++j) {
      int i = 4 * k + j;
      Pixel e = i < n ? pal[i] : Pixel{0, 0, 0};
      rg[j] = int32_t(uint16_t(-32 * e.r)) | int32_t(uint32_t(uint16_t(-32 * e.g)) << 16);
      b[j] = int32_t(uint16_t(-32 * e.b));
      base[j] = 16 * (pixelDist(e, Pixel{0, 0, 0}) + KEY_BIAS) + i;
      base[j] = i < n ? base[j] | KEY_EXPONENT : KEY_NEVER;
    }
    c.mulRG[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(rg));
    c.mulB[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    c.base[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(base));
  }
  return c;
}

// Keys of entries 4k..4k+3 for the pixel whose pairs are prg and pb.
// The index paletteNearest gives for the pixel v (a loadPixel vector).
inline int nearestKeyed(const PaletteKeys& c, __m128i v) { return minEntryKey(c, v) & 15; }

// The row with the error spread as diffuseError spreads it: every neighbour
// gets its share clamped on its own, and each neighbour's shares arrive in
// the order of the pixels they come from.
template <bool ATKINSON>
void ditherRowKeyed(ImageRef im, uint32_t y, const Pixel* pal, const PaletteKeys& keys,
                    uint8_t* idx) {
  const uint32_t w = im->w;
  Pixel* row = im->p + size_t(y) * w;
  Pixel* below = y + 1 < im->h ? row + w : nullptr;
  Pixel* below2 = ATKINSON && y + 2 < im->h ? row + 2 * size_t(w) : nullptr;
  for (uint32_t x = 0; x < w; ++x) {
    __m128i v = loadPixel(row[x]);
    int i = nearestKeyed(keys, v);
    row[x] = pal[i];
    if (idx) idx[x] = uint8_t(i);
    __m128i err = _mm_sub_epi16(v, loadPixel(pal[i]));
    if (ATKINSON) {
      __m128i share = divTrunc<3>(err);
      if (x + 1 < w) addShare(row[x + 1], share);
      if (x + 2 < w) addShare(row[x + 2], share);
      if (below) {
        if (x > 0) addShare(below[x - 1], share);
        addShare(below[x], share);
        if (x + 1 < w) addShare(below[x + 1], share);
      }
      if (below2) addShare(below2[x], share);
    } else {
      if (x + 1 < w) addShare(row[x + 1], divTrunc<4>(_mm_mullo_epi16(err, _mm_set1_epi16(7))));
      if (below) {
        if (x > 0) addShare(below[x - 1], divTrunc<4>(_mm_mullo_epi16(err, _mm_set1_epi16(3))));
        addShare(below[x], divTrunc<4>(_mm_mullo_epi16(err, _mm_set1_epi16(5))));
        if (x + 1 < w) addShare(below[x + 1], divTrunc<4>(err));
      }
    }
  }
}

#endif

// The entry of the row's palette nearest to p.
inline int nearestOf(const RowMatch& m, Pixel p) {
  if (m.lab) return labNearest(labOfPixel(p), m.lab, m.n);
#if VORLIX_DITHER_SSE2
  if (m.keys) return nearestKeyed(*static_cast<const PaletteKeys*>(m.keys), loadPixel(p));
#endif
  return paletteNearest(p, m.pal, m.n);
}

// One row, one pixel at a time: any dither, direction, share, palette size
// and distance.
void ditherRowEach(const Dither& d, ImageRef im, uint32_t y, const RowMatch& m, uint8_t* idx) {
  const bool ordered = ditherIsOrdered(d.kernel);
  const int32_t spread = ordered ? paletteSpread(m.pal, m.n) : 0;
  const bool reverse = d.serpentine && (y & 1);
  const uint32_t w = im->w;
  for (uint32_t k = 0; k < w; ++k) {
    uint32_t x = reverse ? w - 1 - k : k;
    PixelRef px = imageGetPixelRef(im, x, y);
    Pixel cur = *px;
    Pixel probe = cur;
    if (ordered) {
      int32_t o = ditherThresholdOffset(d.kernel, x, y, spread);
      probe = alterPixel(cur, o, o, o);
    }
    int i = nearestOf(m, probe);
    Pixel chosen = m.pal[i];
    *px = chosen;
    if (idx) idx[x] = uint8_t(i);
    diffuseError(d, im, x, y, int32_t(cur.r) - chosen.r, int32_t(cur.g) - chosen.g,
                 int32_t(cur.b) - chosen.b, reverse);
  }
}

}  // namespace

const char* ditherKernelName(DitherKernel kernel) {
  return KERNEL_NAMES[kernel >= 0 && kernel < KERNEL_COUNT ? kernel : KERNEL_FS];
}

bool ditherKernelFromName(const char* name, DitherKernel* out) {
  for (int k = 0; k < KERNEL_COUNT; ++k) {
    if (std::strcmp(name, KERNEL_NAMES[k]) == 0) {
      *out = DitherKernel(k);
      return true;
    }
  }
  return false;
}

bool ditherIsOrdered(DitherKernel kernel) {
  return kernel == KERNEL_BAYER4 || kernel == KERNEL_BAYER8 || kernel == KERNEL_BLUE_NOISE;
}

DitherType ditherSearchForm(const Dither& d) {
  return d.kernel == KERNEL_ATKINSON ? ATKIN : EDIFF;
}

bool ditherIsClassic(const Dither& d) {
  return (d.kernel == KERNEL_FS || d.kernel == KERNEL_ATKINSON) && !d.serpentine &&
         d.diffusion == DIFFUSION_FULL;
}

int32_t paletteSpread(const Pixel* pal, int n) {
  double sum = 0;
  int counted = 0;
  for (int i = 0; i < n; ++i) {
    int32_t nearest = INT32_MAX;
    for (int j = 0; j < n; ++j) {
      int32_t d = pixelDist(pal[i], pal[j]);
      if (d > 0 && d < nearest) nearest = d;
    }
    if (nearest == INT32_MAX) continue;  // every entry is this colour
    sum += std::sqrt(double(nearest));
    ++counted;
  }
  return counted ? int32_t(sum / counted / std::sqrt(3.0) + 0.5) : 0;
}

int32_t ditherThresholdOffset(DitherKernel kernel, uint32_t x, uint32_t y, int32_t spread) {
  uint32_t levels = 0;
  uint32_t rank = ditherMaskRank(kernel, x, y, &levels);
  if (!levels) return 0;
  // spread * ((2 rank + 1) / (2 levels) - 1/2), truncated toward zero.
  return (int32_t(2 * rank + 1) - int32_t(levels)) * spread / int32_t(2 * levels);
}

float ditherThresholdShare(DitherKernel kernel, uint32_t x, uint32_t y) {
  uint32_t levels = 0;
  uint32_t rank = ditherMaskRank(kernel, x, y, &levels);
  return levels ? (float(rank) + 0.5f) / float(levels) - 0.5f : 0.0f;
}

void ditherRow(const Dither& alg, ImageRef im, uint32_t y, const Pixel* pal, int n, uint8_t* idx,
               ColourMatch match) {
  if (y >= im->h) return;
  RowMatch m{pal, n, nullptr, nullptr};
  if (match == MATCH_LAB) {
    LabPixel lab[256];  // the palette's, worked out once per row
    for (int i = 0; i < n; ++i) lab[i] = labOfPixel(pal[i]);
    m.lab = lab;
    ditherRowEach(alg, im, y, m, idx);
    return;
  }
#if VORLIX_DITHER_SSE2
  if (n <= KEYED_MAX) {
    PaletteKeys keys = paletteKeys(pal, n);
    if (!ditherIsClassic(alg)) {
      m.keys = &keys;
      ditherRowEach(alg, im, y, m, idx);
    } else if (alg.kernel == KERNEL_ATKINSON) {
      ditherRowKeyed<true>(im, y, pal, keys, idx);
    } else {
      ditherRowKeyed<false>(im, y, pal, keys, idx);
    }
    return;
  }
#endif
  ditherRowEach(alg, im, y, m, idx);
}

void diffuseError(const Dither& alg, ImageRef im, uint32_t x, uint32_t y, int32_t dr, int32_t dg,
                  int32_t db, bool reverse) {
  const DiffusionKernel k = diffusionKernel(alg.kernel);
  if (!k.count) return;
  dr = ditherPassedOn(alg, dr);
  dg = ditherPassedOn(alg, dg);
  db = ditherPassedOn(alg, db);
  for (int t = 0; t < k.count; ++t) {
    const KernelTap& tap = k.taps[t];
    // x - 1 at column 0 wraps to a huge column, which imageAddShare skips.
    uint32_t tx = reverse ? x - uint32_t(tap.dx) : x + uint32_t(tap.dx);
    imageAddShare(im, tx, y + uint32_t(tap.dy), tap.weight, k.divisor, dr, dg, db);
  }
}

void ditherImage(const Dither& alg, ImageRef im, const Pixel* pal, int n) {
  for (uint32_t y = 0; y < im->h; ++y) ditherRow(alg, im, y, pal, n, nullptr);
}
