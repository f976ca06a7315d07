// hires/lookahead: the search against the display model, checked against a
// brute-force reference that renders every candidate line through the
// display module.
#include "hires/lookahead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "hires/colour_match.h"
#include "hires/screen.h"
#include "support/screen_decode.h"

namespace {

constexpr uint32_t LINES = 5;  // small pictures: the reference tries every sequence

// A picture of w x LINES: a gradient with fixed-seed noise.
ImagePtr smallPicture(uint32_t w, uint32_t seed) {
  ImagePtr im(imageNew(w, LINES));
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < LINES; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      int n = int(rng() % 61) - 30;
      auto ch = [&](int v) { return uint8_t(std::min(255, std::max(0, v + n))); };
      im->p[y * w + x] =
          Pixel{ch(int(x * 255 / w)), ch(int(y * 40 + 60)), ch(200 - int(x * 150 / w))};
    }
  }
  return im;
}

// The reference: for each step every sequence over the look-ahead, the line
// rendered through the display with the sequence's dots (and none after),
// the cells the sequence completes charged in order with the carried error.
struct Reference {
  DisplaySettings ds;
  DitherType alg;
  int depth;
  std::vector<float> v;  // w x LINES x 3, linear light
  uint32_t w;
  bool pixels() const { return ds.kind == DISPLAY_COLOUR; }
  bool mono() const { return ds.kind == DISPLAY_MONO; }
};

// The wanted value as the search bounds it: within 0..1 on the colour
// display, within -0.5..1.5 on the composite and monochrome ones.
float wanted(const Reference& r, float v) {
  float lo = r.pixels() ? 0.0f : -0.5f;
  return std::min(1.0f - lo, std::max(lo, v));
}

void packLine(const std::vector<uint8_t>& dots, uint8_t* aux, uint8_t* main) {
  for (int b = 0; b < 80; ++b) {
    uint8_t v = 0;
    for (int k = 0; k < 7; ++k) v = uint8_t(v | dots[7 * b + k] << k);
    (b % 2 == 0 ? aux : main)[b / 2] = v;
  }
}

// What the display shows in cell c for the dots of a line.
std::vector<Pixel> cellsShown(const Reference& r, const std::vector<uint8_t>& dots) {
  uint8_t aux[40], main[40];
  packLine(dots, aux, main);
  Pixel points[560];
  displayDhgrLine(aux, main, r.ds, points);
  std::vector<Pixel> cells;
  for (uint32_t c = 0; c < r.w; ++c) cells.push_back(points[c * 560 / r.w]);
  return cells;
}

// Cells completed by steps first..last (inclusive) of a line of `steps`.
void completedBy(const Reference& r, uint32_t step, uint32_t steps, std::vector<uint32_t>* cells) {
  cells->clear();
  if (r.ds.kind != DISPLAY_COMPOSITE) {
    cells->push_back(step);
    return;
  }
  if (step >= 3) cells->push_back(step - 3);
  if (step + 1 == steps) {
    for (uint32_t q = step - 2; q <= step; ++q) cells->push_back(q);
  }
}

void setChoice(const Reference& r, std::vector<uint8_t>& dots, uint32_t step, int choice) {
  if (r.pixels()) {
    for (int k = 0; k < 4; ++k) dots[4 * step + k] = uint8_t((choice >> k) & 1);
  } else {
    dots[step] = uint8_t(choice);
  }
}

