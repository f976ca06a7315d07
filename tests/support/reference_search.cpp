#include "support/reference_search.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "shr/palette_search.h"
#include "shr/quantize.h"

namespace {

constexpr int PAL_SIZE = 16;
constexpr uint32_t LINE_W = 320;
constexpr int MAX_TRIALS = 32768;
constexpr uint32_t NO_ERROR_YET = 0xFFFFFFFF;

// Makes the working palette representable and clears its statistics.
void startTrial(paletteEntry* pal) {
  for (int i = 0; i < PAL_SIZE; ++i) {
    pal[i].p = gsPixel(pal[i].p);
    pal[i].cnt = 0;
    pal[i].smr = pal[i].smg = pal[i].smb = 0;
  }
}

int nearestEntry(Pixel p, const paletteEntry* pal) {
  int best = 0;
  int32_t bestDist = INT32_MAX;
  for (int i = 0; i < PAL_SIZE; ++i) {
    int32_t d = pixelDist(p, pal[i].p);
    if (d < bestDist) {  // equal distances keep the lower index
      bestDist = d;
      best = i;
    }
  }
  return best;
}

// One pass over the line as the final dither will see it (same-row shares
// only), counting each entry's pixels; returns tdr^2 + tdg^2 + tdb^2 mod 2^32.
uint32_t runTrial(paletteEntry* pal, Pixel* line, DitherType alg) {
  uint32_t tdr = 0, tdg = 0, tdb = 0;
  for (uint32_t x = 0; x < LINE_W; ++x) {
    Pixel v = line[x];
    paletteEntry& e = pal[nearestEntry(v, pal)];
    e.cnt++;
    e.smr += v.r;
    e.smg += v.g;
    e.smb += v.b;
    int32_t dr = int32_t(v.r) - e.p.r;
    int32_t dg = int32_t(v.g) - e.p.g;
    int32_t db = int32_t(v.b) - e.p.b;
    tdr += uint32_t(std::abs(dr));
    tdg += uint32_t(std::abs(dg));
    tdb += uint32_t(std::abs(db));
    if (alg == ATKIN) {
      line[x + 1] = alterPixel(line[x + 1], dr / 8, dg / 8, db / 8);
      line[x + 2] = alterPixel(line[x + 2], dr / 8, dg / 8, db / 8);
    } else {
      line[x + 1] = alterPixel(line[x + 1], 7 * dr / 16, 7 * dg / 16, 7 * db / 16);
    }
  }
  return tdr * tdr + tdg * tdg + tdb * tdb;
}

// Moves used entries to their centroids, splits unused ones off the most used
// and re-samples whatever is left from the picture's row.
void refine(paletteEntry* pal, ImageRef im, uint32_t y) {
  // Equal counts keep their order, as in the C library's merge sort that
  // palettes were first made with.
  std::stable_sort(pal, pal + PAL_SIZE, [](const paletteEntry& a, const paletteEntry& b) {
    return comparePaletteOnCount(&a, &b) < 0;
  });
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

}  // namespace

void referenceDitherPalette(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality,
                            uint32_t seed) {
  if (quality <= 0) quality = 1;
  int resets = 0;
  ShrRandom g;
  shrRandomSeed(&g, seed);

  paletteEntry pal[PAL_SIZE];
  for (int j = 0; j < PAL_SIZE; ++j) pal[j].p = imageGetPixel(im, 20 * uint32_t(j) + 10, y);
  uint32_t ber = NO_ERROR_YET;
  uint32_t ter = NO_ERROR_YET;
  for (int j = 0; j < PAL_SIZE; ++j) bpal[j] = Pixel{0, 0, 0};

  // Two spare pixels take the error pushed past the end of the line.
  Pixel line[LINE_W + 2] = {};
  const Pixel* row = imageGetPixelRef(im, 0, y);
  for (int trial = 0; trial < MAX_TRIALS; ++trial) {
    for (uint32_t x = 0; x < LINE_W; ++x) line[x] = row[x];
    startTrial(pal);
    uint32_t ler = ter;
    ter = runTrial(pal, line, alg);
    if (ter == 0) {
      for (int j = 0; j < PAL_SIZE; ++j) bpal[j] = pal[j].p;
      return;
    }
    if (ter < ber) {
      for (int j = 0; j < PAL_SIZE; ++j) bpal[j] = pal[j].p;
      ber = ter;
      resets = 0;
    }
    if (ter < ler) {
      refine(pal, im, y);
    } else {
      if (++resets == quality) return;
      ter = NO_ERROR_YET;  // the next trial always counts as a decrease
      shake(pal, bpal, &g);
    }
  }
}
