#include "shr/palette_search.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

// SSE2 is part of every x86-64; elsewhere, or built with -DVORLIX_NO_SIMD to
// check it, the same keys are computed one entry at a time.
#if defined(__SSE2__) && !defined(VORLIX_NO_SIMD)
#include <emmintrin.h>
#define VORLIX_SEARCH_SSE2 1
#endif

#include "hires/entry_keys.h"
#include "shr/quantize.h"

namespace {

constexpr int PAL_SIZE = 16;
constexpr uint32_t LINE_W = 320;
constexpr int MAX_TRIALS = 32768;
constexpr uint32_t NO_ERROR_YET = 0xFFFFFFFF;

// One line's search between trials: everything a trial reads and what it
// leaves for the step that follows it.
struct Search {
  Pixel* bpal;
  ImageRef im;
  uint32_t y;
  int quality;
  int resets;
  int trial;
  uint32_t ber, ter;
  ShrRandom rng;
  paletteEntry pal[PAL_SIZE];
  // The row as (r, g, b, 0), with two spare pixels that take the error
  // pushed past its end.
  int16_t src[LINE_W + 2][4];
  // The trial palette as (r, g, b, 0).
  int16_t ent[PAL_SIZE][4];
  // Statistics of the running trial: per entry (red, green, blue sums, count).
  uint32_t stats[PAL_SIZE][4];
  uint32_t tdr, tdg, tdb;
  // A split trial's record per pixel: the entry chosen, the working value
  // and, for Atkinson, what had reached the pixel after it.
  uint8_t pick[LINE_W];
  int16_t val[LINE_W][4];
  int16_t ahead[LINE_W][4];
};

void prepareTrial(Search* s) {
  for (int i = 0; i < PAL_SIZE; ++i) {
    Pixel p = gsPixel(s->pal[i].p);
    s->pal[i].p = p;
    s->ent[i][0] = p.r;
    s->ent[i][1] = p.g;
    s->ent[i][2] = p.b;
    s->ent[i][3] = 0;
    for (uint32_t& v : s->stats[i]) v = 0;
  }
}

void searchBegin(Search* s, const LineJob& job, ImageRef im, int quality) {
  s->bpal = job.bpal;
  s->im = im;
  s->y = job.y;
  s->quality = quality <= 0 ? 1 : quality;
  s->resets = 0;
  s->trial = 0;
  shrRandomSeed(&s->rng, job.seed);
  for (int j = 0; j < PAL_SIZE; ++j) s->pal[j].p = imageGetPixel(im, 20 * uint32_t(j) + 10, job.y);
  s->ber = s->ter = NO_ERROR_YET;
  for (int j = 0; j < PAL_SIZE; ++j) s->bpal[j] = Pixel{0, 0, 0};
  const Pixel* row = imageGetPixelRef(im, 0, job.y);
  for (uint32_t x = 0; x < LINE_W + 2; ++x) {
    Pixel p = x < LINE_W ? row[x] : Pixel{0, 0, 0};
    s->src[x][0] = p.r;
    s->src[x][1] = p.g;
    s->src[x][2] = p.b;
    s->src[x][3] = 0;
  }
  prepareTrial(s);
}

#if VORLIX_SEARCH_SSE2

// A trial walks the line with the pixel's working value in a vector of
// 16-bit lanes (r, g, b, 0): matching, error, diffusion shares and clamping
// never leave the vector unit, so the serial chain from one pixel to the next
// is as short as it can be.
struct State {
  __m128i cur;   // working value of the current pixel
  __m128i next;  // Atkinson: what has reached the pixel after it so far
};

// The trial palette keyed for the nearest-entry step (see entryKeys).
struct Keys {
  __m128i mulRG[4], mulB[4], base[4];
};

struct Chain {
  State st;
  __m128i absErr;
  Keys keys;
};

// The key of entry e for a pixel v is 16 * (dist(v, e) - |v|^2 + 2^18) + e's
// index: the same order as the distances (|v|^2 is common to all entries),
// ties going to the lowest index, never negative and below 2^23. With the
// exponent bits of 2^23 above it each key is the bit pattern of the float
// 2^23 + key, so float minimums, which plain SSE2 has, order keys as integers.
// 16 * (|e|^2 - 2 v.e) is two multiply-adds of v's 16-bit pairs with -32 e.
constexpr int32_t KEY_BIAS = 1 << 18;
constexpr int32_t KEY_EXPONENT = 0x4B000000;

inline __m128i load4(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The state a chain starting at pixel x takes when nothing reached x yet.
State stateAt(const Search& s, uint32_t x) { return State{load4(s.src[x]), load4(s.src[x + 1])}; }

// Each key vector from two loads: the (r, g, b, 0) of four entries, taken
// apart into their (r, g) and (b, 0) pairs.
Keys trialKeys(const Search& s) {
  Keys c;
  const __m128i minus32 = _mm_set1_epi16(-32);
  const __m128i bias = _mm_set1_epi32(KEY_BIAS);
  for (int k = 0; k < 4; ++k) {
    __m128 lo = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.ent[4 * k])));
    __m128 hi = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.ent[4 * k + 2])));
    __m128i rg = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i b = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    c.mulRG[k] = _mm_mullo_epi16(rg, minus32);
    c.mulB[k] = _mm_mullo_epi16(b, minus32);
    __m128i square = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(b, b));
    __m128i index = _mm_setr_epi32(4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3);
    __m128i base = _mm_add_epi32(_mm_slli_epi32(_mm_add_epi32(square, bias), 4), index);
    c.base[k] = _mm_or_si128(base, _mm_set1_epi32(KEY_EXPONENT));
  }
  return c;
}

