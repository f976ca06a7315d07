#include "shr/shr16_encode.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

// SSE2 is part of every x86-64; elsewhere, or built with -DVORLIX_NO_SIMD to
// check it, the same distances are computed one entry at a time.
#if defined(__SSE2__) && !defined(VORLIX_NO_SIMD)
#include <emmintrin.h>
#define VORLIX_SHR16_SSE2 1
#endif

#include "hires/entry_keys.h"
#include "hires/packbytes.h"
#include "shr/parallel_for.h"
#include "shr/quantize.h"
#include "shr/shr_screen.h"

namespace {

constexpr int GROUPS = 16;
constexpr int ENTRIES = 16;
constexpr uint32_t W = 320;
constexpr uint32_t H = 200;
constexpr int CHAINS = 4;  // palettes tried side by side on one line
constexpr uint32_t CANDIDATES = H + GROUPS;
constexpr int MAX_ROUNDS = 64;  // rounds of the grouping, at most (each must lower the cost)
constexpr int MAX_TRIED = 16;  // line palettes tried per palette and round, at most
constexpr int MERGE_STEPS = 6;  // Lloyd steps of a merged palette per round
// A merged palette averages away the extreme colours that dithering mixes
// from, which the line cost undervalues: on photographs it wins by a few
// percent and looks worse. It is taken only when its cost is below 3/4 of
// the best line palette's, as where lines of few flat colours must share.
constexpr int64_t MERGE_GAIN_NUM = 3;
constexpr int64_t MERGE_GAIN_DEN = 4;

#if VORLIX_SHR16_SSE2

// A palette laid out for the distance loops: four entries per vector, and
// the entries as (r, g, b, 0) for the error.
struct PaletteV {
  __m128 r[4], g[4], b[4], idx[4];
  __m128i mulRG[4], mulB[4], base[4];  // keyed entries (see chainKey)
  alignas(16) int16_t ent[ENTRIES][4];
};

// The key of entry e for a working value v is 16 * (dist(v, e) - |v|^2 +
// 2^18) + e's index: in the order of the distances (|v|^2 is common to all
// entries), ties going to the lowest index, never negative and below 2^23.
// With the exponent bits of 2^23 above it, each key is the bit pattern of the
// float 2^23 + key, so float minimums order keys as integers. 16 * (|e|^2 -
// 2 v.e) is two multiply-adds of v's 16-bit pairs with -32 e.
constexpr int32_t KEY_BIAS = 1 << 18;
constexpr int32_t KEY_EXPONENT = 0x4B000000;

PaletteV paletteV(const Pixel* pal) {
  PaletteV q;
  for (int v = 0; v < 4; ++v) {
    const Pixel* p = pal + 4 * v;
    q.r[v] = _mm_setr_ps(p[0].r, p[1].r, p[2].r, p[3].r);
    q.g[v] = _mm_setr_ps(p[0].g, p[1].g, p[2].g, p[3].g);
    q.b[v] = _mm_setr_ps(p[0].b, p[1].b, p[2].b, p[3].b);
    q.idx[v] = _mm_setr_ps(float(4 * v), float(4 * v + 1), float(4 * v + 2), float(4 * v + 3));
  }
  for (int k = 0; k < ENTRIES; ++k) {
    q.ent[k][0] = pal[k].r;
    q.ent[k][1] = pal[k].g;
    q.ent[k][2] = pal[k].b;
    q.ent[k][3] = 0;
  }
  for (int v = 0; v < 4; ++v) {
    alignas(16) int32_t rg[4], b[4], base[4];
    for (int j = 0; j < 4; ++j) {
      const int16_t* e = q.ent[4 * v + j];
      rg[j] = int32_t(uint16_t(-32 * e[0])) | int32_t(uint32_t(uint16_t(-32 * e[1])) << 16);
      b[j] = int32_t(uint16_t(-32 * e[2]));
      base[j] = (16 * (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + KEY_BIAS) + 4 * v + j) | KEY_EXPONENT;
    }
    q.mulRG[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(rg));
    q.mulB[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    q.base[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(base));
  }
  return q;
}

inline float horizontalMin(__m128 m) {
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(m);
}

inline __m128 dist4(const PaletteV& q, int v, __m128 r, __m128 g, __m128 b) {
  __m128 dr = _mm_sub_ps(r, q.r[v]);
  __m128 dg = _mm_sub_ps(g, q.g[v]);
  __m128 db = _mm_sub_ps(b, q.b[v]);
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
}

// 16 * squared distance + index of the entry nearest to a whole-numbered
// colour: exact in a float (below 2^24), so that one minimum gives the
// distance and, among equal distances, the lowest index.
inline int32_t nearestKey(const PaletteV& q, __m128 r, __m128 g, __m128 b) {
  const __m128 sixteen = _mm_set1_ps(16.0f);
  __m128 m = _mm_add_ps(_mm_mul_ps(dist4(q, 0, r, g, b), sixteen), q.idx[0]);
  for (int v = 1; v < 4; ++v)
    m = _mm_min_ps(m, _mm_add_ps(_mm_mul_ps(dist4(q, v, r, g, b), sixteen), q.idx[v]));
  return int32_t(horizontalMin(m));
}

// Squared distance from any colour c to the nearest entry.
inline float nearestDist(const PaletteV& q, const float* c) {
  __m128 r = _mm_set1_ps(c[0]), g = _mm_set1_ps(c[1]), b = _mm_set1_ps(c[2]);
  __m128 m = dist4(q, 0, r, g, b);
  for (int v = 1; v < 4; ++v) m = _mm_min_ps(m, dist4(q, v, r, g, b));
  return horizontalMin(m);
}

inline int nearestIndex(const PaletteV& q, Pixel p) {
  return nearestKey(q, _mm_set1_ps(p.r), _mm_set1_ps(p.g), _mm_set1_ps(p.b)) & 15;
}

inline __m128i load4(const int16_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// v / 2^BITS truncated toward zero, as C division does.
template <int BITS>
inline __m128i divTrunc(__m128i v) {
  __m128i bias = _mm_and_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16((1 << BITS) - 1));
  return _mm_srai_epi16(_mm_add_epi16(v, bias), BITS);
}

inline __m128i clampChannels(__m128i v) {
  return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(255)), _mm_setzero_si128());
}

