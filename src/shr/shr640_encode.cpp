#include "shr/shr640_encode.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "display/shr_display.h"
#include "files/file_ptr.h"
#include "hires/colour_match.h"
#include "hires/packbytes.h"
#include "shr/parallel_for.h"
#include "shr/quantize.h"
#include "shr/shr16_encode.h"
#include "shr/shr_screen.h"

namespace {

constexpr uint32_t W = SHR640_W;
constexpr uint32_t H = SHR640_H;
constexpr uint32_t PAIRS = W / 2;  // pairs of neighbours a line, each a place 0 or 2 and the next
constexpr int GROUPS = 16;
constexpr int ENTRIES = 16;
constexpr int PLACES = 4;
constexpr int SLOTS = 8;  // the colours of places 0 and 1; places 2 and 3 repeat them
constexpr int KMEANS_STEPS = 10;
constexpr int FIT_STEPS = 40;
constexpr int RENEW_SWEEPS = 4;
constexpr int MAX_ROUNDS = 8;
// Each pixel's own distance beside its pair's blend, when a pair is chosen:
// small, so that the blend decides, but not nothing, so that of near blends
// the one following the picture's detail wins. On three photos (mean
// blurred CIEDE2000 averaged as light, 320- and 640-wide) 0.03 did better
// than 0.002, 0.01 and 0.125; 0 gives up the detail within a pair.
constexpr float DETAIL = 0.03f;
// The share of a pair's error that the search's one-line dither passes to
// the next pair: Floyd-Steinberg's 7/16, as the 320-mode searches do.
constexpr float LINE_SHARE = 7.0f / 16.0f;
constexpr float WIDE = 0.5f;

// A colour in linear light, each channel 0..1.
struct Lin {
  float r, g, b;
};
inline Lin operator+(Lin a, Lin b) { return Lin{a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Lin operator-(Lin a, Lin b) { return Lin{a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Lin operator*(Lin a, float k) { return Lin{a.r * k, a.g * k, a.b * k}; }
inline float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline Lin clampLin(Lin a) { return Lin{clamp01(a.r), clamp01(a.g), clamp01(a.b)}; }
// A working value may leave 0..1 by the error it carries; cut at twice the
// range, so that no error runs away.
inline float clampWide(float v) { return v < -WIDE ? -WIDE : v > 1 + WIDE ? 1 + WIDE : v; }
inline Lin clampWork(Lin a) { return Lin{clampWide(a.r), clampWide(a.g), clampWide(a.b)}; }

inline float dist2(Lin d) { return d.r * d.r + d.g * d.g + d.b * d.b; }

const float* linearTable() {
  struct Table {
    float v[256];
  };
  static const Table t = [] {
    Table l;
    for (int i = 0; i < 256; ++i) l.v[i] = float(linearOfChannel(uint8_t(i)));
    return l;
  }();
  return t.v;
}

inline Lin linOf(Pixel p) {
  const float* t = linearTable();
  return Lin{t[p.r], t[p.g], t[p.b]};
}

// The sRGB value whose linear light is nearest v, halfway points taken
// between neighbouring values' light. Tables only, no pow: the same on every
// library, so the browser build makes the same bytes.
uint8_t channelOf(float v) {
  const float* t = linearTable();
  int lo = 0, hi = 255;  // the answer lies in lo..hi
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (v < 0.5f * (t[mid] + t[mid + 1]))
      hi = mid;
    else
      lo = mid + 1;
  }
  return uint8_t(lo);
}

// v moved by `offset` sRGB steps.
float shiftedBy(float v, int32_t offset) {
  int32_t c = int32_t(channelOf(v)) + offset;
  return linearTable()[c < 0 ? 0 : c > 255 ? 255 : c];
}

// The representable colour nearest to c, as the 320-mode palettes round.
Pixel representable(Lin c) {
  return gsPixel(Pixel{channelOf(c.r), channelOf(c.g), channelOf(c.b)});
}

// A palette as the dither uses it: its entries in linear light, the first
// entry of each place's quarter, and the slot of each entry (its place's
// parity and its value: places 0 and 2, 1 and 3 hold the same colours).
struct Pal640 {
  Lin ent[ENTRIES];
  int first[PLACES];
  int slot[ENTRIES];
};

Pal640 pal640(const Pixel* pal) {
  Pal640 q;
  for (int k = 0; k < ENTRIES; ++k) q.ent[k] = linOf(pal[k]);
  for (int p = 0; p < PLACES; ++p) {
    q.first[p] = shr640Quarter(p);
    for (int v = 0; v < 4; ++v) q.slot[q.first[p] + v] = (p % 2) * 4 + v;
  }
  return q;
}

// Light compared nearer to how the eye sees it: the square root of each
// channel (of its size, for a working value below 0). Blends and errors stay
// in light; only the choice between pairs is made here, where a dark pair's
// error counts as much as a light one's.
inline float seen1(float v) { return v >= 0 ? std::sqrt(v) : -std::sqrt(-v); }
inline Lin seen(Lin a) { return Lin{seen1(a.r), seen1(a.g), seen1(a.b)}; }

struct PairChoice {
  int left, right;
  float cost;
  Lin shown;  // what the screen shows of the pair: the mean of their light
};

// The entries for a pair of neighbours wanting vl and vr, the left one in
// place `place` (0 or 2): the pair whose blend is nearest their mean, each
// pixel's own distance counting DETAIL, so that of near blends the one
// following the picture's detail wins.
PairChoice choosePair(const Pal640& q, int place, Lin vl, Lin vr) {
  const int a0 = q.first[place], b0 = q.first[place + 1];
  Lin want = (vl + vr) * 0.5f;
  Lin sw = seen(want), sl = seen(vl), sr = seen(vr);
  PairChoice best{a0, b0, 3.0e38f, want};
  for (int a = a0; a < a0 + 4; ++a) {
    float own = dist2(seen(q.ent[a]) - sl);
    for (int b = b0; b < b0 + 4; ++b) {
      Lin blend = (q.ent[a] + q.ent[b]) * 0.5f;
      float c = dist2(seen(blend) - sw) + DETAIL * (own + dist2(seen(q.ent[b]) - sr));
      if (c < best.cost) best = PairChoice{a, b, c, blend};
    }
  }
  return best;
}

// Everything the search works on; one block from the heap.
struct Work {
  Lin src[H][W];          // the picture in linear light
  float cost[H][GROUPS];  // cost of line y under palette g this round
  Pixel pal[GROUPS][ENTRIES];
  Pal640 q[GROUPS];
  uint8_t palnum[H];
};

// Line `src` dithered to q pair by pair, the pairs' error passed along the
// line only; the entry of each pixel goes to codes. Returns the sum of the
// choices' costs: how well the palette's blends show the line.
float lineDither(const Lin* src, const Pal640& q, uint8_t* codes) {
  float cost = 0;
  Lin carry{0, 0, 0};
  for (uint32_t k = 0; k < PAIRS; ++k) {
    Lin vl = clampWork(src[2 * k] + carry), vr = clampWork(src[2 * k + 1] + carry);
    PairChoice c = choosePair(q, int((2 * k) & 3), vl, vr);
    cost += c.cost;
    codes[2 * k] = uint8_t(c.left);
    codes[2 * k + 1] = uint8_t(c.right);
    carry = ((vl + vr) * 0.5f - c.shown) * LINE_SHARE;
  }
  return cost;
}

// What a palette's lines ask of its colours (slots): for each, the sum of
// what the pairs it is in want together, how many pairs, and how often each
// other slot is its partner in them.
struct Wants {
  double want[SLOTS][3];
  double count[SLOTS];
  double partner[SLOTS][SLOTS];
};

void addWants(const Lin* src, const uint8_t* codes, const Pal640& q, Wants* wants) {
  for (uint32_t k = 0; k < PAIRS; ++k) {
    Lin pair = src[2 * k] + src[2 * k + 1];
    int l = q.slot[codes[2 * k]], r = q.slot[codes[2 * k + 1]];
    for (int e : {l, r}) {
      wants->want[e][0] += pair.r, wants->want[e][1] += pair.g, wants->want[e][2] += pair.b;
      wants->count[e] += 1;
    }
    wants->partner[l][r] += 1;
    wants->partner[r][l] += 1;
  }
}

// The representable colour next to `want` on the other side of each
// channel's rounding: with the rounded one, a step on each side of it.
Pixel otherRounding(Lin want) {
  Pixel near = representable(want);
  const float* t = linearTable();
  float w[3] = {want.r, want.g, want.b};
  uint8_t* c[3] = {&near.r, &near.g, &near.b};
  for (int ch = 0; ch < 3; ++ch) {
    int level = *c[ch] / 17 + (w[ch] > t[*c[ch]] ? 1 : -1);
    *c[ch] = uint8_t(17 * (level < 0 ? 0 : level > 15 ? 15 : level));
  }
  return near;
}

// Writes the colour of slot `slot` into both quarters that hold it.
void setSlot(const Pal640& q, int slot, Pixel colour, Pixel* pal) {
  for (int p = slot / 4; p < PLACES; p += 2) pal[q.first[p] + slot % 4] = colour;
}

// Weighted k-means of the n colours p into 4, started from the colours at
// the quartiles of their lightness.
void fourMeans(const Lin* p, const float* w, int n, Lin* c) {
  int order[ENTRIES];
  for (int k = 0; k < n; ++k) order[k] = k;
  auto light = [&](int k) { return 0.2126f * p[k].r + 0.7152f * p[k].g + 0.0722f * p[k].b; };
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && light(order[j]) < light(order[j - 1]); --j) {
      int t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  for (int i = 0; i < 4; ++i) c[i] = p[order[(2 * i + 1) * n / 8]];
  for (int step = 0; step < KMEANS_STEPS; ++step) {
    double sum[4][4] = {};
    for (int k = 0; k < n; ++k) {
      int best = 0;
      for (int i = 1; i < 4; ++i)
        if (dist2(p[k] - c[i]) < dist2(p[k] - c[best])) best = i;
      sum[best][0] += w[k] * p[k].r, sum[best][1] += w[k] * p[k].g, sum[best][2] += w[k] * p[k].b;
      sum[best][3] += w[k];
    }
    for (int i = 0; i < 4; ++i)
      if (sum[i][3] > 0)
        c[i] = Lin{float(sum[i][0] / sum[i][3]), float(sum[i][1] / sum[i][3]),
                   float(sum[i][2] / sum[i][3])};
  }
}

// One half of a fitting step: each of `mine` becomes what its pairs ask of
// it (twice the wanted colour less the partner), weighted.
void fitSide(const Lin* p, const float* w, int n, const int* mineOf, const int* otherOf,
             const Lin* other, Lin* mine) {
  double sum[4][4] = {};
  for (int k = 0; k < n; ++k) {
    Lin want = p[k] * 2 - other[otherOf[k]];
    double* s = sum[mineOf[k]];
    s[0] += w[k] * want.r, s[1] += w[k] * want.g, s[2] += w[k] * want.b, s[3] += w[k];
  }
  for (int i = 0; i < 4; ++i)
    if (sum[i][3] > 0)
      mine[i] = clampLin(Lin{float(sum[i][0] / sum[i][3]), float(sum[i][1] / sum[i][3]),
                             float(sum[i][2] / sum[i][3])});
}

// Two quarters a and b whose 16 blends (a_i + b_j) / 2 come nearest the n
// colours p, weighted by w: from the 4-means of p in both, alternately each
// colour to its nearest blend and each quarter to its best given the other.
void fitBlends(const Lin* p, const float* w, int n, Lin* a, Lin* b) {
  fourMeans(p, w, n, a);
  std::memcpy(b, a, 4 * sizeof(Lin));
  int ai[ENTRIES], bi[ENTRIES];
  for (int step = 0; step < FIT_STEPS; ++step) {
    for (int k = 0; k < n; ++k) {
      float best = 3.0e38f;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          float d = dist2((a[i] + b[j]) * 0.5f - p[k]);
          if (d < best) best = d, ai[k] = i, bi[k] = j;
        }
    }
    fitSide(p, w, n, ai, bi, b, a);
    fitSide(p, w, n, bi, ai, a, b);
  }
}

// The picture with each pair of pixels merged in linear light: what the
// 320-wide search sees of it.
void mergePairs(const Work& w, ImageRef half) {
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < PAIRS; ++x) {
      Lin m = (w.src[y][2 * x] + w.src[y][2 * x + 1]) * 0.5f;
      imagePutPixel(half, x, y, Pixel{channelOf(m.r), channelOf(m.g), channelOf(m.b)});
    }
}

// The 640-mode palette of quarters a (places 0 and 2) and b (1 and 3).
void layQuarters(const Lin* a, const Lin* b, Pixel* out) {
  for (int place = 0; place < PLACES; ++place)
    for (int i = 0; i < 4; ++i)
      out[shr640Quarter(place) + i] = representable(place % 2 ? b[i] : a[i]);
}

// The cost of the lines of group g (of `palnum`) dithered with `pal`.
float groupCost(const Work& w, const uint8_t* palnum, int g, const Pixel* pal) {
  Pal640 q = pal640(pal);
  uint8_t codes[W];
  float total = 0;
  for (uint32_t y = 0; y < H; ++y)
    if (palnum[y] == g) total += lineDither(w.src[y], q, codes);
  return total;
}

constexpr int STARTS = 5;

// Palette g of the 640-mode picture from palette g of the 320-mode one
// (its colours p16.pal[g], weighted by the pixels of its lines nearest
// them): of five layouts of quarters, the one whose blends show its lines
// best. Places 0 and 2 take the first quarter, 1 and 3 the second, so that
// every pair of neighbours blends from the same 16: the blends fitted to
// the colours, by their weights and by the square roots of them; the 4-means
// of the colours in both (the four and their midpoints); every fourth
// colour by lightness in each, the second a step or two lighter; and the
// four most used colours in both, which lines of a few flat colours show
// exactly.
void palette640From(const Work& w, const Shr16Palettes& p16, ImageRef half, int g, Pixel* out) {
  float weight[ENTRIES] = {};
  for (uint32_t y = 0; y < H; ++y) {
    if (p16.palnum[y] != g) continue;
    for (uint32_t x = 0; x < PAIRS; ++x)
      weight[paletteNearest(imageGetPixel(half, x, y), p16.pal[g], ENTRIES)] += 1;
  }
  Lin p[ENTRIES];
  float wk[ENTRIES], root[ENTRIES];
  int n = 0;
  for (int k = 0; k < ENTRIES; ++k)
    if (weight[k] > 0 || k == ENTRIES - 1) {
      p[n] = linOf(p16.pal[g][k]);
      wk[n] = weight[k] > 0 ? weight[k] : 1;
      root[n] = std::sqrt(wk[n]);
      ++n;
    }
  Pixel cand[STARTS][ENTRIES];
  Lin a[4], b[4];
  fitBlends(p, wk, n, a, b);
  layQuarters(a, b, cand[0]);
  fitBlends(p, root, n, a, b);
  layQuarters(a, b, cand[1]);
  fourMeans(p, wk, n, a);
  layQuarters(a, a, cand[2]);
  int order[ENTRIES];
  for (int k = 0; k < n; ++k) order[k] = k;
  auto light = [&](int k) { return 0.2126f * p[k].r + 0.7152f * p[k].g + 0.0722f * p[k].b; };
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && light(order[j]) < light(order[j - 1]); --j)
      std::swap(order[j], order[j - 1]);
  for (int i = 0; i < 4; ++i) {
    a[i] = p[order[(n - 1) * i / 3]];
    b[i] = p[order[(n - 1) * i / 3 + (i < 3 ? (n + 7) / 8 : 0)]];
  }
  layQuarters(a, b, cand[3]);
  int used[ENTRIES];
  for (int k = 0; k < n; ++k) used[k] = k;
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && wk[used[j]] > wk[used[j - 1]]; --j) std::swap(used[j], used[j - 1]);
  for (int i = 0; i < 4; ++i) a[i] = p[used[i < n ? i : n - 1]];
  layQuarters(a, a, cand[4]);
  int best = 0;
  float bestCost = 3.0e38f;
  for (int c = 0; c < STARTS; ++c) {
    float cost = groupCost(w, p16.palnum, g, cand[c]);
    if (cost < bestCost) bestCost = cost, best = c;
  }
  std::memcpy(out, cand[best], sizeof cand[best]);
}

