#include "hires/lookahead.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "hires/colour_match.h"
#include "hires/palette.h"
#include "hires/screen.h"

namespace {

constexpr uint32_t LINE_BYTES = 40;
constexpr uint32_t DOTS_PER_BYTE = 7;
constexpr uint32_t DHGR_DOTS = 560;
constexpr uint32_t HGR_DOTS = 280;
// Cells one step can complete: 2 points, and at the line's end the points
// the decoders still read ahead (under 32 of them).
constexpr uint32_t MAX_DONE = 34;

// How a line is built: DHGR pixel by pixel (the colour display), DHGR dot
// by dot, or HGR dot by dot with the palette bit at each byte's first dot.
enum StepKind { DHGR_PIXELS, DHGR_DOTS_STEPS, HGR_DOTS_STEPS };

// A colour the display can show: linear light, and CIELAB for the distance.
struct Shade {
  float lin[3];
  float l, a, b;
  float chroma;      // sqrt(a^2 + b^2)
  float chromaRoot;  // sqrt(chroma), for the weights of MEASURE_MEAN
};

// A composite point through every decoder of the mix: their mean linear
// light, their mean CIELAB and the spread about it (the mean square
// difference of L*, and half that of a* plus b*'s).
struct MixShade {
  float lin[3];
  float l, a, b;
  float spreadL, spreadAB;
};

MixShade mixShadeOf(const Shade* members, int count) {
  MixShade m{};
  float weight = 1.0f / float(count);
  for (int k = 0; k < count; ++k) {
    for (int c = 0; c < 3; ++c) m.lin[c] += members[k].lin[c] * weight;
    m.l += members[k].l * weight;
    m.a += members[k].a * weight;
    m.b += members[k].b * weight;
  }
  for (int k = 0; k < count; ++k) {
    float dl = members[k].l - m.l, da = members[k].a - m.a, db = members[k].b - m.b;
    m.spreadL += dl * dl * weight;
    m.spreadAB += 0.5f * (da * da + db * db) * weight;
  }
  return m;
}

// HGR colour-display shades.
constexpr uint32_t HGR_BLACK = 0, HGR_VIOLET = 1, HGR_GREEN = 2, HGR_WHITE = 3, HGR_BLUE = 4,
                   HGR_ORANGE = 5;

struct Model {
  StepKind kind;
  bool composite;
  bool mono;
  uint32_t steps;  // per line
  uint32_t cells;  // per line: the working raster's width
  int phase;       // composite: carrier phase of point 0
  float carried;   // the part of the kernel's shares the search passes on
  // Composite: mix[index] sums up a point's colours through the mix's
  // decoders, the index being the point's phase << windowBits and its
  // window, bit i the point `ahead` - i from it (the decoders read points
  // ahead - windowBits + 1 .. ahead).
  int ahead = 0;
  uint32_t windowBits = 1;
  std::vector<Shade> shades;
  std::vector<MixShade> mix;
};

// What the display has decided of a line so far.
struct LineState {
  uint32_t reg = 0;   // composite: the latest points, the newest in bit 0
  uint8_t level = 0;  // HGR: the last dot, which a delayed byte's first point repeats
  uint8_t pbit = 0;   // HGR: palette bit of the current byte
  uint8_t evenDot = 0, evenPbit = 0;  // HGR colour: the even dot of the pixel being formed
};

// A cell (a pixel or point of the working raster) whose colour is now known.
struct Done {
  uint32_t cell;
  uint32_t shade;
};

// Error carried along the line by a candidate: for the next cell to
// complete and for the one after it.
struct Carry {
  float a[3], b[3];
};

// With Kind::pairs, also the last cell's wanted and shown light.
struct PairCarry : Carry {
  float lastWanted[3], lastShown[3];
  bool last;
};

// CIELAB of linear-light RGB at single precision, the cube root from a
// table: the search needs it for every cell of every candidate.
struct LabCurve {
  static constexpr int N = 1024;
  float f[N + 2];
};

LabCurve makeLabCurve() {
  LabCurve c;
  for (int i = 0; i <= LabCurve::N + 1; ++i) {
    double t = double(i) / LabCurve::N;
    c.f[i] = float((lightnessOfLuminance(t) + 16) / 116);
  }
  return c;
}

inline float curveAt(const LabCurve& c, float t) {
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  float pos = t * LabCurve::N;
  int i = int(pos);
  float frac = pos - float(i);
  return c.f[i] + (c.f[i + 1] - c.f[i]) * frac;
}

// The CIELAB f of the luminance, which gives L* = 116 f - 16.
inline float lightnessF(const LabCurve& c, const float* lin) {
  return curveAt(c, 0.2126729f * lin[0] + 0.7151522f * lin[1] + 0.0721750f * lin[2]);
}

// a* and b* into lab[1..2], given the f of the luminance.
inline void labChroma(const LabCurve& c, const float* lin, float fy, float* lab) {
  float x = (0.4124564f * lin[0] + 0.3575761f * lin[1] + 0.1804375f * lin[2]) / 0.95047f;
  float z = (0.0193339f * lin[0] + 0.1191920f * lin[1] + 0.9503041f * lin[2]) / 1.08883f;
  float fx = curveAt(c, x), fz = curveAt(c, z);
  lab[1] = 500 * (fx - fy);
  lab[2] = 200 * (fy - fz);
}

Shade shadeOf(Pixel p, bool mono) {
  Shade s;
  float lin[3] = {float(linearOfChannel(p.r)), float(linearOfChannel(p.g)),
                  float(linearOfChannel(p.b))};
  if (mono) {
    float y = 0.2126729f * lin[0] + 0.7151522f * lin[1] + 0.0721750f * lin[2];
    lin[0] = lin[1] = lin[2] = y;
  }
  LabPixel lab = labOfLinear(lin[0], lin[1], lin[2]);
  for (int k = 0; k < 3; ++k) s.lin[k] = lin[k];
  s.l = float(lab.l);
  s.a = mono ? 0 : float(lab.a);
  s.b = mono ? 0 : float(lab.b);
  s.chroma = std::sqrt(s.a * s.a + s.b * s.b);
  s.chromaRoot = std::sqrt(s.chroma);
  return s;
}

// Window bits in the order the line register holds them (bit i: point
// p + ahead - i) turned into the display's order (bit k: point p + first + k).
uint32_t windowOfRegister(uint32_t reg, uint32_t bits) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < bits; ++i) w |= ((reg >> i) & 1) << (bits - 1 - i);
  return w;
}

