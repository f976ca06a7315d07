#ifndef VORLIX_HIRES_ENTRY_KEYS_H
#define VORLIX_HIRES_ENTRY_KEYS_H
#include <cstdint>

// The nearest of 16 palette entries, four entries per SSE2 vector. Shared by
// the hi-res row dither and the super hi-res searches, which key their
// palettes the same way: the key of entry e for a pixel v is
// 16 * (dist(v, e) - |v|^2 + 2^18) + e's index, in the order of the distances
// with ties going to the lowest index, stored with the exponent bits of 2^23
// so that float minimums, which plain SSE2 has, order keys as integers.
#if defined(__SSE2__) && !defined(VORLIX_NO_SIMD)
#include <emmintrin.h>

// The smallest key, exponent bits removed, that the keyed palette `c` (any
// record with mulRG[4], mulB[4] and base[4]) gives the pixel v: (r, g) in
// its first 32-bit lane as 16-bit pairs, (b, 0) in its second.
template <typename Keyed>
inline int32_t minEntryKey(const Keyed& c, __m128i v) {
  __m128i prg = _mm_shuffle_epi32(v, 0x00);  // (r, g) in every 32-bit lane
  __m128i pb = _mm_shuffle_epi32(v, 0x55);   // (b, 0)
  __m128 k[4];
  for (int i = 0; i < 4; ++i) {
    __m128i dot = _mm_add_epi32(_mm_madd_epi16(prg, c.mulRG[i]), _mm_madd_epi16(pb, c.mulB[i]));
    k[i] = _mm_castsi128_ps(_mm_add_epi32(dot, c.base[i]));
  }
  __m128 m = _mm_min_ps(_mm_min_ps(k[0], k[1]), _mm_min_ps(k[2], k[3]));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(_mm_castps_si128(m)) & 0x7FFFFF;
}
#endif

#endif  // VORLIX_HIRES_ENTRY_KEYS_H