// Each line to the palette that serves it best; returns the total.
float assignLines(Work& w) {
  float total = 0;
  for (uint32_t y = 0; y < H; ++y) {
    int best = 0;
    for (int g = 1; g < GROUPS; ++g)
      if (w.cost[y][g] < w.cost[y][best]) best = g;
    w.palnum[y] = uint8_t(best);
    total += w.cost[y][best];
  }
  return total;
}

// Each colour of palette g moved to what its lines' pairs ask of it, less
// what its partners show, one after another so that each rounds knowing
// how its partners rounded (two colours wanting the same level may round
// apart, and their blend shows it). A colour no pair chose becomes the
// other rounding of the most chosen colour of its quarter, a step on the
// other side of it for the dither.
void renewPalette(Work& w, int g) {
  std::unique_ptr<Wants> wants(new (std::nothrow) Wants());
  if (!wants) return;  // the palette stays as it is
  const Pal640& q = w.q[g];
  uint8_t codes[W];
  for (uint32_t y = 0; y < H; ++y) {
    if (w.palnum[y] != g) continue;
    lineDither(w.src[y], q, codes);
    addWants(w.src[y], codes, q, wants.get());
  }
  Lin cur[SLOTS], wanted[SLOTS];
  for (int s = 0; s < SLOTS; ++s) cur[s] = wanted[s] = q.ent[q.first[s / 4] + s % 4];
  for (int sweep = 0; sweep < RENEW_SWEEPS; ++sweep)
    for (int s = 0; s < SLOTS; ++s) {
      double n = wants->count[s];
      if (n == 0) continue;
      double sum[3] = {wants->want[s][0], wants->want[s][1], wants->want[s][2]};
      for (int j = 0; j < SLOTS; ++j) {
        double m = wants->partner[s][j];
        sum[0] -= m * cur[j].r, sum[1] -= m * cur[j].g, sum[2] -= m * cur[j].b;
      }
      wanted[s] = clampLin(Lin{float(sum[0] / n), float(sum[1] / n), float(sum[2] / n)});
      Pixel colour = representable(wanted[s]);
      setSlot(q, s, colour, w.pal[g]);
      cur[s] = linOf(colour);
    }
  for (int side = 0; side < 2; ++side) {
    int most = 4 * side;
    for (int s = 4 * side; s < 4 * side + 4; ++s)
      if (wants->count[s] > wants->count[most]) most = s;
    for (int s = 4 * side; s < 4 * side + 4; ++s)
      if (wants->count[s] == 0 && wants->count[most] > 0)
        setSlot(q, s, otherRounding(wanted[most]), w.pal[g]);
  }
}