// Whether the mix names 1..LOOKAHEAD_MIX_MAX decoders that together read
// at most LOOKAHEAD_MIX_REACH points (its tables grow twofold a point).
bool mixFits(const CompositeMix& mix) {
  if (mix.count < 1 || mix.count > LOOKAHEAD_MIX_MAX) return false;
  int first = 0, last = 0;
  for (int k = 0; k < mix.count; ++k) {
    if (mix.decoders[k] < 0 || mix.decoders[k] >= COMPOSITE_DECODERS) return false;
    CompositeReach r = compositeDecoderReach(mix.decoders[k]);
    first = r.first < first ? r.first : first;
    last = r.last > last ? r.last : last;
  }
  return last - first + 1 <= LOOKAHEAD_MIX_REACH;
}

// The composite shades of the mix: every phase and window through each decoder.
void fillCompositeShades(const CompositeMix& mix, Model& m) {
  int first = 0;
  m.ahead = 0;
  for (int k = 0; k < mix.count; ++k) {
    CompositeReach r = compositeDecoderReach(mix.decoders[k]);
    first = r.first < first ? r.first : first;
    m.ahead = r.last > m.ahead ? r.last : m.ahead;
  }
  m.windowBits = uint32_t(m.ahead - first + 1);
  uint32_t windows = 1u << m.windowBits;
  m.mix.reserve(size_t(4) * windows);
  for (int phase = 0; phase < 4; ++phase) {
    for (uint32_t reg = 0; reg < windows; ++reg) {
      uint32_t window = windowOfRegister(reg, m.windowBits);
      Shade members[LOOKAHEAD_MIX_MAX];
      for (int k = 0; k < mix.count; ++k) {
        members[k] = shadeOf(compositeDecodeWindow(window, first, phase, mix.decoders[k]), false);
      }
      m.mix.push_back(mixShadeOf(members, mix.count));
    }
  }
}

// Passing on all of the error lets it gather where the display can't show
// the picture (saturated yellow on HGR, say) and come out as streaks of the
// wrong colour; 85 % was closest on the colour display, 90 % on the
// composite one (5 to 20 % closer than all of it), while monochrome
// displays do best with all of it (README: the measurements).
float carriedShare(DisplayKind kind) {
  return kind == DISPLAY_MONO ? 1.0f : kind == DISPLAY_COMPOSITE ? 0.9f : 0.85f;
}

// The colours of the colour display in the search's order: DHGR's 16 by
// code, HGR's six as HGR_BLACK .. HGR_ORANGE.
std::vector<Pixel> colourShades(bool dhgr, const HiresPalette& pal) {
  if (dhgr) return std::vector<Pixel>(pal.dhgr, pal.dhgr + 16);
  return {pal.hgr1[0], pal.hgr1[1], pal.hgr1[2], pal.hgr1[3], pal.hgr2[1], pal.hgr2[2]};
}

Model makeModel(bool dhgr, const DisplaySettings& ds, const CompositeMix& mix) {
  Model m;
  m.composite = ds.kind == DISPLAY_COMPOSITE;
  m.mono = ds.kind == DISPLAY_MONO;
  m.carried = carriedShare(ds.kind);
  m.cells = lookaheadWidth(dhgr, ds.kind);
  m.phase = dhgr ? COMPOSITE_PHASE_DHGR : COMPOSITE_PHASE_HGR;
  const HiresPalette& pal = ds.pal;
  if (dhgr && ds.kind == DISPLAY_COLOUR) {
    m.kind = DHGR_PIXELS;
    m.steps = DHGR_DOTS / 4;
    for (Pixel p : colourShades(true, pal)) m.shades.push_back(shadeOf(p, false));
    return m;
  }
  m.kind = dhgr ? DHGR_DOTS_STEPS : HGR_DOTS_STEPS;
  m.steps = dhgr ? DHGR_DOTS : HGR_DOTS;
  if (m.mono) {
    m.shades.push_back(shadeOf(dhgr ? pal.dhgr[0] : pal.hgr1[0], true));
    m.shades.push_back(shadeOf(dhgr ? pal.dhgr[15] : pal.hgr1[3], true));
  } else if (m.composite) {
    fillCompositeShades(mix, m);
  } else {
    for (Pixel p : colourShades(false, pal)) m.shades.push_back(shadeOf(p, false));
  }
  return m;
}

template <typename T>
int choiceCount(uint32_t step) {
  if (T::kind == DHGR_PIXELS) return 16;
  if (T::kind == HGR_DOTS_STEPS && !T::mono && step % DOTS_PER_BYTE == 0) return 4;
  return 2;
}

// The first step at or after `step` that completes a cell.
uint32_t firstCompleting(const Model& m, uint32_t step) {
  if (m.mono || m.kind == DHGR_PIXELS) return step;
  // Composite: a point is known once the points its decoders read are.
  uint32_t late = uint32_t(m.ahead);
  if (m.kind == DHGR_DOTS_STEPS) return step < late ? late : step;
  if (m.composite) return step < late / 2 ? late / 2 : step;
  return step | 1;  // HGR colour: a pixel is known at its odd dot
}