Chain chainStart(const Search& s) {
  return Chain{stateAt(s, 0), _mm_setzero_si128(), trialKeys(s)};
}

// Keys of entries 4k..4k+3 for the pixel whose pairs are prg and pb.
inline int nearestEntry(const Keys& c, __m128i v) { return minEntryKey(c, v) & 15; }

// v / 2^BITS truncated toward zero as C division does; `sign` holds the
// sign of v in every bit of each lane, worked out apart so that it need not
// wait for v.
template <int BITS>
inline __m128i divTrunc(__m128i v, __m128i sign) {
  __m128i bias = _mm_and_si128(sign, _mm_set1_epi16((1 << BITS) - 1));
  return _mm_srai_epi16(_mm_add_epi16(v, bias), BITS);
}

inline __m128i clampChannels(__m128i v) {
  return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(255)), _mm_setzero_si128());
}

// Passes the error `err` of pixel x on to the pixels after it.
template <bool ATKINSON>
inline void diffuse(const Search& s, State& st, __m128i err, __m128i sign, uint32_t x) {
  if (ATKINSON) {
    __m128i share = divTrunc<3>(err, sign);
    st.cur = clampChannels(_mm_add_epi16(st.next, share));
    st.next = clampChannels(_mm_add_epi16(load4(s.src[x + 2]), share));
  } else {
    __m128i err7 = _mm_sub_epi16(_mm_slli_epi16(err, 3), err);
    st.cur = clampChannels(_mm_add_epi16(load4(s.src[x + 1]), divTrunc<4>(err7, sign)));
  }
}

inline __m128i absChannels(__m128i err, __m128i sign) {
  return _mm_sub_epi16(_mm_xor_si128(err, sign), sign);
}