// One line dithered with one palette, error passed along the line only.
struct Chain {
  const PaletteV* q;
  __m128i cur;   // working value of the current pixel
  __m128i next;  // Atkinson: what has reached the pixel after it so far
  int64_t cost;
};

Chain chainStart(const PaletteV* q, const int16_t (*src)[4]) {
  return Chain{q, load4(src[0]), load4(src[1]), 0};
}

// The key of the entry nearest to the working value v (see KEY_BIAS).
inline int32_t chainKey(const PaletteV& q, __m128i v) { return minEntryKey(q, v); }

// |v|^2 of a working value.
inline int32_t squaredLength(__m128i v) {
  __m128i sq = _mm_madd_epi16(v, v);  // (r^2 + g^2, b^2, ...)
  return _mm_cvtsi128_si32(_mm_add_epi32(sq, _mm_shuffle_epi32(sq, 0x55)));
}

template <bool ATKINSON>
inline void chainStep(Chain& c, const int16_t (*src)[4], uint32_t x) {
  int32_t key = chainKey(*c.q, c.cur);
  c.cost += (key >> 4) - KEY_BIAS + squaredLength(c.cur);
  __m128i err = _mm_sub_epi16(c.cur, load4(c.q->ent[key & 15]));
  if (ATKINSON) {
    __m128i share = divTrunc<3>(err);
    c.cur = clampChannels(_mm_add_epi16(c.next, share));
    c.next = clampChannels(_mm_add_epi16(load4(src[x + 2]), share));
  } else {
    __m128i err7 = _mm_sub_epi16(_mm_slli_epi16(err, 3), err);
    c.cur = clampChannels(_mm_add_epi16(load4(src[x + 1]), divTrunc<4>(err7)));
  }
}

#else

struct PaletteV {
  int32_t ent[ENTRIES][4];
};

PaletteV paletteV(const Pixel* pal) {
  PaletteV q;
  for (int k = 0; k < ENTRIES; ++k) {
    q.ent[k][0] = pal[k].r;
    q.ent[k][1] = pal[k].g;
    q.ent[k][2] = pal[k].b;
    q.ent[k][3] = 0;
  }
  return q;
}