// Composite points completed now that `newest` is the latest point of the
// line in `reg`: the `count` points m.ahead behind it, and at the line's end
// the rest as well (the signal is off beyond the line).
[[gnu::always_inline]] inline uint32_t compositeDone(const Model& m, uint32_t reg, uint32_t newest,
                                                     uint32_t count, bool last, Done* out) {
  uint32_t n = 0;
  const uint32_t mask = (1u << m.windowBits) - 1;
  auto add = [&](int64_t q, uint32_t window) {
    if (q < 0) return;
    uint32_t phase = uint32_t(q + m.phase) % 4;
    out[n++] = Done{uint32_t(q), phase << m.windowBits | (window & mask)};
  };
  const int64_t ahead = m.ahead;
  for (uint32_t j = count; j-- > 0;) add(int64_t(newest) - ahead - j, reg >> j);
  if (last) {
    for (uint32_t j = 1; j <= uint32_t(ahead); ++j) add(int64_t(newest) - ahead + j, reg << j);
  }
  return n;
}

[[gnu::always_inline]] inline uint32_t hgrColourDone(LineState& st, uint32_t step, uint32_t dot,
                                                     Done* out) {
  if (step % 2 == 0) {
    st.evenDot = uint8_t(dot);
    st.evenPbit = st.pbit;
    return 0;
  }
  uint32_t shade = HGR_BLACK;
  if (st.evenDot && dot)
    shade = HGR_WHITE;
  else if (st.evenDot)
    shade = st.evenPbit ? HGR_BLUE : HGR_VIOLET;
  else if (dot)
    shade = st.pbit ? HGR_ORANGE : HGR_GREEN;
  out[0] = Done{step / 2, shade};
  return 1;
}

// Takes `choice` at `step`; the cells it completes go to out. Returns their count.
template <typename T>
[[gnu::always_inline]] inline uint32_t applyStep(const Model& m, LineState& st, uint32_t step,
                                                 int choice, Done* out) {
  uint32_t dot = uint32_t(choice) & 1;
  bool last = step + 1 == m.steps;
  switch (T::kind) {
    case DHGR_PIXELS:
      out[0] = Done{step, uint32_t(choice)};
      return 1;
    case DHGR_DOTS_STEPS:
      if (T::mono) break;
      st.reg = st.reg << 1 | dot;
      return compositeDone(m, st.reg, step, 1, last, out);
    case HGR_DOTS_STEPS:
      if (step % DOTS_PER_BYTE == 0) st.pbit = uint8_t(choice >> 1);
      if (T::mono) break;
      if (!T::composite) return hgrColourDone(st, step, dot, out);
      // A delayed byte shows each dot one point late: its points are the
      // level before the dot, then the dot.
      uint32_t first = st.pbit ? st.level : dot;
      st.level = uint8_t(dot);
      st.reg = st.reg << 2 | first << 1 | dot;
      return compositeDone(m, st.reg, 2 * step + 1, 2, last, out);
  }
  out[0] = Done{step, dot};
  return 1;
}

// What is wanted may leave 0..1 as error gathers at the gamut's edge, down
// to half the range below black, so that a saturated colour shown by less
// saturated dots is paid back by the next ones (measured: 10 to 40 % closer
// on the composite and monochrome displays, and with the shares cut to
// Model::carried on the colour display too). Above white nothing can pay it
// back: allowing more than a tenth there only carried a white background's
// error into whatever came next (a black silhouette on white was 7 % farther
// than the one-pass dither on DHGR's colour display; with a tenth, 1 % closer).
inline float clampWanted(float v) { return v < -0.5f ? -0.5f : v > 1.1f ? 1.1f : v; }

// The wanted colour of a cell, worked out as far as the distance has needed
// it so far. All the choices at one step complete the same first cell from
// the same carry, so they share it: only the first works it out.
struct Wanted {
  float t[3];  // linear light, bounded by clampWanted
  float fy;    // CIELAB f of its luminance
  float lab[3];
  bool chroma;   // lab[1..2] (and for MEASURE_MEAN c1, c1Root) are filled
  float c1;      // its CIELAB chroma
  float c1Root;  // sqrt(c1)
};

// Starts `w` from linear light `t`: its lightness.
inline void wantedFrom(const LabCurve& c, Wanted& w) {
  w.fy = lightnessF(c, w.t);  // curveAt clamps to 0..1
  w.lab[0] = 116 * w.fy - 16;
  w.chroma = false;
}

// Completes `w` with a*, b* and, for MEASURE_MEAN (`mean`), its chroma, once.
inline void wantedChroma(const LabCurve& c, Wanted& w, bool mean) {
  if (w.chroma) return;
  labChroma(c, w.t, w.fy, w.lab);
  w.chroma = true;
  if (!mean) return;
  w.c1 = std::sqrt(w.lab[1] * w.lab[1] + w.lab[2] * w.lab[2]);
  w.c1Root = std::sqrt(w.c1);
}

// How the search weighs a difference: lightness alone on a monochrome
// display. On DHGR's 140-pixel colour display CIELAB with the chroma and hue
// differences weighted down as chroma grows, by the geometric mean of both
// colours' chroma (MEASURE_MEAN): the chroma by CIE94's weight, the hue by
// two thirds of it (0.01 for 0.015). Weighted by the wanted colour's chroma
// alone, a saturated wanted colour (error gathers) took grey pixels cheaply
// and its hue drifted. With CIE94's hue weight magenta beside brown passed
// for a flat deep red, which averaged purple (-46 degrees of hue; -32 now;
// -5 with the hue at full weight, which made photos 7 % farther with the
// iigs colours; README: the measurements). On HGR's colour display
// and on the composite display plain CIELAB with the a* and b* terms at
// half weight (MEASURE_PLAIN): there it was 5 to 20 % closer than the CIE94
// weights, and it needs no square root or division; on DHGR's colour
// display it was 4 to 10 % farther with the vorlix and iigs colours
// (README: the measurements).
enum Measure { MEASURE_LIGHTNESS, MEASURE_MEAN, MEASURE_PLAIN };

constexpr Measure measureFor(bool dhgr, DisplayKind kind) {
  return kind == DISPLAY_MONO             ? MEASURE_LIGHTNESS
         : dhgr && kind == DISPLAY_COLOUR ? MEASURE_MEAN
                                          : MEASURE_PLAIN;
}

