#include "shr/shr16_encode.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

// SSE2 is part of every x86-64; elsewhere, or built with -DVORLIX_NO_SIMD to
// check it, the same distances are computed one entry at a time.
#if defined(__SSE2__) && !defined(VORLIX_NO_SIMD)
#include <emmintrin.h>
#define VORLIX_SHR16_SSE2 1
#endif

#include "hires/packbytes.h"
#include "shr/quantize.h"
#include "shr/shr_screen.h"

namespace {

constexpr int GROUPS = 16;
constexpr int ENTRIES = 16;
constexpr uint32_t W = 320;
constexpr uint32_t H = 200;
// Lloyd steps of a palette fit per round of the line grouping.
constexpr int FIT_STEPS = 3;

// Everything the search works on; one block from the heap, so that running
// short of memory is a reported failure rather than a crash.
struct Work {
  alignas(16) float px[H][W][4];  // the picture as (r, g, b, 0)
  Pixel linePal[H][ENTRIES];      // the 3200-colour search's palette of each line
  float summary[H][ENTRIES][4];   // each line as 16 weighted colours: (r, g, b, weight)
  float match[H][H];              // cost of line y's summary under line z's palette
  Pixel pal[GROUPS][ENTRIES];
  uint8_t palnum[H];
  int64_t cost[H][GROUPS];  // exact cost of line y under palette g
  int threads;
};

// Runs fn(0) .. fn(n - 1) on `threads` threads. Each call must write only its
// own results, so that the outcome does not depend on who ran what.
template <typename Fn>
void parallelFor(int n, int threads, const Fn& fn) {
  std::atomic<int> next{0};
  auto run = [&] {
    for (int i; (i = next.fetch_add(1)) < n;) fn(i);
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads && t < n; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (...) {
      break;  // fewer threads only make it slower; this one works in any case
    }
  }
  run();
  for (std::thread& h : helpers) h.join();
}

#if VORLIX_SHR16_SSE2

// A palette laid out for the distance loops: four entries per vector.
struct PaletteV {
  __m128 r[4], g[4], b[4], idx[4];
};

PaletteV paletteV(const Pixel* pal) {
  PaletteV q;
  for (int v = 0; v < 4; ++v) {
    const Pixel* p = pal + 4 * v;
    q.r[v] = _mm_setr_ps(p[0].r, p[1].r, p[2].r, p[3].r);
    q.g[v] = _mm_setr_ps(p[0].g, p[1].g, p[2].g, p[3].g);
    q.b[v] = _mm_setr_ps(p[0].b, p[1].b, p[2].b, p[3].b);
    q.idx[v] = _mm_setr_ps(float(4 * v), float(4 * v + 1), float(4 * v + 2), float(4 * v + 3));
  }
  return q;
}

inline float horizontalMin(__m128 m) {
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(m);
}

inline __m128 dist4(const PaletteV& q, int v, const float* c) {
  __m128 dr = _mm_sub_ps(_mm_set1_ps(c[0]), q.r[v]);
  __m128 dg = _mm_sub_ps(_mm_set1_ps(c[1]), q.g[v]);
  __m128 db = _mm_sub_ps(_mm_set1_ps(c[2]), q.b[v]);
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
}

// 16 * distance + index of the nearest entry to the whole-numbered colour c:
// exact in a float (below 2^24), so that one minimum gives the distance and,
// among equal distances, the lowest index.
inline int32_t nearestKey(const PaletteV& q, const float* c) {
  const __m128 sixteen = _mm_set1_ps(16.0f);
  __m128 m = _mm_add_ps(_mm_mul_ps(dist4(q, 0, c), sixteen), q.idx[0]);
  for (int v = 1; v < 4; ++v) m = _mm_min_ps(m, _mm_add_ps(_mm_mul_ps(dist4(q, v, c), sixteen), q.idx[v]));
  return int32_t(horizontalMin(m));
}

// Squared distance from any colour c to the nearest entry.
inline float nearestDist(const PaletteV& q, const float* c) {
  __m128 m = dist4(q, 0, c);
  for (int v = 1; v < 4; ++v) m = _mm_min_ps(m, dist4(q, v, c));
  return horizontalMin(m);
}

#else

struct PaletteV {
  float r[ENTRIES], g[ENTRIES], b[ENTRIES];
};

PaletteV paletteV(const Pixel* pal) {
  PaletteV q;
  for (int k = 0; k < ENTRIES; ++k) {
    q.r[k] = pal[k].r;
    q.g[k] = pal[k].g;
    q.b[k] = pal[k].b;
  }
  return q;
}

inline float dist(const PaletteV& q, int k, const float* c) {
  float dr = c[0] - q.r[k], dg = c[1] - q.g[k], db = c[2] - q.b[k];
  return dr * dr + dg * dg + db * db;
}

inline int32_t nearestKey(const PaletteV& q, const float* c) {
  float best = dist(q, 0, c) * 16.0f;
  for (int k = 1; k < ENTRIES; ++k) {
    float key = dist(q, k, c) * 16.0f + float(k);
    best = key < best ? key : best;
  }
  return int32_t(best);
}

inline float nearestDist(const PaletteV& q, const float* c) {
  float best = dist(q, 0, c);
  for (int k = 1; k < ENTRIES; ++k) best = dist(q, k, c) < best ? dist(q, k, c) : best;
  return best;
}

#endif

void loadPicture(Work& w, ImageRef im) {
  for (uint32_t y = 0; y < H; ++y) {
    const Pixel* row = imageGetPixelRef(im, 0, y);
    for (uint32_t x = 0; x < W; ++x) {
      float* c = w.px[y][x];
      c[0] = row[x].r;
      c[1] = row[x].g;
      c[2] = row[x].b;
      c[3] = 0;
    }
  }
}

// Line y as 16 weighted colours: its pixels split by the nearest entry of its
// own palette, each part by its mean and size.
void summariseLine(Work& w, uint32_t y) {
  PaletteV q = paletteV(w.linePal[y]);
  double sum[ENTRIES][4] = {};
  for (uint32_t x = 0; x < W; ++x) {
    const float* c = w.px[y][x];
    int k = nearestKey(q, c) & 15;
    for (int ch = 0; ch < 3; ++ch) sum[k][ch] += c[ch];
    sum[k][3] += 1;
  }
  for (int k = 0; k < ENTRIES; ++k) {
    float* s = w.summary[y][k];
    double n = sum[k][3] > 0 ? sum[k][3] : 1;
    for (int ch = 0; ch < 3; ++ch) s[ch] = float(sum[k][ch] / n);
    s[3] = float(sum[k][3]);
  }
}

void matchLine(Work& w, uint32_t y) {
  for (uint32_t z = 0; z < H; ++z) {
    PaletteV q = paletteV(w.linePal[z]);
    double c = 0;
    for (int k = 0; k < ENTRIES; ++k) {
      const float* s = w.summary[y][k];
      if (s[3] > 0) c += double(s[3]) * nearestDist(q, s);
    }
    w.match[y][z] = float(c);
  }
}

// Picks the 16 line palettes that together serve all lines best by the
// summaries, one at a time, each the one that lowers the total most; the
// lowest line number wins ties. Every line then joins the palette nearest it.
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
    std::memcpy(w.pal[g], w.linePal[pick], sizeof w.pal[g]);
  }
}