template <bool ATKINSON>
inline void trialStep(Search& s, Chain& c, uint32_t x) {
  __m128i v = c.st.cur;
  int i = nearestEntry(c.keys, v);
  __m128i wide = _mm_unpacklo_epi16(v, _mm_setzero_si128());
  __m128i* st = reinterpret_cast<__m128i*>(s.stats[i]);
  _mm_storeu_si128(st, _mm_add_epi32(_mm_loadu_si128(st),
                                     _mm_or_si128(wide, _mm_setr_epi32(0, 0, 0, 1))));
  __m128i err = _mm_sub_epi16(v, load4(s.ent[i]));
  __m128i sign = _mm_srai_epi16(err, 15);
  c.absErr =
      _mm_add_epi32(c.absErr, _mm_unpacklo_epi16(absChannels(err, sign), _mm_setzero_si128()));
  diffuse<ATKINSON>(s, c.st, err, sign, x);
}

void chainEnd(Search& s, const Chain& c) {
  alignas(16) uint32_t sums[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), c.absErr);
  s.tdr = sums[0];
  s.tdg = sums[1];
  s.tdb = sums[2];
}

// A split trial's step: pixel x's choice and value go to its record, the
// statistics are summed from the records afterwards.
template <bool ATKINSON, bool RECORD>
inline void splitStep(Search& s, const Keys& keys, State& st, uint32_t x) {
  __m128i v = st.cur;
  int i = nearestEntry(keys, v);
  if (RECORD) {
    s.pick[x] = uint8_t(i);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.val[x]), v);
    if (ATKINSON) _mm_storel_epi64(reinterpret_cast<__m128i*>(s.ahead[x]), st.next);
  }
  __m128i err = _mm_sub_epi16(v, load4(s.ent[i]));
  diffuse<ATKINSON>(s, st, err, _mm_srai_epi16(err, 15), x);
}

// True when `st` is the state recorded at pixel x: from there on the records
// are what the chain would give.
template <bool ATKINSON>
inline bool sameState(const Search& s, const State& st, uint32_t x) {
  __m128i eq = _mm_cmpeq_epi16(st.cur, load4(s.val[x]));
  if (ATKINSON) eq = _mm_and_si128(eq, _mm_cmpeq_epi16(st.next, load4(s.ahead[x])));
  return (_mm_movemask_epi8(eq) & 0xFF) == 0xFF;
}

// The trial's statistics from the records. Neighbouring pixels mostly pick
// the same entry, so four pixels in a row add to four separate copies, each
// add waiting only on the one four pixels back.
void tallyRecords(Search& s) {
  constexpr int COPIES = 4;
  __m128i part[COPIES][PAL_SIZE];
  for (auto& c : part)
    for (__m128i& e : c) e = _mm_setzero_si128();
  __m128i absErr = _mm_setzero_si128();
  const __m128i one = _mm_setr_epi32(0, 0, 0, 1);
  for (uint32_t x = 0; x < LINE_W; x += COPIES)
    for (int c = 0; c < COPIES; ++c) {
      int i = s.pick[x + c];
      __m128i v = load4(s.val[x + c]);
      __m128i wide = _mm_unpacklo_epi16(v, _mm_setzero_si128());
      part[c][i] = _mm_add_epi32(part[c][i], _mm_or_si128(wide, one));
      __m128i err = _mm_sub_epi16(v, load4(s.ent[i]));
      absErr = _mm_add_epi32(absErr, _mm_unpacklo_epi16(absChannels(err, _mm_srai_epi16(err, 15)),
                                                        _mm_setzero_si128()));
    }
  for (int i = 0; i < PAL_SIZE; ++i) {
    __m128i sum = part[0][i];
    for (int c = 1; c < COPIES; ++c) sum = _mm_add_epi32(sum, part[c][i]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.stats[i]), sum);
  }
  alignas(16) uint32_t sums[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), absErr);
  s.tdr = sums[0];
  s.tdg = sums[1];
  s.tdb = sums[2];
}

#else

int32_t clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

struct State {
  int32_t r1, g1, b1;  // working value of the current pixel
  int32_t r2, g2, b2;  // Atkinson: what has reached the pixel after it so far
};

// Nothing to prepare: entries are compared as they are.
struct Keys {};