float sequenceCost(const Reference& r, const float* row, std::vector<uint8_t> dots, uint32_t step,
                   const std::vector<int>& seq, uint32_t steps) {
  for (size_t i = 0; i < seq.size(); ++i) setChoice(r, dots, step + uint32_t(i), seq[i]);
  std::vector<Pixel> shown = cellsShown(r, dots);
  float share1 = r.alg == ATKIN ? 1.0f / 8 : 7.0f / 16, share2 = r.alg == ATKIN ? 1.0f / 8 : 0;
  float a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, cost = 0;
  std::vector<uint32_t> cells;
  for (size_t i = 0; i < seq.size(); ++i) {
    completedBy(r, step + uint32_t(i), steps, &cells);
    float add = 0;
    for (uint32_t c : cells) {
      float t[3], lin[3];
      for (int k = 0; k < 3; ++k) t[k] = wanted(r, row[3 * c + k] + a[k]);
      add += lookaheadDistance(t, shown[c], r.mono(), lin);
      for (int k = 0; k < 3; ++k) {
        float e = t[k] - lin[k];
        a[k] = b[k] + share1 * e;
        b[k] = share2 * e;
      }
    }
    cost += add;
  }
  return cost;
}

void addError(Reference& r, uint32_t x, uint32_t y, float weight, const float* e) {
  if (x >= r.w || y >= LINES) return;
  for (int k = 0; k < 3; ++k) r.v[(y * r.w + x) * 3 + k] += weight * e[k];
}

// The committed step's cells pass their error on by the 2-D kernel.
void commitCells(Reference& r, uint32_t y, const std::vector<uint8_t>& dots, uint32_t step,
                 uint32_t steps) {
  std::vector<Pixel> shown = cellsShown(r, dots);
  std::vector<uint32_t> cells;
  completedBy(r, step, steps, &cells);
  for (uint32_t c : cells) {
    float t[3], lin[3], e[3];
    for (int k = 0; k < 3; ++k) t[k] = wanted(r, r.v[(y * r.w + c) * 3 + k]);
    lookaheadDistance(t, shown[c], r.mono(), lin);
    for (int k = 0; k < 3; ++k) e[k] = t[k] - lin[k];
    if (r.alg == ATKIN) {
      const int taps[6][2] = {{1, 0}, {2, 0}, {-1, 1}, {0, 1}, {1, 1}, {0, 2}};
      for (const auto& tp : taps)
        addError(r, c + uint32_t(tp[0]), y + uint32_t(tp[1]), 1.0f / 8, e);
    } else {
      addError(r, c + 1, y, 7.0f / 16, e);
      addError(r, c - 1, y + 1, 3.0f / 16, e);
      addError(r, c, y + 1, 5.0f / 16, e);
      addError(r, c + 1, y + 1, 1.0f / 16, e);
    }
  }
}

// The dots of every line as the reference chooses them.
std::vector<std::vector<uint8_t>> referenceDots(Reference& r) {
  uint32_t steps = r.pixels() ? 140 : 560;
  uint32_t ahead = r.pixels() ? uint32_t(r.depth + 3) / 4 : uint32_t(r.depth);
  int choices = r.pixels() ? 16 : 2;
  std::vector<std::vector<uint8_t>> lines;
  for (uint32_t y = 0; y < LINES; ++y) {
    std::vector<uint8_t> dots(560, 0);
    for (uint32_t step = 0; step < steps; ++step) {
      uint32_t first = r.ds.kind == DISPLAY_COMPOSITE && step < 3 ? 3 : step;
      uint32_t span = std::max(ahead, first - step + 1);
      uint32_t len = std::min(span, steps - step);
      std::vector<int> seq(len, 0), bestSeq;
      float best = INFINITY;
      for (;;) {  // every sequence in order; the first of the cheapest wins
        float c = sequenceCost(r, &r.v[y * r.w * 3], dots, step, seq, steps);
        if (c < best) {
          best = c;
          bestSeq = seq;
        }
        size_t i = len;
        while (i > 0 && ++seq[i - 1] == choices) seq[--i] = 0;
        if (i == 0) break;
      }
      setChoice(r, dots, step, bestSeq[0]);
      commitCells(r, y, dots, step, steps);
    }
    lines.push_back(dots);
  }
  return lines;
}