// A search's model fixed at compile time (one of the six Model kinds), so
// the inner loop has no branches on it; Model's runtime fields agree.
template <StepKind K, bool COMPOSITE, bool MONO>
struct Kind {
  static constexpr StepKind kind = K;
  static constexpr bool composite = COMPOSITE;
  static constexpr bool mono = MONO;
  static constexpr bool pairs = !COMPOSITE && !MONO;  // the colour display
  static constexpr Measure measure = measureFor(K != HGR_DOTS_STEPS, MONO        ? DISPLAY_MONO
                                                                     : COMPOSITE ? DISPLAY_COMPOSITE
                                                                                 : DISPLAY_COLOUR);
  using CarryType = std::conditional_t<pairs, PairCarry, Carry>;
};

// The distance between the wanted colour and a shade by `measure`. `w` must
// have its chroma (wantedChroma) unless the measure is MEASURE_LIGHTNESS.
inline float distance(const Wanted& w, const Shade& s, Measure measure) {
  float dl = w.lab[0] - s.l;
  if (measure == MEASURE_LIGHTNESS) return dl * dl;
  if (measure == MEASURE_PLAIN) {
    float da = w.lab[1] - s.a, db = w.lab[2] - s.b;
    return dl * dl + 0.5f * (da * da + db * db);
  }
  float da = w.lab[1] - s.a, db = w.lab[2] - s.b;
  float dc = w.c1 - s.chroma;
  float dh2 = da * da + db * db - dc * dc;
  if (dh2 < 0) dh2 = 0;
  float cm = w.c1Root * s.chromaRoot;
  float sc = 1 + 0.045f * cm, sh = 1 + 0.01f * cm;
  return dl * dl + dc * dc / (sc * sc) + dh2 / (sh * sh);
}

// The search over one position of a line.
struct Search {
  const Model* m;
  const LabCurve* curve;
  const float* row;                 // the line's cells, linear RGB, with the error committed so far
  float share1, share2;             // in-line shares: the next cell, the one after
  uint32_t start, end;              // the steps tried: start .. end - 1
  float best;                       // the cost of bestPath
  uint8_t path[LOOKAHEAD_MAX + 4];  // the sequence being tried, from `start`
  uint8_t bestPath[LOOKAHEAD_MAX + 4];  // the cheapest so far
};

[[gnu::always_inline]] inline void wantedAt(const Search& s, uint32_t cell, const Carry& c,
                                            Wanted& w) {
  for (int k = 0; k < 3; ++k) w.t[k] = clampWanted(s.row[3 * cell + k] + c.a[k]);
  wantedFrom(*s.curve, w);
}

// The shade of the light in `w` (the mean of two shown colours), which has
// its lightness and, with `mean`, is completed here.
Shade shadeOfLight(const LabCurve& curve, Wanted& w, bool mean) {
  wantedChroma(curve, w, mean);
  Shade sh{};
  for (int k = 0; k < 3; ++k) sh.lin[k] = w.t[k];
  sh.l = w.lab[0];
  sh.a = w.lab[1];
  sh.b = w.lab[2];
  if (mean) {
    sh.chroma = w.c1;
    sh.chromaRoot = w.c1Root;
  }
  return sh;
}

// Moves the carry `c` past a cell that shows `shown` where `w` is wanted.
template <typename CarryType>
inline void passOn(const Search& s, const Wanted& w, const Shade& shown, CarryType& c) {
  if constexpr (std::is_same_v<CarryType, PairCarry>) {
    for (int k = 0; k < 3; ++k) {
      c.lastWanted[k] = w.t[k];
      c.lastShown[k] = shown.lin[k];
    }
    c.last = true;
  }
  for (int k = 0; k < 3; ++k) {
    float e = w.t[k] - shown.lin[k];
    c.a[k] = c.b[k] + s.share1 * e;
    c.b[k] = s.share2 * e;
  }
}

// The mean light of a and b, as the search and its checks take it.
inline void meanOf(const float* a, const float* b, float* out) {
  for (int k = 0; k < 3; ++k) out[k] = 0.5f * (a[k] + b[k]);
}

// The cost of showing `shade` where `w` is wanted, with the carry `c`, which
// moves on past it; `base + (added + cost)` is what the sequence will have
// spent. INFINITY (the carry left as it was) as soon as the lightness terms
// alone take that to s.best: every term of the distance is at least 0 and
// float sums only grow, so the sequence can't beat the best whatever the
// rest adds.
// With Kind::pairs a pixel costs half its own distance and half that of
// the mean of it and its left neighbour (wanted against shown): the eye
// sees the colour display's pixels together, so two pixels that make the
// wanted colour between them (orange beside green for yellow) beat two that
// are each nearer alone (orange beside white). Measured 3 to 12 % closer on
// the colour display; not used on the composite display, whose points
// already mix their neighbours, nor on monochrome ones, where it cost.
// settle for a pixel paired with the last one (Kind::pairs).
template <typename T>
float settlePair(const Search& s, const Shade& shade, Wanted& w, PairCarry& c, float base,
                 float added) {
  float dl = w.lab[0] - shade.l;
  Wanted mw, shownMean;  // the pair's means, wanted and shown
  meanOf(c.lastWanted, w.t, mw.t);
  meanOf(c.lastShown, shade.lin, shownMean.t);
  wantedFrom(*s.curve, mw);
  wantedFrom(*s.curve, shownMean);
  float dml = mw.lab[0] - shownMean.lab[0];
  if (base + (added + (0.5f * (dl * dl) + 0.5f * (dml * dml))) >= s.best) return INFINITY;
  constexpr bool mean = T::measure == MEASURE_MEAN;
  wantedChroma(*s.curve, w, mean);
  wantedChroma(*s.curve, mw, mean);
  Shade ms = shadeOfLight(*s.curve, shownMean, mean);
  float cost = 0.5f * distance(w, shade, T::measure) + 0.5f * distance(mw, ms, T::measure);
  passOn(s, w, shade, c);
  return cost;
}