struct Chain {
  State st;
  uint32_t tdr, tdg, tdb;
  Keys keys;
};

// The state a chain starting at pixel x takes when nothing reached x yet.
State stateAt(const Search& s, uint32_t x) {
  return State{s.src[x][0],     s.src[x][1],     s.src[x][2],
               s.src[x + 1][0], s.src[x + 1][1], s.src[x + 1][2]};
}

Keys trialKeys(const Search&) { return Keys{}; }

Chain chainStart(const Search& s) { return Chain{stateAt(s, 0), 0, 0, 0, Keys{}}; }

// Each distance keyed as dist * 16 + index: the smallest key is the nearest
// entry, the lowest index winning ties.
inline int nearestEntry(const Search& s, int32_t r, int32_t g, int32_t b) {
  int32_t best = INT32_MAX;
  for (int i = 0; i < PAL_SIZE; ++i) {
    int32_t dr = r - s.ent[i][0], dg = g - s.ent[i][1], db = b - s.ent[i][2];
    int32_t key = (dr * dr + dg * dg + db * db) << 4 | i;
    best = key < best ? key : best;
  }
  return best & 15;
}

// Passes the error (dr, dg, db) of pixel x on to the pixels after it.
template <bool ATKINSON>
inline void diffuse(const Search& s, State& c, int32_t dr, int32_t dg, int32_t db, uint32_t x) {
  if (ATKINSON) {
    int32_t sr = dr / 8, sg = dg / 8, sb = db / 8;
    c.r1 = clamp8(c.r2 + sr);
    c.g1 = clamp8(c.g2 + sg);
    c.b1 = clamp8(c.b2 + sb);
    c.r2 = clamp8(s.src[x + 2][0] + sr);
    c.g2 = clamp8(s.src[x + 2][1] + sg);
    c.b2 = clamp8(s.src[x + 2][2] + sb);
  } else {
    c.r1 = clamp8(s.src[x + 1][0] + 7 * dr / 16);
    c.g1 = clamp8(s.src[x + 1][1] + 7 * dg / 16);
    c.b1 = clamp8(s.src[x + 1][2] + 7 * db / 16);
  }
}

template <bool ATKINSON>
inline void trialStep(Search& s, Chain& c, uint32_t x) {
  int32_t r = c.st.r1, g = c.st.g1, b = c.st.b1;
  int i = nearestEntry(s, r, g, b);
  s.stats[i][0] += uint32_t(r);
  s.stats[i][1] += uint32_t(g);
  s.stats[i][2] += uint32_t(b);
  s.stats[i][3]++;
  int32_t dr = r - s.ent[i][0], dg = g - s.ent[i][1], db = b - s.ent[i][2];
  c.tdr += uint32_t(std::abs(dr));
  c.tdg += uint32_t(std::abs(dg));
  c.tdb += uint32_t(std::abs(db));
  diffuse<ATKINSON>(s, c.st, dr, dg, db, x);
}

void chainEnd(Search& s, const Chain& c) {
  s.tdr = c.tdr;
  s.tdg = c.tdg;
  s.tdb = c.tdb;
}

// A split trial's step: pixel x's choice and value go to its record, the
// statistics are summed from the records afterwards.
template <bool ATKINSON, bool RECORD>
inline void splitStep(Search& s, const Keys&, State& c, uint32_t x) {
  int32_t r = c.r1, g = c.g1, b = c.b1;
  int i = nearestEntry(s, r, g, b);
  if (RECORD) {
    s.pick[x] = uint8_t(i);
    s.val[x][0] = int16_t(r);
    s.val[x][1] = int16_t(g);
    s.val[x][2] = int16_t(b);
    s.val[x][3] = 0;
  }
  if (RECORD && ATKINSON) {
    s.ahead[x][0] = int16_t(c.r2);
    s.ahead[x][1] = int16_t(c.g2);
    s.ahead[x][2] = int16_t(c.b2);
    s.ahead[x][3] = 0;
  }
  diffuse<ATKINSON>(s, c, r - s.ent[i][0], g - s.ent[i][1], b - s.ent[i][2], x);
}