// Rounds of moving lines to their best palettes and renewing the palettes,
// while the total falls; the best are kept in `out`.
void refine(Work& w, int rounds, const ShrEncodeSettings& settings, Shr640Palettes* out) {
  float bestTotal = 3.0e38f;
  for (int round = 0; round < rounds; ++round) {
    for (int g = 0; g < GROUPS; ++g) w.q[g] = pal640(w.pal[g]);
    shrParallelFor(int(H), settings, [&](int y) {
      uint8_t codes[W];
      for (int g = 0; g < GROUPS; ++g) w.cost[y][g] = lineDither(w.src[y], w.q[g], codes);
    });
    float total = assignLines(w);
    if (total >= bestTotal) break;
    bestTotal = total;
    std::memcpy(out->pal, w.pal, sizeof out->pal);
    std::memcpy(out->palnum, w.palnum, sizeof out->palnum);
    shrParallelFor(GROUPS, settings, [&](int g) { renewPalette(w, g); });
  }
}

void loadPicture(Work& w, ImageRef im) {
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) w.src[y][x] = linOf(imageGetPixel(im, x, y));
}

void outOfMemory() { std::fprintf(stderr, "Out of memory in shr640Dither.\n"); }

// Line y of `im` dithered to q with alg pair by pair, the error of each
// pair's blend (in `err`, a pair's error, one row per line) spread by the
// kernel over the pairs after it; the line's 160 bytes go to `line`.
void ditherLine(const Dither& alg, ImageRef im, Lin (*err)[PAIRS], uint32_t y, const Pal640& q,
                int32_t spread, uint8_t* line) {
  const DiffusionKernel kern = diffusionKernel(alg.kernel);
  const bool ordered = ditherIsOrdered(alg.kernel);
  const bool reverse = alg.serpentine && (y & 1);
  const float passed = float(alg.diffusion) / float(DIFFUSION_FULL);
  std::memset(line, 0, SHR_SCREEN_LINE_BYTES);
  for (uint32_t i = 0; i < PAIRS; ++i) {
    uint32_t k = reverse ? PAIRS - 1 - i : i;
    Lin e = err[y][k];
    Lin vl = clampWork(linOf(imageGetPixel(im, 2 * k, y)) + e);
    Lin vr = clampWork(linOf(imageGetPixel(im, 2 * k + 1, y)) + e);
    Lin pl = vl, pr = vr;
    if (ordered) {
      int32_t o = ditherThresholdOffset(alg.kernel, k, y, spread);
      pl = Lin{shiftedBy(vl.r, o), shiftedBy(vl.g, o), shiftedBy(vl.b, o)};
      pr = Lin{shiftedBy(vr.r, o), shiftedBy(vr.g, o), shiftedBy(vr.b, o)};
    }
    int place = int((2 * k) & 3);
    PairChoice c = choosePair(q, place, pl, pr);
    line[k / 2] = uint8_t(line[k / 2] | (c.left - q.first[place]) << (6 - 2 * place) |
                          (c.right - q.first[place + 1]) << (4 - 2 * place));
    if (ordered) continue;
    Lin miss = ((vl + vr) * 0.5f - c.shown) * passed;
    for (int t = 0; t < kern.count; ++t) {
      const KernelTap& tap = kern.taps[t];
      int64_t kk = int64_t(k) + (reverse ? -tap.dx : tap.dx);
      uint32_t yy = y + uint32_t(tap.dy);
      if (kk < 0 || kk >= int64_t(PAIRS) || yy >= H) continue;
      err[yy][kk] = err[yy][kk] + miss * (float(tap.weight) / float(kern.divisor));
    }
  }
}

}  // namespace