// The composite display's cost of shade index `index`: the mean over the
// mix's decoders of each one's distance. `w` has its chroma.
// The mix's distance (MEASURE_PLAIN's, dl^2 + (da^2 + db^2) / 2, averaged
// over the decoders) is the distance to the decoders' mean CIELAB plus the
// spread of their L*, a* and b* about it, so it costs one distance whatever
// the mix's size. `w` has its chroma.
inline float mixLightness(const Wanted& w, const MixShade& sh) {
  float dl = w.lab[0] - sh.l;
  return dl * dl + sh.spreadL;
}
inline float mixDistance(const Wanted& w, const MixShade& sh) {
  float da = w.lab[1] - sh.a, db = w.lab[2] - sh.b;
  return mixLightness(w, sh) + (0.5f * (da * da + db * db) + sh.spreadAB);
}

// settle on the composite display: the lightness bound, then the distance;
// the light passed on is the decoders' mean.
inline float settleMix(const Search& s, uint32_t index, Wanted& w, Carry& c, float base,
                       float added) {
  const MixShade& sh = s.m->mix[index];
  if (base + (added + mixLightness(w, sh)) >= s.best) return INFINITY;
  wantedChroma(*s.curve, w, false);
  float cost = mixDistance(w, sh);
  const float* shown = sh.lin;
  for (int k = 0; k < 3; ++k) {
    float e = w.t[k] - shown[k];
    c.a[k] = c.b[k] + s.share1 * e;
    c.b[k] = s.share2 * e;
  }
  return cost;
}

template <typename T>
inline float settle(const Search& s, uint32_t index, Wanted& w, typename T::CarryType& c,
                    float base, float added) {
  if constexpr (T::composite) return settleMix(s, index, w, c, base, added);
  const Shade& shade = s.m->shades[index];
  if constexpr (T::pairs) {
    if (c.last) return settlePair<T>(s, shade, w, c, base, added);
  }
  float dl = w.lab[0] - shade.l;
  if (base + (added + dl * dl) >= s.best) return INFINITY;
  if (!T::mono) wantedChroma(*s.curve, w, T::measure == MEASURE_MEAN);
  float cost = distance(w, shade, T::measure);
  passOn(s, w, shade, c);
  return cost;
}

// The wanted colour of the first cell the choices at one step complete,
// shared among them.
struct FirstWanted {
  Wanted w{};  // zeroed: the compiler can't see that `ready` guards it
  bool ready = false;
};

// The cost `step` adds with `choice` from `st` and `carry`, which move on,
// to a sequence that has spent `base`; INFINITY once it can't beat s.best.
// `first` is shared by every choice at this step from the same `st` and `carry`.
template <typename T>
float stepCost(const Search& s, LineState& st, uint32_t step, int choice,
               typename T::CarryType& carry, float base, FirstWanted& first) {
  Done done[MAX_DONE];
  uint32_t k = applyStep<T>(*s.m, st, step, choice, done);
  float add = 0;
  for (uint32_t i = 0; i < k; ++i) {
    Wanted own;
    Wanted& w = i == 0 ? first.w : own;
    if (i > 0 || !first.ready) wantedAt(s, done[i].cell, carry, w);
    if (i == 0) first.ready = true;
    float cost = settle<T>(s, done[i].shade, w, carry, base, add);
    if (cost == INFINITY) return INFINITY;
    add += cost;
  }
  return add;
}

// Every sequence from `step` to s.end that could beat s.best, depth first,
// choices in order: the cheapest is kept (the first found among equals).
template <typename T>
void descend(Search& s, const LineState& st, uint32_t step, const typename T::CarryType& carry,
             float cost) {
  if (cost >= s.best) return;  // costs only grow: no continuation can beat the best
  if (step == s.end) {
    s.best = cost;
    std::memcpy(s.bestPath, s.path, s.end - s.start);
    return;
  }
  int n = choiceCount<T>(step);
  FirstWanted first;
  for (int choice = 0; choice < n; ++choice) {
    LineState next = st;
    typename T::CarryType c = carry;
    float add = stepCost<T>(s, next, step, choice, c, cost, first);
    if (add == INFINITY) continue;
    s.path[step - s.start] = uint8_t(choice);
    descend<T>(s, next, step + 1, c, cost + add);
  }
}

// The bound the search starts from: the previous position's best sequence
// without its first step, cut to length or extended by the cheapest single
// step. Sequences that can't beat it are dropped as soon as they fall behind.
template <typename T>
void warmStart(Search& s, const LineState& st, const typename T::CarryType& start,
               uint32_t prevLen, uint32_t shift) {
  LineState at = st;
  typename T::CarryType carry = start;
  float cost = 0;
  for (uint32_t step = s.start; step < s.end; ++step) {
    uint32_t i = step - s.start;
    int choice = 0;
    if (i + shift < prevLen) {
      choice = s.bestPath[i + shift];
    } else {
      float least = INFINITY;
      FirstWanted first;
      for (int c = 0; c < choiceCount<T>(step); ++c) {
        LineState trial = at;
        typename T::CarryType tc = carry;
        float add = stepCost<T>(s, trial, step, c, tc, 0, first);
        if (add < least) {
          least = add;
          choice = c;
        }
      }
    }
    s.path[i] = uint8_t(choice);
    FirstWanted first;
    cost += stepCost<T>(s, at, step, choice, carry, cost, first);
  }
  s.best = cost;
  std::memcpy(s.bestPath, s.path, s.end - s.start);
}

// The working picture in linear light, and where its error goes.
struct Working {
  std::unique_ptr<float[]> v;  // w x h x 3
  uint32_t w, h;
  Dither alg;
  float carried;  // Model::carried
};

void addError(Working& wk, uint32_t x, uint32_t y, float weight, const float* e) {
  if (x >= wk.w || y >= wk.h) return;
  float* p = &wk.v[(size_t(y) * wk.w + x) * 3];
  for (int k = 0; k < 3; ++k) p[k] += weight * e[k];
}