// True when `c` is the state recorded at pixel x: from there on the records
// are what the chain would give.
template <bool ATKINSON>
inline bool sameState(const Search& s, const State& c, uint32_t x) {
  const int16_t* v = s.val[x];
  const int16_t* a = s.ahead[x];
  return c.r1 == v[0] && c.g1 == v[1] && c.b1 == v[2] &&
         (!ATKINSON || (c.r2 == a[0] && c.g2 == a[1] && c.b2 == a[2]));
}

// The trial's statistics from the records.
void tallyRecords(Search& s) {
  uint32_t tdr = 0, tdg = 0, tdb = 0;
  for (uint32_t x = 0; x < LINE_W; ++x) {
    int i = s.pick[x];
    const int16_t* v = s.val[x];
    s.stats[i][0] += uint32_t(v[0]);
    s.stats[i][1] += uint32_t(v[1]);
    s.stats[i][2] += uint32_t(v[2]);
    s.stats[i][3]++;
    tdr += uint32_t(std::abs(v[0] - s.ent[i][0]));
    tdg += uint32_t(std::abs(v[1] - s.ent[i][1]));
    tdb += uint32_t(std::abs(v[2] - s.ent[i][2]));
  }
  s.tdr = tdr;
  s.tdg = tdg;
  s.tdb = tdb;
}

#endif

// N independent chains in one loop: the processor works on the others while
// one waits for its nearest entry.
template <bool ATKINSON, int N>
void runTrials(Search* const* s) {
  Chain c[N];
  for (int k = 0; k < N; ++k) c[k] = chainStart(*s[k]);
  for (uint32_t x = 0; x < LINE_W; ++x)
    for (int k = 0; k < N; ++k) trialStep<ATKINSON>(*s[k], c[k], x);
  for (int k = 0; k < N; ++k) chainEnd(*s[k], c[k]);
}

// One line's trial split into segments whose chains run side by side. Each
// segment after the first starts WARM_UP pixels early as if no error reached
// it there, and by its first pixel mostly agrees with the true chain already.
// Each is then checked in line order: the true chain runs on from the end of
// the segment before until it meets the state recorded at the same pixel,
// after which the records are exact. The result is the trial the single
// chain gives, bit for bit.
constexpr uint32_t SEGMENTS = 4;
constexpr uint32_t WARM_UP = 8;
constexpr uint32_t SEGMENT_W = (LINE_W - WARM_UP) / SEGMENTS;
static_assert(WARM_UP + SEGMENTS * SEGMENT_W == LINE_W, "segments must tile the line");

// The first pixel of segment k; the first segment also takes the warm-up.
constexpr uint32_t segmentStart(uint32_t k) { return k == 0 ? 0 : WARM_UP + k * SEGMENT_W; }

template <bool ATKINSON>
void runSplitTrial(Search& s) {
  Keys keys = trialKeys(s);
  State st[SEGMENTS];
  st[0] = stateAt(s, 0);
  for (uint32_t k = 1; k < SEGMENTS; ++k) st[k] = stateAt(s, segmentStart(k) - WARM_UP);
  for (uint32_t x = 0; x < WARM_UP; ++x) {
    splitStep<ATKINSON, true>(s, keys, st[0], x);
    for (uint32_t k = 1; k < SEGMENTS; ++k)
      splitStep<ATKINSON, false>(s, keys, st[k], segmentStart(k) - WARM_UP + x);
  }
  for (uint32_t x = 0; x < SEGMENT_W; ++x) {
    splitStep<ATKINSON, true>(s, keys, st[0], WARM_UP + x);
    for (uint32_t k = 1; k < SEGMENTS; ++k)
      splitStep<ATKINSON, true>(s, keys, st[k], segmentStart(k) + x);
  }
  State in = st[0];  // the true state at the start of segment k
  for (uint32_t k = 1; k < SEGMENTS; ++k) {
    uint32_t x = segmentStart(k), end = x + SEGMENT_W;
    while (x < end && !sameState<ATKINSON>(s, in, x)) splitStep<ATKINSON, true>(s, keys, in, x++);
    if (x < end) in = st[k];
  }
  tallyRecords(s);
}

