#include "shr/palette_search.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

// SSE2 is part of every x86-64; elsewhere, or built with -DVORLIX_NO_SIMD to
// check it, the same keys are computed one entry at a time.
#if defined(__SSE2__) && !defined(VORLIX_NO_SIMD)
#include <emmintrin.h>
#define VORLIX_SEARCH_SSE2 1
// An AVX2 copy of the search for x86-64 processors that have it, built by
// GCC's or clang's per-function targets (the rest of the program stays
// plain x86-64); -DVORLIX_NO_AVX2 leaves it out.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VORLIX_NO_AVX2)
#include <immintrin.h>
#define VORLIX_SEARCH_AVX2 1
#endif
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


// The kernel for any x86-64, and where the compiler can target it per
// function, a copy built for AVX2 chosen at run time.
namespace baseline_kernel {
#define VORLIX_KERNEL_AVX2 0
#include "shr/palette_search_kernel.h"
#undef VORLIX_KERNEL_AVX2
}  // namespace baseline_kernel

#if VORLIX_SEARCH_AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2_kernel {
#define VORLIX_KERNEL_AVX2 1
#include "shr/palette_search_kernel.h"
#undef VORLIX_KERNEL_AVX2
}  // namespace avx2_kernel
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool haveAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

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

void GS320DitherPaletteLinesWith(NextLineJob next, void* ctx, DitherType alg, ImageRef im,
                                 int quality, SearchKernel kernel) {
#if VORLIX_SEARCH_AVX2
  if (kernel == SEARCH_FASTEST && haveAvx2()) {
    if (alg == ATKIN)
      avx2_kernel::searchLines<true>(next, ctx, im, quality);
    else
      avx2_kernel::searchLines<false>(next, ctx, im, quality);
    return;
  }
#else
  (void)kernel;
#endif
  if (alg == ATKIN)
    baseline_kernel::searchLines<true>(next, ctx, im, quality);
  else
    baseline_kernel::searchLines<false>(next, ctx, im, quality);
}

void GS320DitherPaletteLines(NextLineJob next, void* ctx, DitherType alg, ImageRef im,
                             int quality) {
  GS320DitherPaletteLinesWith(next, ctx, alg, im, quality, SEARCH_FASTEST);
}

void GS320DitherPaletteSeeded(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality,
                              uint32_t seed) {
  SingleJob single{LineJob{bpal, y, seed}, false};
  GS320DitherPaletteLines(takeSingle, &single, alg, im, quality);
}

void GS320DitherPalette(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality) {
  GS320DitherPaletteSeeded(bpal, alg, im, y, quality, shrClockSeed());
}