// The share of the error a kernel's tap passes on, cut to alg.diffusion,
// then to the part the search passes on.
float tapShare(const Working& wk, int32_t weight, int32_t divisor) {
  float share = float(weight) / float(divisor);
  if (wk.alg.diffusion != DIFFUSION_FULL) {
    share = share * float(wk.alg.diffusion) / DIFFUSION_FULL;
  }
  return share * wk.carried;
}

// The weight of the kernel's tap (dx, 0) along the line, 0 when it has none.
float rowShare(const Working& wk, int dx) {
  const DiffusionKernel k = diffusionKernel(wk.alg.kernel);
  for (int t = 0; t < k.count; ++t) {
    if (k.taps[t].dy == 0 && k.taps[t].dx == dx) return tapShare(wk, k.taps[t].weight, k.divisor);
  }
  return 0.0f;
}

void diffuse(Working& wk, uint32_t x, uint32_t y, const float* e) {
  const DiffusionKernel k = diffusionKernel(wk.alg.kernel);
  for (int t = 0; t < k.count; ++t) {
    const KernelTap& tap = k.taps[t];
    addError(wk, x + uint32_t(tap.dx), y + uint32_t(tap.dy), tapShare(wk, tap.weight, k.divisor),
             e);
  }
}

// Takes `choice` for good: the cells it completes pass their error on, and
// the last of them is what the next position's pixels pair with.
template <typename T>
void commit(const Model& m, Working& wk, uint32_t y, LineState& st, uint32_t step, int choice,
            typename T::CarryType& start) {
  Done done[MAX_DONE];
  uint32_t k = applyStep<T>(m, st, step, choice, done);
  for (uint32_t i = 0; i < k; ++i) {
    float* p = &wk.v[(size_t(y) * wk.w + done[i].cell) * 3];
    const float* shown = m.composite ? m.mix[done[i].shade].lin : m.shades[done[i].shade].lin;
    float e[3];
    for (int c = 0; c < 3; ++c) {
      float t = clampWanted(p[c]);
      e[c] = t - shown[c];
      if constexpr (T::pairs) {
        start.lastWanted[c] = t;
        start.lastShown[c] = shown[c];
      }
    }
    if constexpr (T::pairs) start.last = true;
    diffuse(wk, done[i].cell, y, e);
  }
}

// Dots and palette bits chosen for one line.
struct LineChoice {
  uint8_t dots[DHGR_DOTS];
  uint8_t pbits[LINE_BYTES];
};

void record(const Model& m, uint32_t step, int choice, LineChoice& lc) {
  if (m.kind == DHGR_PIXELS) {
    for (uint32_t k = 0; k < 4; ++k) lc.dots[4 * step + k] = uint8_t((choice >> k) & 1);
    return;
  }
  lc.dots[step] = uint8_t(choice & 1);
  if (m.kind == HGR_DOTS_STEPS && step % DOTS_PER_BYTE == 0) {
    lc.pbits[step / DOTS_PER_BYTE] = uint8_t(choice >> 1);
  }
}

uint32_t stepsAhead(const Model& m, int depth) {
  return m.kind == DHGR_PIXELS ? uint32_t(depth + 3) / 4 : uint32_t(depth);
}

// Steps of each best sequence kept: on the composite display at look-ahead
// 8 or more a third of it, elsewhere one. Measured on 8 photos through the
// decoders the search is tuned on: look-ahead 8 keeping 2 steps was as
// close as keeping 1 (HGR 5.87 against 5.88) in half the time; at 12
// keeping 4 was as close as keeping 1 (HGR 5.91 against 5.91; DHGR 3.716
// against 3.708 keeping 3) in a quarter of the time.
uint32_t stepsTaken(const Model& m, int depth) {
  return m.composite && depth >= 8 ? uint32_t(depth) / 3 : 1;
}

template <typename T>
void searchLine(const Model& m, const LabCurve& curve, Working& wk, uint32_t y, int depth,
                LineChoice& lc) {
  std::memset(&lc, 0, sizeof lc);
  LineState st;
  Search s{&m, &curve, &wk.v[size_t(y) * wk.w * 3], 0, 0, 0, 0, 0, {}, {}};
  s.share1 = rowShare(wk, 1);
  s.share2 = rowShare(wk, 2);
  typename T::CarryType start{};  // each position starts with no error in hand
  uint32_t ahead = stepsAhead(m, depth);
  uint32_t prevLen = 0;  // length of the previous position's best sequence
  uint32_t taken = 0;    // steps of it committed
  const uint32_t take = stepsTaken(m, depth);
  for (uint32_t step = 0; step < m.steps;) {
    uint32_t reach = firstCompleting(m, step) - step + 1;
    uint32_t span = ahead > reach ? ahead : reach;
    s.start = step;
    s.end = step + span < m.steps ? step + span : m.steps;
    s.best = INFINITY;
    if (prevLen > 0) warmStart<T>(s, st, start, prevLen, taken);
    descend<T>(s, st, step, start, 0);
    prevLen = s.end - s.start;
    taken = take < prevLen ? take : prevLen;
    for (uint32_t i = 0; i < taken; ++i, ++step) {
      commit<T>(m, wk, y, st, step, s.bestPath[i], start);
      record(m, step, s.bestPath[i], lc);
    }
  }
}

using LineSearch = void (*)(const Model&, const LabCurve&, Working&, uint32_t, int, LineChoice&);

// searchLine compiled for the model's kind.
LineSearch lineSearchFor(const Model& m) {
  switch (m.kind) {
    case DHGR_PIXELS:
      return searchLine<Kind<DHGR_PIXELS, false, false>>;
    case DHGR_DOTS_STEPS:
      return m.composite ? searchLine<Kind<DHGR_DOTS_STEPS, true, false>>
                         : searchLine<Kind<DHGR_DOTS_STEPS, false, true>>;
    case HGR_DOTS_STEPS:
      break;
  }
  return m.composite ? searchLine<Kind<HGR_DOTS_STEPS, true, false>>
         : m.mono    ? searchLine<Kind<HGR_DOTS_STEPS, false, true>>
                     : searchLine<Kind<HGR_DOTS_STEPS, false, false>>;
}