TEST(Lookahead, DepthsOneAndTwoAgreeWithBruteForce) {
  initBaseAddrs();
  for (DisplayKind kind : {DISPLAY_COLOUR, DISPLAY_MONO, DISPLAY_COMPOSITE}) {
    for (DitherType alg : {EDIFF, ATKIN}) {
      for (int depth : {1, 2}) {
        SCOPED_TRACE(testing::Message()
                     << "display " << kind << " alg " << alg << " depth " << depth);
        LookaheadSettings ls;
        ls.alg = alg;
        ls.depth = depth;
        ls.display.kind = kind;
        uint32_t w = lookaheadWidth(true, kind);
        ImagePtr pic = smallPicture(w, 5 + uint32_t(kind));
        std::vector<uint8_t> screen(16384);
        ASSERT_TRUE(dhgrLookahead(ls, pic.get(), screen.data()));
        Reference r{ls.display, alg, depth, {}, w};
        for (uint32_t i = 0; i < w * LINES; ++i) {
          Pixel p = pic->p[i];
          float lin[3] = {float(linearOfChannel(p.r)), float(linearOfChannel(p.g)),
                          float(linearOfChannel(p.b))};
          if (kind == DISPLAY_MONO) {
            float yl = 0.2126729f * lin[0] + 0.7151522f * lin[1] + 0.0721750f * lin[2];
            lin[0] = lin[1] = lin[2] = yl;
          }
          for (int k = 0; k < 3; ++k) r.v.push_back(lin[k]);
        }
        std::vector<std::vector<uint8_t>> want = referenceDots(r);
        for (uint32_t y = 0; y < LINES; ++y) {
          uint8_t aux[40], main[40];
          packLine(want[y], aux, main);
          EXPECT_EQ(0, std::memcmp(aux, screen.data() + baseaddr[y], 40)) << "line " << y;
          EXPECT_EQ(0, std::memcmp(main, screen.data() + 8192 + baseaddr[y], 40)) << "line " << y;
        }
      }
    }
  }
}

// HGR: bytes hold the palette bit only where the search chose it, lines the
// picture doesn't reach stay black, and the holes stay zero.
TEST(Lookahead, HgrScreensAreWellFormed) {
  initBaseAddrs();
  for (DisplayKind kind : {DISPLAY_COLOUR, DISPLAY_MONO, DISPLAY_COMPOSITE}) {
    SCOPED_TRACE(kind);
    LookaheadSettings ls;
    ls.depth = 3;
    ls.display.kind = kind;
    ImagePtr pic = smallPicture(lookaheadWidth(false, kind), 11);
    std::vector<uint8_t> screen(8192, 0xA5);
    ASSERT_TRUE(hgrLookahead(ls, pic.get(), screen.data()));
    EXPECT_EQ(nonzeroHoleBytes(screen.data()), 0);
    int lit = 0, shifted = 0;
    for (uint32_t y = 0; y < 192; ++y) {
      for (uint32_t b = 0; b < 40; ++b) {
        uint8_t v = screen[baseaddr[y] + b];
        if (y >= LINES) {
          EXPECT_EQ(v, 0) << y;
        }
        lit += (v & 0x7F) != 0;
        shifted += (v & 0x80) != 0;
      }
    }
    EXPECT_GT(lit, 0);
    if (kind == DISPLAY_MONO) {
      EXPECT_EQ(shifted, 0);  // a monochrome screen never shifts
    }
  }
}

// A picture of the wrong width is refused rather than read past its rows.
TEST(Lookahead, RefusesAPictureOfTheWrongWidth) {
  initBaseAddrs();
  ImagePtr pic = smallPicture(100, 1);
  std::vector<uint8_t> screen(16384);
  LookaheadSettings ls;
  EXPECT_FALSE(dhgrLookahead(ls, pic.get(), screen.data()));
  EXPECT_FALSE(hgrLookahead(ls, pic.get(), screen.data()));
}

}  // namespace