bool shr640FindPalettes(const Dither& alg, ImageRef im, int quality,
                        const ShrEncodeSettings& settings, Shr640Palettes* out) {
  std::unique_ptr<Work> w(new (std::nothrow) Work);
  ImagePtr half(imageNew(PAIRS, H));
  if (!w || !half) {
    outOfMemory();
    return false;
  }
  loadPicture(*w, im);
  mergePairs(*w, half.get());
  Shr16Palettes p16;
  if (!shr16FindPalettes(ditherSearchForm(alg), half.get(), quality, settings, &p16)) return false;
  shrParallelFor(GROUPS, settings,
                 [&](int g) { palette640From(*w, p16, half.get(), g, w->pal[g]); });
  int effort = quality <= 0 ? 1 : quality;
  int rounds = 2 + effort / 8;
  refine(*w, rounds > MAX_ROUNDS ? MAX_ROUNDS : rounds, settings, out);
  return true;
}

bool shr640DitherScreen(const Dither& alg, ImageRef im, const Shr640Palettes& pals,
                        uint8_t* screen) {
  std::unique_ptr<Lin[][PAIRS]> err(new (std::nothrow) Lin[H][PAIRS]());
  if (!err) {
    outOfMemory();
    return false;
  }
  for (uint32_t y = 0; y < H; ++y) {
    const Pixel* pal = pals.pal[pals.palnum[y]];
    ditherLine(alg, im, err.get(), y, pal640(pal), paletteSpread(pal, ENTRIES),
               screen + SHR_SCREEN_LINE_BYTES * y);
  }
  shrScreenFinish(screen, pals.palnum, pals.pal);
  for (uint32_t y = 0; y < H; ++y) screen[SHR_SCREEN_SCB_AT + y] |= SCB_640;
  return true;
}

uint32_t shr640Dither(const Dither& alg, ImageRef im, int quality, int pack, uint8_t* screen,
                      const ShrEncodeSettings& settings) {
  std::unique_ptr<Shr640Palettes> pals(new (std::nothrow) Shr640Palettes);
  if (!pals) {
    outOfMemory();
    return 0;
  }
  if (!shr640FindPalettes(alg, im, quality, settings, pals.get())) return 0;
  if (!shr640DitherScreen(alg, im, *pals, screen)) return 0;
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