// Moves used entries to their centroids, splits unused ones off the most used
// and re-samples whatever is left from the picture's row.
void refine(paletteEntry* pal, ImageRef im, uint32_t y) {
  sortPaletteOnCount(pal, PAL_SIZE);
  int u = PAL_SIZE - 1;
  while (u >= 0 && pal[u].cnt > 0) --u;
  int n = PAL_SIZE - 1 - u;
  for (int i = PAL_SIZE - 1; i > u; --i) {
    uint32_t c = uint32_t(pal[i].cnt);
    pal[i].p = Pixel{uint8_t(pal[i].smr / c), uint8_t(pal[i].smg / c), uint8_t(pal[i].smb / c)};
  }
  int i = u;
  for (int k = 0; k < n && i >= 0; ++k, --i) {
    const Pixel& q = pal[i + n].p;
    Pixel& p = pal[i].p;
    p = Pixel{uint8_t((p.r + q.r) / 2), uint8_t((p.g + q.g) / 2), uint8_t((p.b + q.b) / 2)};
  }
  int m = u - n;
  if (m >= 0) {
    uint32_t s = LINE_W / uint32_t(m + 1);
    for (int k = m; k >= 0; --k) pal[k].p = imageGetPixel(im, s * uint32_t(k) + s / 2, y);
  }
}

// Restarts from the best palette, each channel moved by -10..+9 modulo 256.
void shake(paletteEntry* pal, const Pixel* bpal, ShrRandom* g) {
  for (int i = 0; i < PAL_SIZE; ++i) {
    Pixel p = bpal[i];
    p.r = uint8_t(p.r + shrRandomNext(g) % 20 - 10);
    p.g = uint8_t(p.g + shrRandomNext(g) % 20 - 10);
    p.b = uint8_t(p.b + shrRandomNext(g) % 20 - 10);
    pal[i].p = p;
  }
}

void keepBest(Search* s) {
  for (int j = 0; j < PAL_SIZE; ++j) s->bpal[j] = s->pal[j].p;
}

// Judges the trial just run and sets up the next one. True when the search
// has ended (bpal then holds its result).
bool searchEndTrial(Search* s) {
  for (int i = 0; i < PAL_SIZE; ++i) {
    s->pal[i].smr = s->stats[i][0];
    s->pal[i].smg = s->stats[i][1];
    s->pal[i].smb = s->stats[i][2];
    s->pal[i].cnt = int32_t(s->stats[i][3]);
  }
  uint32_t ler = s->ter;
  s->ter = s->tdr * s->tdr + s->tdg * s->tdg + s->tdb * s->tdb;  // modulo 2^32
  if (s->ter == 0) {
    keepBest(s);
    return true;
  }
  if (s->ter < s->ber) {
    keepBest(s);
    s->ber = s->ter;
    s->resets = 0;
  }
  if (s->ter < ler) {
    refine(s->pal, s->im, s->y);
  } else {
    if (++s->resets == s->quality) return true;
    s->ter = NO_ERROR_YET;  // the next trial always counts as a decrease
    shake(s->pal, s->bpal, &s->rng);
  }
  if (++s->trial == MAX_TRIALS) return true;
  prepareTrial(s);
  return false;
}

// Lines searched side by side in one thread; a slot takes the next line as
// soon as its search ends. With one or two lines busy, each trial is split
// along its line instead: two chains side by side still wait most of the time.
constexpr int SLOTS = 4;