inline int32_t nearestKeyOf(const PaletteV& q, int32_t r, int32_t g, int32_t b) {
  int32_t best = INT32_MAX;
  for (int k = 0; k < ENTRIES; ++k) {
    int32_t dr = r - q.ent[k][0], dg = g - q.ent[k][1], db = b - q.ent[k][2];
    int32_t key = (dr * dr + dg * dg + db * db) * 16 + k;
    best = key < best ? key : best;
  }
  return best;
}

inline float nearestDist(const PaletteV& q, const float* c) {
  float best = 3.0e38f;
  for (int k = 0; k < ENTRIES; ++k) {
    float dr = c[0] - float(q.ent[k][0]), dg = c[1] - float(q.ent[k][1]);
    float db = c[2] - float(q.ent[k][2]);
    float d = dr * dr + dg * dg + db * db;
    best = d < best ? d : best;
  }
  return best;
}

inline int nearestIndex(const PaletteV& q, Pixel p) { return nearestKeyOf(q, p.r, p.g, p.b) & 15; }

int32_t clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

struct Chain {
  const PaletteV* q;
  int32_t cur[3], next[3];
  int64_t cost;
};

Chain chainStart(const PaletteV* q, const int16_t (*src)[4]) {
  return Chain{q, {src[0][0], src[0][1], src[0][2]}, {src[1][0], src[1][1], src[1][2]}, 0};
}

template <bool ATKINSON>
inline void chainStep(Chain& c, const int16_t (*src)[4], uint32_t x) {
  int32_t key = nearestKeyOf(*c.q, c.cur[0], c.cur[1], c.cur[2]);
  c.cost += key >> 4;
  const int32_t* e = c.q->ent[key & 15];
  for (int ch = 0; ch < 3; ++ch) {
    int32_t err = c.cur[ch] - e[ch];
    if (ATKINSON) {
      c.cur[ch] = clamp8(c.next[ch] + err / 8);
      c.next[ch] = clamp8(src[x + 2][ch] + err / 8);
    } else {
      c.cur[ch] = clamp8(src[x + 1][ch] + 7 * err / 16);
    }
  }
}

#endif

// Everything the search works on; one block from the heap, so that running
// short of memory is a reported failure rather than a crash.
struct Work {
  // The picture as (r, g, b, 0), each line with two black pixels after it
  // that take the error pushed past its end.
  alignas(16) int16_t src[H][W + 2][4];
  // The palettes a palette can be: first the 3200-colour search's palette of
  // each line, then one merged from its lines' palettes for each palette.
  Pixel candPal[CANDIDATES][ENTRIES];
  PaletteV candQ[CANDIDATES];    // the same, laid out for the distance loops
  float summary[H][ENTRIES][4];  // each line as 16 weighted colours: (r, g, b, weight)
  float match[H][H];             // cost of line y's summary under line z's palette
  uint32_t chosen[GROUPS];       // the candidate each palette is
  uint8_t palnum[H];
  int64_t cost[H][CANDIDATES];  // cost of line y dithered with a candidate; -1 until needed
  const ShrEncodeSettings* settings;
  DitherType alg;
  int candidates;  // line palettes tried for each palette per round
};

// Costs of line y dithered with each of the n palettes `qs`, four at a time:
// the chains are independent, so each fills the others' waits.
template <bool ATKINSON>
void lineCostsWith(const Work& w, uint32_t y, const PaletteV* const* qs, int n, int64_t* out) {
  const int16_t(*src)[4] = w.src[y];
  for (int at = 0; at < n; at += CHAINS) {
    Chain c[CHAINS];
    for (int k = 0; k < CHAINS; ++k) c[k] = chainStart(qs[at + k < n ? at + k : at], src);
    for (uint32_t x = 0; x < W; ++x)
      for (int k = 0; k < CHAINS; ++k) chainStep<ATKINSON>(c[k], src, x);
    for (int k = 0; k < CHAINS && at + k < n; ++k) out[at + k] = c[k].cost;
  }
}

// The cost of a line under a palette: the line dithered with it, error passed
// along the line only, summing the squared distance from each working value
// to its entry. Colours the palette cannot mix keep the error growing, so
// the cost tells how well the palette can reproduce the line, not only how
// near its entries lie.
void lineCosts(const Work& w, uint32_t y, const PaletteV* const* qs, int n, int64_t* out) {
  if (w.alg == ATKIN)
    lineCostsWith<true>(w, y, qs, n, out);
  else
    lineCostsWith<false>(w, y, qs, n, out);
}