// A few Lloyd steps of palette g over every pixel of its lines; each entry
// moves to the nearest representable colour to the mean of its pixels. An
// unused entry takes the pixel worst served by the palette.
void fitPalette(Work& w, int g) {
  uint32_t lines[H];
  uint32_t n = 0;
  for (uint32_t y = 0; y < H; ++y)
    if (w.palnum[y] == g) lines[n++] = y;
  if (n == 0) return;
  Pixel* pal = w.pal[g];
  for (int step = 0; step < FIT_STEPS; ++step) {
    PaletteV q = paletteV(pal);
    int64_t sum[ENTRIES][4] = {};
    int32_t worst = -1;
    const float* worstPx = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t x = 0; x < W; ++x) {
        const float* c = w.px[lines[i]][x];
        int32_t key = nearestKey(q, c);
        int k = key & 15;
        for (int ch = 0; ch < 3; ++ch) sum[k][ch] += int64_t(c[ch]);
        sum[k][3] += 1;
        if (key > worst) {
          worst = key;
          worstPx = c;
        }
      }
    }
    for (int k = 0; k < ENTRIES; ++k) {
      int64_t cnt = sum[k][3];
      if (cnt == 0) {
        if (worstPx) pal[k] = Pixel{uint8_t(worstPx[0]), uint8_t(worstPx[1]), uint8_t(worstPx[2])};
        worstPx = nullptr;
        continue;
      }
      pal[k] = Pixel{gsColor(uint8_t((sum[k][0] + cnt / 2) / cnt)),
                     gsColor(uint8_t((sum[k][1] + cnt / 2) / cnt)),
                     gsColor(uint8_t((sum[k][2] + cnt / 2) / cnt))};
    }
  }
}

// The exact cost of line y under every palette: the sum over its pixels of
// the squared distance to the nearest entry.
void costLine(Work& w, uint32_t y) {
  for (int g = 0; g < GROUPS; ++g) {
    PaletteV q = paletteV(w.pal[g]);
    int64_t c = 0;
    for (uint32_t x = 0; x < W; ++x) c += nearestKey(q, w.px[y][x]) >> 4;
    w.cost[y][g] = c;
  }
}