// What the display's colours can average to: the convex hull of their
// linear light, as the planes n . x <= d of its faces.
struct Face {
  double n[3];
  double d;
};
using Gamut = std::vector<Face>;

// The faces of the hull of `pts` (16 points at most): every plane through
// three of them that has all the others on one side.
Gamut gamutOf(const std::vector<std::array<double, 3>>& pts) {
  Gamut g;
  size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      for (size_t k = j + 1; k < n; ++k) {
        double u[3], v[3], f[3];
        for (int c = 0; c < 3; ++c) {
          u[c] = pts[j][c] - pts[i][c];
          v[c] = pts[k][c] - pts[i][c];
        }
        f[0] = u[1] * v[2] - u[2] * v[1];
        f[1] = u[2] * v[0] - u[0] * v[2];
        f[2] = u[0] * v[1] - u[1] * v[0];
        double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        if (len < 1e-9) continue;  // three points in a line
        for (double& c : f) c /= len;
        double d = f[0] * pts[i][0] + f[1] * pts[i][1] + f[2] * pts[i][2];
        int above = 0, below = 0;
        for (const auto& p : pts) {
          double side = f[0] * p[0] + f[1] * p[1] + f[2] * p[2] - d;
          above += side > 1e-9;
          below += side < -1e-9;
        }
        if (above && below) continue;
        if (above) {
          for (double& c : f) c = -c;
          d = -d;
        }
        g.push_back(Face{{f[0], f[1], f[2]}, d});
      }
    }
  }
  return g;
}

bool inGamut(const Gamut& g, const double* t) {
  for (const Face& f : g) {
    if (f.n[0] * t[0] + f.n[1] * t[1] + f.n[2] * t[2] > f.d + 1e-6) return false;
  }
  return true;
}

// Linear-light sRGB of a CIELAB colour (D65), with + - * / only.
void linearOfLab(double l, double a, double b, double* rgb) {
  auto inverse = [](double f) {
    return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29);
  };
  double fy = (l + 16) / 116;
  double x = 0.95047 * inverse(fy + a / 500);
  double y = inverse(fy);
  double z = 1.08883 * inverse(fy - b / 200);
  rgb[0] = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  rgb[1] = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  rgb[2] = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
}

// The grey a colour outside the hull is moved toward.
constexpr double GAMUT_ANCHOR_L = 50;