void loadPicture(Work& w, ImageRef im) {
  for (uint32_t y = 0; y < H; ++y) {
    const Pixel* row = imageGetPixelRef(im, 0, y);
    for (uint32_t x = 0; x < W + 2; ++x) {
      Pixel p = x < W ? row[x] : Pixel{0, 0, 0};
      int16_t* c = w.src[y][x];
      c[0] = p.r;
      c[1] = p.g;
      c[2] = p.b;
      c[3] = 0;
    }
  }
  for (uint32_t y = 0; y < H; ++y) w.candQ[y] = paletteV(w.candPal[y]);
}

// Line y as 16 weighted colours: its pixels split by the nearest entry of its
// own palette, each part by its mean and size.
void summariseLine(Work& w, ImageRef im, uint32_t y) {
  const Pixel* row = imageGetPixelRef(im, 0, y);
  int64_t sum[ENTRIES][4] = {};
  for (uint32_t x = 0; x < W; ++x) {
    int64_t* s = sum[nearestIndex(w.candQ[y], row[x])];
    s[0] += row[x].r;
    s[1] += row[x].g;
    s[2] += row[x].b;
    s[3] += 1;
  }
  for (int k = 0; k < ENTRIES; ++k) {
    float* s = w.summary[y][k];
    int64_t n = sum[k][3] > 0 ? sum[k][3] : 1;
    for (int ch = 0; ch < 3; ++ch) s[ch] = float(sum[k][ch]) / float(n);
    s[3] = float(sum[k][3]);
  }
}

// The approximate cost of line y under every line palette, from its summary.
void matchLine(Work& w, uint32_t y) {
  for (uint32_t z = 0; z < H; ++z) {
    double c = 0;
    for (int k = 0; k < ENTRIES; ++k) {
      const float* s = w.summary[y][k];
      if (s[3] > 0) c += double(s[3]) * nearestDist(w.candQ[z], s);
    }
    w.match[y][z] = float(c);
  }
}

// Picks the 16 line palettes that together serve all lines best by the
// summaries, one at a time, each the one that lowers the total most; the
// lowest line number wins ties. Every line joins the palette nearest it.
void chooseStartPalettes(Work& w) {
  float best[H];
  for (float& b : best) b = 3.0e38f;
  for (int g = 0; g < GROUPS; ++g) {
    uint32_t pick = 0;
    double pickTotal = 0;
    for (uint32_t z = 0; z < H; ++z) {
      double total = 0;
      for (uint32_t y = 0; y < H; ++y) total += best[y] < w.match[y][z] ? best[y] : w.match[y][z];
      if (z == 0 || total < pickTotal) {
        pick = z;
        pickTotal = total;
      }
    }
    for (uint32_t y = 0; y < H; ++y) {
      if (w.match[y][pick] < best[y]) {
        best[y] = w.match[y][pick];
        w.palnum[y] = uint8_t(g);
      }
    }
    w.chosen[g] = pick;
  }
}

// Makes sure the costs of line y under the palettes of the n lines `zs` are
// known, working out those that are not. Only row y changes, so calls for
// different lines can run side by side.
void needCosts(Work& w, uint32_t y, const uint32_t* zs, int n) {
  const PaletteV* qs[CANDIDATES];
  uint32_t missing[CANDIDATES];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t z = zs[i];
    if (w.cost[y][z] >= 0) continue;
    w.cost[y][z] = 0;  // a line palette named twice is worked out once
    missing[m] = z;
    qs[m++] = &w.candQ[z];
  }
  int64_t c[CANDIDATES];
  lineCosts(w, y, qs, m, c);
  for (int i = 0; i < m; ++i) w.cost[y][missing[i]] = c[i];
}

