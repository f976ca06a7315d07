#include "hires/dither.h"

#include <cstddef>
#include <cstdint>

// SSE2 is part of every x86-64; elsewhere, or built with -DVORLIX_NO_SIMD to
// check it, rows are dithered one channel at a time.
#if defined(__SSE2__) && !defined(VORLIX_NO_SIMD)
#include <emmintrin.h>
#define VORLIX_DITHER_SSE2 1
#endif

#include "hires/entry_keys.h"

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

// One pixel at a time through the public helpers: any palette size, CIELAB
// matching (with `lab`, the entries' CIELAB values), and the row form on
// machines without SSE2.
void ditherRowPlain(DitherType alg, ImageRef im, uint32_t y, const Pixel* pal, int n,
                    uint8_t* idx, const LabPixel* lab) {
  for (uint32_t x = 0; x < im->w; ++x) {
    PixelRef px = imageGetPixelRef(im, x, y);
    Pixel cur = *px;
    int i = lab ? labNearest(labOfPixel(cur), lab, n) : paletteNearest(cur, pal, n);
    Pixel chosen = pal[i];
    *px = chosen;
    if (idx) idx[x] = uint8_t(i);
    diffuseError(alg, im, x, y, int32_t(cur.r) - chosen.r, int32_t(cur.g) - chosen.g,
                 int32_t(cur.b) - chosen.b);
  }
}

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

}  // namespace

void ditherRow(DitherType alg, ImageRef im, uint32_t y, const Pixel* pal, int n, uint8_t* idx,
               ColourMatch match) {
  if (y >= im->h) return;
  if (match == MATCH_LAB) {
    LabPixel lab[256];  // the palette's, worked out once per row
    for (int i = 0; i < n; ++i) lab[i] = labOfPixel(pal[i]);
    ditherRowPlain(alg, im, y, pal, n, idx, lab);
    return;
  }
#if VORLIX_DITHER_SSE2
  if (n <= KEYED_MAX) {
    PaletteKeys keys = paletteKeys(pal, n);
    if (alg == ATKIN)
      ditherRowKeyed<true>(im, y, pal, keys, idx);
    else
      ditherRowKeyed<false>(im, y, pal, keys, idx);
    return;
  }
#endif
  ditherRowPlain(alg, im, y, pal, n, idx, nullptr);
}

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
