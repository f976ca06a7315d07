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

#include "shr/quantize.h"

namespace {

constexpr int PAL_SIZE = 16;
constexpr uint32_t LINE_W = 320;
constexpr int MAX_TRIALS = 32768;
constexpr uint32_t NO_ERROR_YET = 0xFFFFFFFF;

uint32_t clockSeed() { return uint32_t(std::time(nullptr)); }

SeedSource seedSource = clockSeed;

int32_t clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The trial palette laid out for the nearest-entry step. Distances are exact
// integers; each is keyed as dist * 16 + index so that one minimum gives the
// nearest entry with the lowest index winning ties.
struct TrialTables {
#if VORLIX_SEARCH_SSE2
  __m128i vrg[4];  // entries 4k..4k+3 as 16-bit (red, green) pairs
  __m128i vb[4];   // the same entries as 16-bit (blue, 0) pairs
  __m128i vidx[4];
#endif
  int32_t r[PAL_SIZE], g[PAL_SIZE], b[PAL_SIZE];
};

void buildTables(TrialTables* t, const paletteEntry* pal) {
  for (int i = 0; i < PAL_SIZE; ++i) {
    t->r[i] = pal[i].p.r;
    t->g[i] = pal[i].p.g;
    t->b[i] = pal[i].p.b;
  }
#if VORLIX_SEARCH_SSE2
  for (int k = 0; k < 4; ++k) {
    const int* r = t->r + 4 * k;
    const int* g = t->g + 4 * k;
    const int* b = t->b + 4 * k;
    t->vrg[k] = _mm_setr_epi32(r[0] | g[0] << 16, r[1] | g[1] << 16, r[2] | g[2] << 16,
                              r[3] | g[3] << 16);
    t->vb[k] = _mm_setr_epi32(b[0], b[1], b[2], b[3]);
    t->vidx[k] = _mm_setr_epi32(4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3);
  }
#endif
}

#if VORLIX_SEARCH_SSE2
// Keys stay below 2^22, so they are exact in single precision and the
// minimum can use the float instructions that plain SSE2 has.
inline __m128 entryKeys(const TrialTables& t, __m128i prg, __m128i pb, int k) {
  __m128i d1 = _mm_sub_epi16(prg, t.vrg[k]);
  __m128i d2 = _mm_sub_epi16(pb, t.vb[k]);
  __m128i dist = _mm_add_epi32(_mm_madd_epi16(d1, d1), _mm_madd_epi16(d2, d2));
  return _mm_cvtepi32_ps(_mm_or_si128(_mm_slli_epi32(dist, 4), t.vidx[k]));
}

inline int nearestEntry(const TrialTables& t, int32_t r, int32_t g, int32_t b) {
  __m128i prg = _mm_set1_epi32(r | g << 16);
  __m128i pb = _mm_set1_epi32(b);
  __m128 m = _mm_min_ps(_mm_min_ps(entryKeys(t, prg, pb, 0), entryKeys(t, prg, pb, 1)),
                        _mm_min_ps(entryKeys(t, prg, pb, 2), entryKeys(t, prg, pb, 3)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_si32(m) & 15;
}
#else
inline int nearestEntry(const TrialTables& t, int32_t r, int32_t g, int32_t b) {
  int32_t best = INT32_MAX;
  for (int i = 0; i < PAL_SIZE; ++i) {
    int32_t dr = r - t.r[i], dg = g - t.g[i], db = b - t.b[i];
    int32_t key = (dr * dr + dg * dg + db * db) << 4 | i;
    best = key < best ? key : best;
  }
  return best & 15;
}
#endif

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
  TrialTables tables;
  // The row, with two spare pixels that take the error pushed past its end.
  int32_t srcR[LINE_W + 2], srcG[LINE_W + 2], srcB[LINE_W + 2];
  // Statistics of the running trial.
  int32_t cnt[PAL_SIZE];
  uint32_t smr[PAL_SIZE], smg[PAL_SIZE], smb[PAL_SIZE];
  uint32_t tdr, tdg, tdb;
};

void prepareTrial(Search* s) {
  for (int i = 0; i < PAL_SIZE; ++i) {
    s->pal[i].p = gsPixel(s->pal[i].p);
    s->cnt[i] = 0;
    s->smr[i] = s->smg[i] = s->smb[i] = 0;
  }
  buildTables(&s->tables, s->pal);
  s->tdr = s->tdg = s->tdb = 0;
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
  for (uint32_t x = 0; x < LINE_W; ++x) {
    s->srcR[x] = row[x].r;
    s->srcG[x] = row[x].g;
    s->srcB[x] = row[x].b;
  }
  for (uint32_t x = LINE_W; x < LINE_W + 2; ++x) s->srcR[x] = s->srcG[x] = s->srcB[x] = 0;
  prepareTrial(s);
}

// The serial state of a trial as it walks the line: the working value of the
// current pixel and, for Atkinson, what has reached the pixel after it.
struct Chain {
  int32_t r1, g1, b1;
  int32_t r2, g2, b2;
  uint32_t tdr, tdg, tdb;
};

Chain chainStart(const Search& s) {
  return Chain{s.srcR[0], s.srcG[0], s.srcB[0], s.srcR[1], s.srcG[1], s.srcB[1], 0, 0, 0};
}

template <bool ATKINSON>
inline void trialStep(Search& s, Chain& c, uint32_t x) {
  int32_t r = c.r1, g = c.g1, b = c.b1;
  int i = nearestEntry(s.tables, r, g, b);
  s.cnt[i]++;
  s.smr[i] += uint32_t(r);
  s.smg[i] += uint32_t(g);
  s.smb[i] += uint32_t(b);
  int32_t dr = r - s.tables.r[i], dg = g - s.tables.g[i], db = b - s.tables.b[i];
  c.tdr += uint32_t(std::abs(dr));
  c.tdg += uint32_t(std::abs(dg));
  c.tdb += uint32_t(std::abs(db));
  if (ATKINSON) {
    int32_t sr = dr / 8, sg = dg / 8, sb = db / 8;
    c.r1 = clamp8(c.r2 + sr);
    c.g1 = clamp8(c.g2 + sg);
    c.b1 = clamp8(c.b2 + sb);
    c.r2 = clamp8(s.srcR[x + 2] + sr);
    c.g2 = clamp8(s.srcG[x + 2] + sg);
    c.b2 = clamp8(s.srcB[x + 2] + sb);
  } else {
    c.r1 = clamp8(s.srcR[x + 1] + 7 * dr / 16);
    c.g1 = clamp8(s.srcG[x + 1] + 7 * dg / 16);
    c.b1 = clamp8(s.srcB[x + 1] + 7 * db / 16);
  }
}

void chainEnd(Search& s, const Chain& c) {
  s.tdr = c.tdr;
  s.tdg = c.tdg;
  s.tdb = c.tdb;
}

template <bool ATKINSON>
void runTrial(Search& s) {
  Chain c = chainStart(s);
  for (uint32_t x = 0; x < LINE_W; ++x) trialStep<ATKINSON>(s, c, x);
  chainEnd(s, c);
}

// Two independent chains in one loop: the processor works on one while the
// other waits for its nearest entry.
template <bool ATKINSON>
void runTrialPair(Search& a, Search& b) {
  Chain ca = chainStart(a), cb = chainStart(b);
  for (uint32_t x = 0; x < LINE_W; ++x) {
    trialStep<ATKINSON>(a, ca, x);
    trialStep<ATKINSON>(b, cb, x);
  }
  chainEnd(a, ca);
  chainEnd(b, cb);
}

// Moves used entries to their centroids, splits unused ones off the most used
// and re-samples whatever is left from the picture's row.
void refine(paletteEntry* pal, ImageRef im, uint32_t y) {
  std::qsort(pal, PAL_SIZE, sizeof(paletteEntry), comparePaletteOnCount);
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
    s->pal[i].cnt = s->cnt[i];
    s->pal[i].smr = s->smr[i];
    s->pal[i].smg = s->smg[i];
    s->pal[i].smb = s->smb[i];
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

template <bool ATKINSON>
void searchLines(NextLineJob next, void* ctx, ImageRef im, int quality) {
  Search slot[2];
  bool busy[2];
  LineJob job;
  for (int k = 0; k < 2; ++k) {
    busy[k] = next(ctx, &job);
    if (busy[k]) searchBegin(&slot[k], job, im, quality);
  }
  while (busy[0] || busy[1]) {
    if (busy[0] && busy[1])
      runTrialPair<ATKINSON>(slot[0], slot[1]);
    else
      runTrial<ATKINSON>(slot[busy[0] ? 0 : 1]);
    for (int k = 0; k < 2; ++k) {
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

void setShrSeedSource(SeedSource src) { seedSource = src ? src : clockSeed; }

uint32_t shrSeed() { return seedSource(); }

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
  g->f = (g->f + 1) % 31;
  g->r = (g->r + 1) % 31;
  return int32_t(v >> 1);
}

int comparePaletteOnCount(const void* a, const void* b) {
  return static_cast<const paletteEntry*>(a)->cnt - static_cast<const paletteEntry*>(b)->cnt;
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
  GS320DitherPaletteSeeded(bpal, alg, im, y, quality, shrSeed());
}