// Moves every line to its cheapest palette (the lowest number on ties) and
// returns the total. Then a palette left without lines becomes the palette of
// the line served worst, which takes it.
int64_t assignLines(Work& w) {
  int members[GROUPS] = {};
  int64_t total = 0;
  for (uint32_t y = 0; y < H; ++y) {
    const int64_t* c = w.cost[y];
    int best = 0;
    for (int g = 1; g < GROUPS; ++g)
      if (c[w.chosen[g]] < c[w.chosen[best]]) best = g;
    w.palnum[y] = uint8_t(best);
    total += c[w.chosen[best]];
    ++members[best];
  }
  for (int g = 0; g < GROUPS; ++g) {
    if (members[g] > 0) continue;
    int64_t worst = -1;
    uint32_t pick = H;
    for (uint32_t y = 0; y < H; ++y) {
      int64_t c = w.cost[y][w.chosen[w.palnum[y]]];
      if (members[w.palnum[y]] > 1 && c > worst) {
        worst = c;
        pick = y;
      }
    }
    if (pick == H) break;  // fewer distinct lines than palettes
    --members[w.palnum[pick]];
    ++members[g];
    w.palnum[pick] = uint8_t(g);
    w.chosen[g] = pick;
  }
  return total;
}

// A palette merged from the palettes of the n `lines`: Lloyd steps from
// `pal` over all their entries, each weighted by the pixels of its line
// nearest it, rounded to representable colours. An entry that no colour
// chooses moves to the colour served worst.
void mergePalettes(const Work& w, const uint32_t* lines, uint32_t n, Pixel* pal) {
  for (int step = 0; step < MERGE_STEPS; ++step) {
    PaletteV q = paletteV(pal);
    double sum[ENTRIES][4] = {};
    double worst = 0;
    Pixel worstColour{0, 0, 0};
    for (uint32_t i = 0; i < n; ++i)
      for (int k = 0; k < ENTRIES; ++k) {
        const Pixel& e = w.candPal[lines[i]][k];
        double weight = w.summary[lines[i]][k][3];
        if (weight == 0) continue;
        int near = nearestIndex(q, e);
        double* s = sum[near];
        s[0] += weight * e.r;
        s[1] += weight * e.g;
        s[2] += weight * e.b;
        s[3] += weight;
        double miss = weight * pixelDist(e, pal[near]);
        if (miss > worst) {
          worst = miss;
          worstColour = e;
        }
      }
    for (int k = 0; k < ENTRIES; ++k) {
      const double* s = sum[k];
      if (s[3] > 0) {
        pal[k] = Pixel{gsColor(uint8_t(s[0] / s[3] + 0.5)), gsColor(uint8_t(s[1] / s[3] + 0.5)),
                       gsColor(uint8_t(s[2] / s[3] + 0.5))};
      } else if (worst > 0) {
        pal[k] = worstColour;
        worst = 0;  // one entry per step: the next worst is found again
      }
    }
  }
}

// Gives palette g the candidate that serves its lines best: of the palette it
// has, the line palettes that do best by the summaries and a palette merged
// from its lines' palettes, each tried on its lines in full. The first
// lowest wins, so a palette changes only for a strictly better one. True when
// the merged palette was chosen (it is then at its candidate's place).
bool updatePalette(Work& w, int g) {
  uint32_t lines[H];
  uint32_t n = 0;
  for (uint32_t y = 0; y < H; ++y)
    if (w.palnum[y] == g) lines[n++] = y;
  if (n == 0) return false;
  double rough[H];
  for (uint32_t z = 0; z < H; ++z) {
    rough[z] = 0;
    for (uint32_t i = 0; i < n; ++i) rough[z] += w.match[lines[i]][z];
  }
  uint32_t cand[MAX_TRIED + 1];
  int count = 0;
  cand[count++] = w.chosen[g];
  for (int k = 0; k < w.candidates; ++k) {
    uint32_t pick = H;
    for (uint32_t z = 0; z < H; ++z) {
      bool taken = false;
      for (int j = 0; j < count; ++j) taken = taken || cand[j] == z;
      if (!taken && (pick == H || rough[z] < rough[pick])) pick = z;
    }
    if (pick == H) break;
    cand[count++] = pick;
  }
  Pixel merged[ENTRIES];
  std::memcpy(merged, w.candPal[w.chosen[g]], sizeof merged);
  mergePalettes(w, lines, n, merged);
  PaletteV mergedQ = paletteV(merged);
  const PaletteV* mq = &mergedQ;
  int64_t total[MAX_TRIED + 1] = {};
  int64_t mergedTotal = 0;
  for (uint32_t i = 0; i < n; ++i) {
    needCosts(w, lines[i], cand, count);
    for (int j = 0; j < count; ++j) total[j] += w.cost[lines[i]][cand[j]];
    int64_t c;
    lineCosts(w, lines[i], &mq, 1, &c);
    mergedTotal += c;
  }
  int best = 0;
  for (int j = 1; j < count; ++j)
    if (total[j] < total[best]) best = j;
  if (mergedTotal * MERGE_GAIN_DEN < total[best] * MERGE_GAIN_NUM) {
    std::memcpy(w.candPal[H + g], merged, sizeof merged);
    w.candQ[H + g] = mergedQ;
    w.chosen[g] = H + g;
    return true;
  }
  w.chosen[g] = cand[best];
  return false;
}