// Moves every line to its cheapest palette (the lowest number on ties), then
// gives a palette left without lines the line served worst. Returns the total.
int64_t assignLines(Work& w) {
  int members[GROUPS] = {};
  for (uint32_t y = 0; y < H; ++y) {
    int best = 0;
    for (int g = 1; g < GROUPS; ++g)
      if (w.cost[y][g] < w.cost[y][best]) best = g;
    w.palnum[y] = uint8_t(best);
    ++members[best];
  }
  for (int g = 0; g < GROUPS; ++g) {
    if (members[g] > 0) continue;
    int64_t worst = -1;
    uint32_t pick = H;
    for (uint32_t y = 0; y < H; ++y) {
      int64_t c = w.cost[y][w.palnum[y]];
      if (members[w.palnum[y]] > 1 && c > worst) {
        worst = c;
        pick = y;
      }
    }
    if (pick == H) break;  // fewer distinct lines than palettes
    --members[w.palnum[pick]];
    ++members[g];
    w.palnum[pick] = uint8_t(g);
    std::memcpy(w.pal[g], w.linePal[pick], sizeof w.pal[g]);
  }
  int64_t total = 0;
  for (uint32_t y = 0; y < H; ++y) total += w.cost[y][w.palnum[y]];
  return total;
}

// Rounds of fitting every palette to its lines and moving lines to the
// palette that serves them best, while the total falls; keeps the best.
void groupLines(Work& w, int quality) {
  int rounds = 4 * quality;
  Pixel bestPal[GROUPS][ENTRIES];
  uint8_t bestNum[H];
  int64_t bestTotal = INT64_MAX;
  for (int round = 0; round < rounds; ++round) {
    parallelFor(GROUPS, w.threads, [&](int g) { fitPalette(w, g); });
    parallelFor(int(H), w.threads, [&](int y) { costLine(w, uint32_t(y)); });
    int64_t total = assignLines(w);
    if (total >= bestTotal) break;
    bestTotal = total;
    std::memcpy(bestPal, w.pal, sizeof bestPal);
    std::memcpy(bestNum, w.palnum, sizeof bestNum);
  }
  if (bestTotal == INT64_MAX) return;
  std::memcpy(w.pal, bestPal, sizeof bestPal);
  std::memcpy(w.palnum, bestNum, sizeof bestNum);
}

void outOfMemory() { std::fprintf(stderr, "Out of memory in shr16Dither.\n"); }

}  // namespace

bool shr16FindPalettes(DitherType alg, ImageRef im, int quality, const ShrEncodeSettings& settings,
                       Shr16Palettes* out) {
  Work* w = new (std::nothrow) Work;
  if (!w) {
    outOfMemory();
    return false;
  }
  if (quality <= 0) quality = 1;
  w->threads = settings.threads > 0 ? settings.threads : int(std::thread::hardware_concurrency());
  if (w->threads <= 0) w->threads = 1;
  GS320FindPalettes(alg, im, quality, w->linePal, settings);
  loadPicture(*w, im);
  parallelFor(int(H), w->threads, [&](int y) { summariseLine(*w, uint32_t(y)); });
  parallelFor(int(H), w->threads, [&](int y) { matchLine(*w, uint32_t(y)); });
  chooseStartPalettes(*w);
  groupLines(*w, quality);
  for (int g = 0; g < GROUPS; ++g) {
    for (int k = 0; k < ENTRIES; ++k) {
      const Pixel& p = w->pal[g][k];
      out->pal[g][k] = Pixel{gsColor(p.r), gsColor(p.g), gsColor(p.b)};
    }
    std::qsort(out->pal[g], ENTRIES, sizeof(Pixel), comparePixelLumi);
  }
  std::memcpy(out->palnum, w->palnum, sizeof out->palnum);
  delete w;
  return true;
}

void shr16DitherScreen(DitherType alg, ImageRef im, const Shr16Palettes& pals, uint8_t* screen) {
  for (uint32_t y = 0; y < H; ++y)
    GS320DitherLine(alg, im, y, pals.pal[pals.palnum[y]], screen + SHR_SCREEN_LINE_BYTES * y);
  shrScreenFinish(screen, pals.palnum, pals.pal);
}

uint32_t shr16Dither(DitherType alg, ImageRef im, int quality, int pack, uint8_t* screen,
                     const ShrEncodeSettings& settings) {
  Shr16Palettes pals;
  if (!shr16FindPalettes(alg, im, quality, settings, &pals)) return 0;
  shr16DitherScreen(alg, im, pals, screen);
  if (!pack) return SHR_SCREEN_BYTES;
  obuf* ob = settings.pack(screen, SHR_SCREEN_BYTES);
  if (!ob) {
    outOfMemory();
    return 0;
  }
  uint32_t len = ob->len;
  std::memcpy(screen, ob->p, len);
  std::free(ob->p);
  return len;
}
