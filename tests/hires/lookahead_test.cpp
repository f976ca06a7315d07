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

// A picture of w x lines: a gradient with fixed-seed noise.
ImagePtr smallPicture(uint32_t w, uint32_t seed, uint32_t lines = LINES) {
  ImagePtr im(imageNew(w, lines));
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < lines; ++y) {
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
// HGR: a step is a dot, and a byte's first dot carries its palette bit too.
struct Reference {
  DisplaySettings ds;
  DitherType alg;
  int depth;
  std::vector<float> v;  // w x lines x 3, linear light
  uint32_t w;
  bool hgr;
  uint32_t lines = LINES;
  CompositeMix mix;  // composite: the decoders whose distances are averaged
  bool pixels() const { return !hgr && ds.kind == DISPLAY_COLOUR; }
  bool mono() const { return ds.kind == DISPLAY_MONO; }
  bool composite() const { return ds.kind == DISPLAY_COMPOSITE; }
  uint32_t steps() const { return pixels() ? 140 : hgr ? 280 : 560; }
  int choices(uint32_t step) const {
    if (pixels()) return 16;
    return hgr && !mono() && step % 7 == 0 ? 4 : 2;
  }
  // Steps of each best sequence kept: on the composite display a third of
  // a look-ahead of 8 or more.
  uint32_t take() const { return composite() && depth >= 8 ? uint32_t(depth) / 3 : 1; }
  // Composite: how many points after it the mix's decoders read.
  uint32_t ahead() const {
    int last = 0;
    for (int k = 0; k < mix.count; ++k) last = std::max(last, compositeDecoderReach(mix.decoders[k]).last);
    return uint32_t(last);
  }
};

// A line being chosen: its dots, and for HGR each byte's palette bit.
struct LineBits {
  std::vector<uint8_t> dots = std::vector<uint8_t>(560, 0);
  uint8_t pbits[40] = {};
};

// The wanted value as the search bounds it.
float wanted(const Reference&, float v) { return std::min(1.1f, std::max(-0.5f, v)); }

// A kernel tap's share as the search passes it on.
float share(const Reference& r, float kernelShare) {
  return kernelShare * lookaheadCarried(!r.hgr, r.ds.kind);
}

// The cell before the position being searched, which its first pixel pairs with.
struct LastCell {
  float v[2][3] = {};  // wanted, shown
  bool known = false;
};

// What showing `shown` (linear light `lin` out) for `t` costs: on the colour
// display half of it and half the pair with `last`, which moves on to it; on
// the composite display the mean over the mix's decoders (shown[k] through
// decoder k).
float cellCost(const Reference& r, const float* t, const Pixel* shown, float* lin,
               LastCell& last) {
  if (r.composite()) return lookaheadMixDistance(t, shown, r.mix.count, lin);
  float own = lookaheadDistance(t, shown[0], !r.hgr, r.ds.kind, lin);
  if (r.ds.kind != DISPLAY_COLOUR) return own;
  float cost = own;
  if (last.known) {
    float meanWanted[3], meanShown[3];
    for (int k = 0; k < 3; ++k) {
      meanWanted[k] = 0.5f * (last.v[0][k] + t[k]);
      meanShown[k] = 0.5f * (last.v[1][k] + lin[k]);
    }
    cost = 0.5f * own + 0.5f * lookaheadMeanDistance(meanWanted, meanShown, !r.hgr, r.ds.kind);
  }
  for (int k = 0; k < 3; ++k) {
    last.v[0][k] = t[k];
    last.v[1][k] = lin[k];
  }
  last.known = true;
  return cost;
}

void packLine(const std::vector<uint8_t>& dots, uint8_t* aux, uint8_t* main) {
  for (int b = 0; b < 80; ++b) {
    uint8_t v = 0;
    for (int k = 0; k < 7; ++k) v = uint8_t(v | dots[7 * b + k] << k);
    (b % 2 == 0 ? aux : main)[b / 2] = v;
  }
}

void packHgrLine(const LineBits& bits, uint8_t* line) {
  for (int b = 0; b < 40; ++b) {
    uint8_t v = uint8_t(bits.pbits[b] << 7);
    for (int k = 0; k < 7; ++k) v = uint8_t(v | bits.dots[7 * b + k] << k);
    line[b] = v;
  }
}

// What the display shows in cell c for the dots of a line: cells[c][k]
// through the mix's decoder k on the composite display, else cells[c][0].
std::vector<std::vector<Pixel>> cellsShown(const Reference& r, const LineBits& bits) {
  std::vector<std::vector<Pixel>> cells(r.w);
  int members = r.composite() ? r.mix.count : 1;
  for (int k = 0; k < members; ++k) {
    DisplaySettings ds = r.ds;
    if (r.composite()) ds.decoder = r.mix.decoders[k];
    Pixel points[560];
    if (r.hgr) {
      uint8_t line[40];
      packHgrLine(bits, line);
      displayHgrLine(line, ds, points);
    } else {
      uint8_t aux[40], main[40];
      packLine(bits.dots, aux, main);
      displayDhgrLine(aux, main, ds, points);
    }
    for (uint32_t c = 0; c < r.w; ++c) cells[c].push_back(points[c * 560 / r.w]);
  }
  return cells;
}

// Cells a step completes on a line of `steps`: a composite point is known
// once the points after it that the decoders read are (an HGR dot is 2
// points, its byte's palette bit may delay them), and at the line's end the
// rest; an HGR colour pixel is known at its odd dot.
void completedBy(const Reference& r, uint32_t step, uint32_t steps, std::vector<uint32_t>* cells) {
  cells->clear();
  bool last = step + 1 == steps;
  if (!r.composite()) {
    if (!r.hgr || r.mono()) {
      cells->push_back(step);
    } else if (step % 2 == 1) {
      cells->push_back(step / 2);
    }
    return;
  }
  int64_t newest = r.hgr ? 2 * int64_t(step) + 1 : int64_t(step);
  int64_t ahead = r.ahead();
  for (int64_t q = newest - ahead - (r.hgr ? 1 : 0); q <= newest - ahead; ++q) {
    if (q >= 0) cells->push_back(uint32_t(q));
  }
  if (last) {
    for (int64_t q = newest - ahead + 1; q <= newest; ++q) cells->push_back(uint32_t(q));
  }
}

// The first step at or after `step` that completes a cell.
uint32_t firstCompleting(const Reference& r, uint32_t step) {
  if (r.composite()) return std::max(step, r.hgr ? r.ahead() / 2 : r.ahead());
  if (r.hgr && !r.mono()) return step | 1;
  return step;
}

void setChoice(const Reference& r, LineBits& bits, uint32_t step, int choice) {
  if (r.pixels()) {
    for (int k = 0; k < 4; ++k) bits.dots[4 * step + k] = uint8_t((choice >> k) & 1);
    return;
  }
  bits.dots[step] = uint8_t(choice & 1);
  if (r.hgr && step % 7 == 0) bits.pbits[step / 7] = uint8_t(choice >> 1);
}

float sequenceCost(const Reference& r, const float* row, LineBits bits, uint32_t step,
                   const std::vector<int>& seq, uint32_t steps, LastCell lastCell) {
  for (size_t i = 0; i < seq.size(); ++i) setChoice(r, bits, step + uint32_t(i), seq[i]);
  std::vector<std::vector<Pixel>> shown = cellsShown(r, bits);
  float share1 = share(r, r.alg == ATKIN ? 1.0f / 8 : 7.0f / 16);
  float share2 = r.alg == ATKIN ? share(r, 1.0f / 8) : 0;
  float a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, cost = 0;
  std::vector<uint32_t> cells;
  for (size_t i = 0; i < seq.size(); ++i) {
    completedBy(r, step + uint32_t(i), steps, &cells);
    float add = 0;
    for (uint32_t c : cells) {
      float t[3], lin[3];
      for (int k = 0; k < 3; ++k) t[k] = wanted(r, row[3 * c + k] + a[k]);
      add += cellCost(r, t, shown[c].data(), lin, lastCell);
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
  if (x >= r.w || y >= r.lines) return;
  for (int k = 0; k < 3; ++k) r.v[(y * r.w + x) * 3 + k] += weight * e[k];
}

// The committed step's cells pass their error on by the 2-D kernel; the
// last of them is the next position's last cell.
void commitCells(Reference& r, uint32_t y, const LineBits& bits, uint32_t step, uint32_t steps,
                 LastCell& lastCell) {
  std::vector<std::vector<Pixel>> shown = cellsShown(r, bits);
  std::vector<uint32_t> cells;
  completedBy(r, step, steps, &cells);
  for (uint32_t c : cells) {
    float t[3], lin[3], e[3];
    for (int k = 0; k < 3; ++k) t[k] = wanted(r, r.v[(y * r.w + c) * 3 + k]);
    if (r.composite()) {
      lookaheadMixDistance(t, shown[c].data(), r.mix.count, lin);
    } else {
      lookaheadDistance(t, shown[c][0], !r.hgr, r.ds.kind, lin);
    }
    for (int k = 0; k < 3; ++k) {
      e[k] = t[k] - lin[k];
      lastCell.v[0][k] = t[k];
      lastCell.v[1][k] = lin[k];
    }
    lastCell.known = true;
    if (r.alg == ATKIN) {
      const int taps[6][2] = {{1, 0}, {2, 0}, {-1, 1}, {0, 1}, {1, 1}, {0, 2}};
      for (const auto& tp : taps)
        addError(r, c + uint32_t(tp[0]), y + uint32_t(tp[1]), share(r, 1.0f / 8), e);
    } else {
      addError(r, c + 1, y, share(r, 7.0f / 16), e);
      addError(r, c - 1, y + 1, share(r, 3.0f / 16), e);
      addError(r, c, y + 1, share(r, 5.0f / 16), e);
      addError(r, c + 1, y + 1, share(r, 1.0f / 16), e);
    }
  }
}

// The bits of every line as the reference chooses them.
std::vector<LineBits> referenceLines(Reference& r) {
  uint32_t steps = r.steps();
  uint32_t ahead = r.pixels() ? uint32_t(r.depth + 3) / 4 : uint32_t(r.depth);
  std::vector<LineBits> lines;
  for (uint32_t y = 0; y < r.lines; ++y) {
    LineBits bits;
    LastCell lastCell;
    for (uint32_t step = 0; step < steps; ++step) {
      uint32_t span = std::max(ahead, firstCompleting(r, step) - step + 1);
      uint32_t len = std::min(span, steps - step);
      std::vector<int> seq(len, 0), bestSeq;
      float best = INFINITY;
      for (;;) {  // every sequence in order; the first of the cheapest wins
        float c = sequenceCost(r, &r.v[y * r.w * 3], bits, step, seq, steps, lastCell);
        if (c < best) {
          best = c;
          bestSeq = seq;
        }
        size_t i = len;
        while (i > 0 && ++seq[i - 1] == r.choices(step + uint32_t(i - 1))) seq[--i] = 0;
        if (i == 0) break;
      }
      for (uint32_t i = 0; i < r.take() && i < len; ++i) {
        setChoice(r, bits, step + i, bestSeq[i]);
        commitCells(r, y, bits, step + i, steps, lastCell);
      }
      step += std::min(r.take(), len) - 1;
    }
    lines.push_back(bits);
  }
  return lines;
}

// The search's screen for a small picture against the reference's choices,
// line by line.
void expectReferenceScreen(bool hgr, DisplayKind kind, DitherType alg, int depth,
                           uint32_t lines = LINES, CompositeMix mix = CompositeMix()) {
  LookaheadSettings ls;
  ls.alg = alg;
  ls.depth = depth;
  ls.display.kind = kind;
  ls.mix = mix;
  uint32_t w = lookaheadWidth(!hgr, kind);
  ImagePtr pic = smallPicture(w, 5 + uint32_t(kind) + (hgr ? 10 : 0), lines);
  std::vector<uint8_t> screen(16384);
  ASSERT_TRUE(hgr ? hgrLookahead(ls, pic.get(), screen.data())
                  : dhgrLookahead(ls, pic.get(), screen.data()));
  Reference r{ls.display, alg, depth, {}, w, hgr, lines,
              mix.count ? mix : lookaheadDefaultMix(!hgr)};
  for (uint32_t i = 0; i < w * lines; ++i) {
    Pixel p = pic->p[i];
    float lin[3] = {float(linearOfChannel(p.r)), float(linearOfChannel(p.g)),
                    float(linearOfChannel(p.b))};
    if (kind == DISPLAY_MONO) {
      float yl = 0.2126729f * lin[0] + 0.7151522f * lin[1] + 0.0721750f * lin[2];
      lin[0] = lin[1] = lin[2] = yl;
    }
    lookaheadAim(!hgr, ls.display, lin);
    for (int k = 0; k < 3; ++k) r.v.push_back(lin[k]);
  }
  std::vector<LineBits> want = referenceLines(r);
  for (uint32_t y = 0; y < lines; ++y) {
    if (hgr) {
      uint8_t line[40];
      packHgrLine(want[y], line);
      EXPECT_EQ(0, std::memcmp(line, screen.data() + baseaddr[y], 40)) << "line " << y;
      continue;
    }
    uint8_t aux[40], main[40];
    packLine(want[y].dots, aux, main);
    EXPECT_EQ(0, std::memcmp(aux, screen.data() + baseaddr[y], 40)) << "line " << y;
    EXPECT_EQ(0, std::memcmp(main, screen.data() + 8192 + baseaddr[y], 40)) << "line " << y;
  }
}

TEST(Lookahead, DepthsOneAndTwoAgreeWithBruteForce) {
  initBaseAddrs();
  for (bool hgr : {false, true}) {
    for (DisplayKind kind : {DISPLAY_COLOUR, DISPLAY_MONO, DISPLAY_COMPOSITE}) {
      for (DitherType alg : {EDIFF, ATKIN}) {
        for (int depth : {1, 2}) {
          SCOPED_TRACE(testing::Message() << (hgr ? "HGR" : "DHGR") << " display " << kind
                                          << " alg " << alg << " depth " << depth);
          expectReferenceScreen(hgr, kind, alg, depth);
        }
      }
    }
  }
}

// On the composite display the search averages its distance over a mix of
// decoders, whose reach sets when a point is known (the slow decoder's 11
// points behind, wide's 5 ahead).
TEST(Lookahead, CompositeMixesAgreeWithBruteForce) {
  initBaseAddrs();
  const struct {
    const char* name;
    CompositeMix mix;
  } mixes[] = {{"centred", {1, {0}}},
               {"HGR's", lookaheadDefaultMix(false)},
               {"DHGR's", lookaheadDefaultMix(true)},
               {"causal, notch, comb", {3, {1, 3, 4}}},
               {"slow", {1, {5}}},
               {"wide, causal", {2, {2, 1}}}};
  for (const auto& c : mixes) {
    for (bool hgr : {false, true}) {
      for (int depth : {1, 2}) {
        SCOPED_TRACE(testing::Message() << c.name << (hgr ? " HGR" : " DHGR") << " depth " << depth);
        expectReferenceScreen(hgr, DISPLAY_COMPOSITE, EDIFF, depth, 2, c.mix);
      }
    }
  }
}

// Deeper searches drop sequences early (on the lightness term alone, and
// against the previous position's best); the choices must still be the
// exhaustive ones.
TEST(Lookahead, DeepSearchAgreesWithBruteForce) {
  initBaseAddrs();
  const struct {
    bool hgr;
    DisplayKind kind;
    int depth;
  } cases[] = {{true, DISPLAY_COMPOSITE, 5},
               {true, DISPLAY_COMPOSITE, 8},   // keeps 2 steps of each best sequence
               {false, DISPLAY_COMPOSITE, 9},  // keeps 3
               {true, DISPLAY_COLOUR, 6},
               {false, DISPLAY_COMPOSITE, 5},
               {false, DISPLAY_COLOUR, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.hgr ? "HGR" : "DHGR") << " display " << c.kind << " depth " << c.depth);
    expectReferenceScreen(c.hgr, c.kind, EDIFF, c.depth, 1);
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

// The CIELAB hue angle (degrees) of linear light lin[0..2].
double hueOf(const double* lin) {
  LabPixel lab = labOfLinear(lin[0], lin[1], lin[2]);
  return std::atan2(lab.b, lab.a) * 180 / 3.14159265358979;
}

// A flat colour keeps its hue family through the search: the light of a
// whole screen of it (averaged as light, away from the edges) through the
// colour display, or through every composite decoder of the family, is
// within a bound of the colour's hue. Deep red used to average purple on
// the colour displays (-60 degrees on DHGR's, -72 on HGR's), firebrick
// magenta on HGR's composite display (-43).
TEST(Lookahead, FlatColoursKeepTheirHue) {
  initBaseAddrs();
  struct Case {
    const char* name;
    Pixel colour;
    // Bounds (degrees) on the colour and composite displays; 0: not held.
    double hgrColour, dhgrColour, hgrComposite, dhgrComposite;
  };
  // HGR's composite display still turns deep red purple (about -50
  // degrees): the search pays its error back with violet over many lines.
  // DHGR's colour display keeps it to about -30 (crimson).
  const Case cases[] = {
      {"deep red", {0x8B, 0x1A, 0x0A}, 10, 40, 0, 30},
      {"firebrick", {0xB2, 0x22, 0x22}, 10, 15, 15, 10},
      {"skin medium", {0xC6, 0x86, 0x42}, 5, 5, 10, 5},
      {"skin dark", {0x8D, 0x55, 0x24}, 10, 5, 25, 10},
  };
  constexpr uint32_t lines = 192;  // the drift builds up over the lines
  for (const Case& c : cases) {
    double lin0[3] = {linearOfChannel(c.colour.r), linearOfChannel(c.colour.g),
                      linearOfChannel(c.colour.b)};
    double hue0 = hueOf(lin0);
    for (bool hgr : {true, false}) {
      for (DisplayKind kind : {DISPLAY_COLOUR, DISPLAY_COMPOSITE}) {
        SCOPED_TRACE(testing::Message() << c.name << (hgr ? " HGR" : " DHGR") << " display "
                                        << kind);
        LookaheadSettings ls;
        ls.display.kind = kind;
        ls.depth = kind == DISPLAY_COMPOSITE ? lookaheadCompositeDepth(!hgr) : 6;
        uint32_t w = lookaheadWidth(!hgr, kind);
        ImagePtr pic(imageNew(w, lines));
        for (uint32_t i = 0; i < w * lines; ++i) pic->p[i] = c.colour;
        std::vector<uint8_t> screen(16384);
        ASSERT_TRUE(hgr ? hgrLookahead(ls, pic.get(), screen.data())
                        : dhgrLookahead(ls, pic.get(), screen.data()));
        int decoders = kind == DISPLAY_COMPOSITE ? COMPOSITE_DECODERS : 1;
        for (int d = 0; d < decoders; ++d) {
          DisplaySettings ds = ls.display;
          ds.decoder = d;
          ImagePtr shown(hgr ? displayHgrScreen(screen.data(), ds)
                             : displayDhgrScreen(screen.data(), ds));
          ASSERT_TRUE(shown);
          double sum[3] = {0, 0, 0};
          int n = 0;
          for (uint32_t y = 4; y < lines - 4; ++y) {
            for (uint32_t x = 40; x < shown->w - 40; ++x) {
              Pixel p = shown->p[y * shown->w + x];
              sum[0] += linearOfChannel(p.r);
              sum[1] += linearOfChannel(p.g);
              sum[2] += linearOfChannel(p.b);
              ++n;
            }
          }
          for (double& v : sum) v /= n;
          double dh = std::fmod(hueOf(sum) - hue0 + 540.0, 360.0) - 180;
          double bound = kind == DISPLAY_COLOUR ? (hgr ? c.hgrColour : c.dhgrColour)
                                                : (hgr ? c.hgrComposite : c.dhgrComposite);
          if (bound > 0) {
            EXPECT_LE(std::fabs(dh), bound) << "decoder " << d << " hue error " << dh;
          }
        }
      }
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