// Rounds of moving every line to the palette that serves it best and giving
// each palette the candidate that serves its lines best, while the total cost
// falls; keeps the best palettes in `pal`.
void groupLines(Work& w, int rounds, Pixel (*pal)[ENTRIES]) {
  uint8_t bestNum[H];
  int64_t bestTotal = INT64_MAX;
  for (int round = 0; round < rounds; ++round) {
    shrParallelFor(int(H), *w.settings, [&](int y) { needCosts(w, uint32_t(y), w.chosen, GROUPS); });
    int64_t total = assignLines(w);
    if (total >= bestTotal) break;
    bestTotal = total;
    for (int g = 0; g < GROUPS; ++g) std::memcpy(pal[g], w.candPal[w.chosen[g]], sizeof pal[g]);
    std::memcpy(bestNum, w.palnum, sizeof bestNum);
    bool renewed[GROUPS];
    shrParallelFor(GROUPS, *w.settings, [&](int g) { renewed[g] = updatePalette(w, g); });
    for (int g = 0; g < GROUPS; ++g)
      if (renewed[g])
        for (uint32_t y = 0; y < H; ++y) w.cost[y][H + g] = -1;  // known for its own lines only
  }
  std::memcpy(w.palnum, bestNum, sizeof bestNum);
}

void outOfMemory() { std::fprintf(stderr, "Out of memory in shr16Dither.\n"); }

}  // namespace

bool shr16FindPalettes(DitherType alg, ImageRef im, int quality, const ShrEncodeSettings& settings,
                       Shr16Palettes* out) {
  std::unique_ptr<Work> w(new (std::nothrow) Work);
  if (!w) {
    outOfMemory();
    return false;
  }
  // The line search shows the quality as given; the grouping counts <= 0 as 1.
  GS320FindPalettes(alg, im, quality, w->candPal, settings);
  int effort = quality <= 0 ? 1 : quality > MAX_ROUNDS ? MAX_ROUNDS : quality;
  w->settings = &settings;
  w->alg = alg;
  w->candidates = effort / 2 < 2 ? 2 : effort / 2 > MAX_TRIED ? MAX_TRIED : effort / 2;
  loadPicture(*w, im);
  std::memset(w->cost, 0xFF, sizeof w->cost);
  shrParallelFor(int(H), *w->settings, [&](int y) { summariseLine(*w, im, uint32_t(y)); });
  shrParallelFor(int(H), *w->settings, [&](int y) { matchLine(*w, uint32_t(y)); });
  chooseStartPalettes(*w);
  groupLines(*w, effort + 1, out->pal);
  std::memcpy(out->palnum, w->palnum, sizeof out->palnum);
  return true;
}

void shr16DitherScreen(const Dither& alg, ImageRef im, const Shr16Palettes& pals, uint8_t* screen) {
  for (uint32_t y = 0; y < H; ++y)
    GS320DitherLine(alg, im, y, pals.pal[pals.palnum[y]], screen + SHR_SCREEN_LINE_BYTES * y);
  shrScreenFinish(screen, pals.palnum, pals.pal);
}

uint32_t shr16Dither(const Dither& alg, ImageRef im, int quality, int pack, uint8_t* screen,
                     const ShrEncodeSettings& settings) {
  Shr16Palettes pals;
  if (!shr16FindPalettes(ditherSearchForm(alg), im, quality, settings, &pals)) return 0;
  shr16DitherScreen(alg, im, pals, screen);
  if (!pack) return SHR_SCREEN_BYTES;
  obuf ob;
  if (!settings.pack(screen, SHR_SCREEN_BYTES, &ob)) {
    outOfMemory();
    return 0;
  }
  std::memcpy(screen, ob.p, ob.len);
  std::free(ob.p);
  return ob.len;
}