template <bool ATKINSON>
void searchLines(NextLineJob next, void* ctx, ImageRef im, int quality) {
  Search slot[SLOTS];
  bool busy[SLOTS];
  LineJob job;
  for (int k = 0; k < SLOTS; ++k) {
    busy[k] = next(ctx, &job);
    if (busy[k]) searchBegin(&slot[k], job, im, quality);
  }
  for (;;) {
    Search* active[SLOTS];
    int n = 0;
    for (int k = 0; k < SLOTS; ++k)
      if (busy[k]) active[n++] = &slot[k];
    switch (n) {
      case 0: return;
      case 1: runSplitTrial<ATKINSON>(*active[0]); break;
      case 2:
        runSplitTrial<ATKINSON>(*active[0]);
        runSplitTrial<ATKINSON>(*active[1]);
        break;
      case 3: runTrials<ATKINSON, 3>(active); break;
      default: runTrials<ATKINSON, 4>(active); break;
    }
    for (int k = 0; k < SLOTS; ++k) {
      if (!busy[k] || !searchEndTrial(&slot[k])) continue;
      busy[k] = next(ctx, &job);
      if (busy[k]) searchBegin(&slot[k], job, im, quality);
    }
  }
}

struct SingleJob {
  LineJob job;
  bool given;
};

bool takeSingle(void* ctx, LineJob* job) {
  SingleJob* s = static_cast<SingleJob*>(ctx);
  if (s->given) return false;
  s->given = true;
  *job = s->job;
  return true;
}

}  // namespace

uint32_t shrClockSeed() { return uint32_t(std::time(nullptr)); }

void shrRandomSeed(ShrRandom* g, uint32_t seed) {
  if (seed == 0) seed = 1;
  int32_t word = int32_t(seed);
  g->s[0] = seed;
  for (int i = 1; i < 31; ++i) {
    // 16807 * word mod (2^31 - 1) without overflow, as the platform does it.
    int64_t hi = word / 127773;
    int64_t lo = word % 127773;
    word = int32_t(16807 * lo - 2836 * hi);
    if (word < 0) word += 2147483647;
    g->s[i] = uint32_t(word);
  }
  g->f = 3;
  g->r = 0;
  for (int i = 0; i < 310; ++i) shrRandomNext(g);
}

int32_t shrRandomNext(ShrRandom* g) {
  uint32_t v = g->s[g->f] += g->s[g->r];
  // Both indices step round the 31 words; a compare is cheaper than % 31.
  g->f = g->f == 30 ? 0 : g->f + 1;
  g->r = g->r == 30 ? 0 : g->r + 1;
  return int32_t(v >> 1);
}

int comparePaletteOnCount(const void* a, const void* b) {
  return static_cast<const paletteEntry*>(a)->cnt - static_cast<const paletteEntry*>(b)->cnt;
}

void sortPaletteOnCount(paletteEntry* pal, int n) {
  // Insertion is enough for 16 entries, and its strict comparison keeps equal
  // counts in order.
  for (int i = 1; i < n; ++i) {
    paletteEntry e = pal[i];
    int j = i;
    for (; j > 0 && pal[j - 1].cnt > e.cnt; --j) pal[j] = pal[j - 1];
    pal[j] = e;
  }
}

void GS320DitherPaletteLines(NextLineJob next, void* ctx, DitherType alg, ImageRef im,
                             int quality) {
  if (alg == ATKIN)
    searchLines<true>(next, ctx, im, quality);
  else
    searchLines<false>(next, ctx, im, quality);
}

void GS320DitherPaletteSeeded(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality,
                              uint32_t seed) {
  SingleJob single{LineJob{bpal, y, seed}, false};
  GS320DitherPaletteLines(takeSingle, &single, alg, im, quality);
}

void GS320DitherPalette(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality) {
  GS320DitherPaletteSeeded(bpal, alg, im, y, quality, shrClockSeed());
}