// A colour the display's colours can't average to, moved into their hull
// along the line of constant CIELAB hue to the mid grey (L* 50), to where it
// enters the hull (to 1/64 of the way). Without it the error of such a
// colour gathers and the search pays it back with whatever its distance
// likes: a flat firebrick red came out magenta. Measured on 8 photos: moving
// toward the grey of the colour's own lightness cut too much chroma from
// light and dark colours (4 % farther on HGR's colour display), toward the
// mid grey 4 % closer (README: the measurements).
void intoGamut(const Gamut& g, float* lin) {
  double t[3] = {lin[0], lin[1], lin[2]};
  if (inGamut(g, t)) return;
  LabPixel lab = labOfLinear(t[0], t[1], t[2]);
  double grey[3];
  linearOfLab(GAMUT_ANCHOR_L, 0, 0, grey);
  if (!inGamut(g, grey)) return;  // no hull of a palette of black to white
  const double l0 = GAMUT_ANCHOR_L;
  double lo = 0, hi = 1;  // lo fits, hi doesn't
  for (int step = 0; step < 6; ++step) {
    double mid = 0.5 * (lo + hi), p[3];
    linearOfLab(l0 + mid * (lab.l - l0), mid * lab.a, mid * lab.b, p);
    if (inGamut(g, p)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  linearOfLab(l0 + lo * (lab.l - l0), lo * lab.a, lo * lab.b, t);
  for (int c = 0; c < 3; ++c) lin[c] = float(t[c]);
}

// The hull the search can reach on display `ds` for a mode (`dhgr` or HGR):
// the colour display's colours; on the composite display the steady colours
// (the `ntsc` palette, which every decoder shows alike), those HGR can show
// for HGR. Empty (nothing moved) on monochrome displays.
Gamut searchGamut(bool dhgr, const DisplaySettings& ds) {
  HiresPalette pal = ds.pal;
  if (ds.kind == DISPLAY_MONO) return Gamut{};
  if (ds.kind == DISPLAY_COMPOSITE && !hiresPaletteBuiltIn("ntsc", &pal)) return Gamut{};
  std::vector<std::array<double, 3>> pts;
  for (Pixel p : colourShades(dhgr, pal)) {
    pts.push_back({linearOfChannel(p.r), linearOfChannel(p.g), linearOfChannel(p.b)});
  }
  return gamutOf(pts);
}

// The picture in linear light; on a monochrome display its luminance.
bool loadWorking(ImageRef im, bool mono, const Gamut& gamut, Working& wk) {
  wk.w = im->w;
  wk.h = im->h;
  wk.v.reset(new (std::nothrow) float[size_t(wk.w) * wk.h * 3]);
  if (!wk.v) return false;
  for (size_t i = 0; i < size_t(wk.w) * wk.h; ++i) {
    Pixel p = im->p[i];
    float lin[3] = {float(linearOfChannel(p.r)), float(linearOfChannel(p.g)),
                    float(linearOfChannel(p.b))};
    if (mono) {
      float y = 0.2126729f * lin[0] + 0.7151522f * lin[1] + 0.0721750f * lin[2];
      lin[0] = lin[1] = lin[2] = y;
    }
    if (!gamut.empty()) intoGamut(gamut, lin);
    for (int k = 0; k < 3; ++k) wk.v[3 * i + k] = lin[k];
  }
  return true;
}

uint8_t dotByte(const uint8_t* dots) {
  uint8_t b = 0;
  for (uint32_t k = 0; k < DOTS_PER_BYTE; ++k) b = uint8_t(b | dots[k] << k);
  return b;
}

// Runs the search over every line; `place` writes each line's bytes.
template <typename Place>
bool searchScreen(bool dhgr, const LookaheadSettings& ls, ImageRef im, Place place) {
  CompositeMix mix = ls.mix.count ? ls.mix : lookaheadDefaultMix(dhgr);
  if (ls.display.kind == DISPLAY_COMPOSITE && !mixFits(mix)) return false;
  Model m = makeModel(dhgr, ls.display, mix);
  if (im->w != m.cells) return false;
  static_assert(sizeof(LabCurve) < 8192, "the curve lives on the stack");
  LabCurve curve = makeLabCurve();
  Working wk;
  wk.alg = ls.alg;
  wk.carried = m.carried;
  if (!loadWorking(im, m.mono, searchGamut(dhgr, ls.display), wk)) return false;
  int depth = ls.depth < 1 ? 1 : ls.depth > LOOKAHEAD_MAX ? LOOKAHEAD_MAX : ls.depth;
  LineSearch search = lineSearchFor(m);
  LineChoice lc;
  for (uint32_t y = 0; y < im->h && y < uint32_t(SCREEN_LINES); ++y) {
    search(m, curve, wk, y, depth, lc);
    place(y, lc);
  }
  return true;
}

}  // namespace

uint32_t lookaheadWidth(bool dhgr, DisplayKind kind) {
  if (kind == DISPLAY_COMPOSITE) return DHGR_DOTS;
  if (kind == DISPLAY_MONO) return dhgr ? DHGR_DOTS : HGR_DOTS;
  return DHGR_DOTS / 4;
}

bool hgrLookahead(const LookaheadSettings& ls, ImageRef im, uint8_t* hgr) {
  std::memset(hgr, 0, HGR_SCREEN_BYTES);  // the holes stay zero
  return searchScreen(false, ls, im, [&](uint32_t y, const LineChoice& lc) {
    uint8_t* line = hgr + baseaddr[y];
    for (uint32_t b = 0; b < LINE_BYTES; ++b) {
      line[b] = uint8_t(dotByte(lc.dots + DOTS_PER_BYTE * b) | lc.pbits[b] << 7);
    }
  });
}

bool dhgrLookahead(const LookaheadSettings& ls, ImageRef im, uint8_t* dhgr) {
  std::memset(dhgr, 0, DHGR_SCREEN_BYTES);  // the holes of both banks stay zero
  return searchScreen(true, ls, im, [&](uint32_t y, const LineChoice& lc) {
    uint8_t* aux = dhgr + baseaddr[y];
    uint8_t* main = aux + HGR_SCREEN_BYTES;
    for (uint32_t b = 0; b < 2 * LINE_BYTES; ++b) {
      (b % 2 == 0 ? aux : main)[b / 2] = dotByte(lc.dots + DOTS_PER_BYTE * b);
    }
  });
}

namespace {

const LabCurve& sharedCurve() {
  static const LabCurve curve = makeLabCurve();  // read-only once built
  return curve;
}

Wanted wantedOf(const float* want, Measure measure) {
  Wanted w{};
  for (int k = 0; k < 3; ++k) w.t[k] = want[k];
  wantedFrom(sharedCurve(), w);
  wantedChroma(sharedCurve(), w, measure == MEASURE_MEAN);
  return w;
}

}  // namespace

float lookaheadDistance(const float* want, Pixel shown, bool dhgr, DisplayKind kind,
                        float* shownLinear) {
  Measure measure = measureFor(dhgr, kind);
  Shade sh = shadeOf(shown, kind == DISPLAY_MONO);
  for (int k = 0; k < 3; ++k) shownLinear[k] = sh.lin[k];
  return distance(wantedOf(want, measure), sh, measure);
}

float lookaheadMeanDistance(const float* want, const float* shownLinear, bool dhgr,
                            DisplayKind kind) {
  Measure measure = measureFor(dhgr, kind);
  Wanted light{};
  for (int k = 0; k < 3; ++k) light.t[k] = shownLinear[k];
  wantedFrom(sharedCurve(), light);
  Shade sh = shadeOfLight(sharedCurve(), light, measure == MEASURE_MEAN);
  return distance(wantedOf(want, measure), sh, measure);
}

float lookaheadMixDistance(const float* want, const Pixel* shown, int count, float* shownLinear) {
  Shade members[LOOKAHEAD_MIX_MAX];
  for (int k = 0; k < count; ++k) members[k] = shadeOf(shown[k], false);
  MixShade sh = mixShadeOf(members, count);
  for (int c = 0; c < 3; ++c) shownLinear[c] = sh.lin[c];
  return mixDistance(wantedOf(want, MEASURE_PLAIN), sh);
}

float lookaheadCarried(bool, DisplayKind kind) { return carriedShare(kind); }

void lookaheadAim(bool dhgr, const DisplaySettings& ds, float* lin) {
  Gamut g = searchGamut(dhgr, ds);
  if (!g.empty()) intoGamut(g, lin);
}

// Measured on 8 photos through the decoders the search is tuned on: HGR
// 5.98 / 5.87 / 5.91 at look-ahead 6 / 8 / 12, so 8 (keeping 2 steps of each
// search, in about the time 6 took before); DHGR 3.74 / 3.74 / 3.72, so 12
// (keeping 4, in under 40 % of the time 12 took before).
int lookaheadCompositeDepth(bool dhgr) { return dhgr ? 12 : 8; }

CompositeMix lookaheadDefaultMix(bool dhgr) {
  // Chosen by the mean over the tuning half of the family (centred, causal,
  // notch) on 8 photos at look-ahead 8 (README: the measurements).
  if (dhgr) return CompositeMix{3, {0, 1, 3, 0}};  // centred, causal, notch
  return CompositeMix{2, {0, 1, 0, 0}};             // centred, causal
}
