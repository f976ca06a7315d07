#include "display/display.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "hires/screen.h"

namespace {

constexpr uint32_t LINE_BYTES = 40;
constexpr uint32_t HGR_DOTS = 280;
constexpr uint32_t DOTS_PER_BYTE = 7;
constexpr double PI = 3.14159265358979323846;

// The composite decoders: each filter is a run of integer taps starting at
// point p + first. Every filter gives each carrier phase the same total
// weight (luma: a multiple of 1 1 1 1, which removes the carrier and its
// second harmonic; chroma likewise), so a steady 4-point pattern decodes to
// its 4-point average in every member: the `ntsc` palette. README's section
// on -ntsc gives where the numbers come from.
constexpr int MAX_TAPS = 12;
struct CompositeFilter {
  int first;            // offset of the first tap from the decoded point
  int taps[MAX_TAPS];   // ended by the first 0
};
struct CompositeDecoder {
  const char* name;
  CompositeFilter luma, chroma;
};
constexpr CompositeDecoder DECODERS[COMPOSITE_DECODERS] = {
    // Centred on the point: 5-point luma, one-cycle chroma (the default).
    {"centred", {-2, {1, 2, 2, 2, 1}}, {-3, {1, 2, 3, 4, 3, 2, 1}}},
    // The same filters looking only backwards, as analogue filters do: luma
    // 2 points late, chroma 3.
    {"causal", {-4, {1, 2, 2, 2, 1}}, {-6, {1, 2, 3, 4, 3, 2, 1}}},
    // Chroma over 11 points (the one-cycle triangle smoothed by 1 2 2 2 1):
    // narrower chroma bandwidth, longer colour smears.
    {"wide", {-2, {1, 2, 2, 2, 1}}, {-5, {1, 4, 9, 16, 22, 24, 22, 16, 9, 4, 1}}},
    // The narrowest luma that removes the carrier: 4 points, 1 1 1 1.
    {"notch", {-2, {1, 1, 1, 1}}, {-3, {1, 2, 3, 4, 3, 2, 1}}},
    // Comb luma: points half a carrier cycle apart added (1 0 1), then a
    // cycle's mean; chroma over two cycles' trapezoid (8 points).
    {"comb", {-3, {1, 1, 2, 2, 1, 1}}, {-4, {1, 2, 3, 4, 4, 3, 2, 1}}},
    // A slow analogue set: the comb luma and a 12-point chroma trapezoid,
    // both looking only backwards (luma 2.5 points late, chroma 5.5).
    {"slow", {-5, {1, 1, 2, 2, 1, 1}}, {-11, {1, 2, 3, 4, 4, 4, 4, 4, 4, 3, 2, 1}}},
};

// Demodulation signs by carrier phase: orange (phases 2, 3) on +I, violet
// (phases 0, 3) on +Q, as the `ntsc` palette puts them.
constexpr int I_SIGN[4] = {-1, -1, 1, 1};
constexpr int Q_SIGN[4] = {1, -1, -1, 1};

// Offset of line y in an 8 KB page, worked out here so that rendering needs
// no start-up table.
uint32_t lineOffset(uint32_t y) { return (y % 8) * 1024 + (y / 8 % 8) * 128 + (y / 64) * 40; }

uint8_t toChannel(double v) {
  v = v < 0 ? 0 : v > 1 ? 1 : v;
  return uint8_t(std::lround(v * 255));
}

// Colour-display pixel of an HGR line from its even and odd dots, each with
// bit 7 of the byte it lies in.
Pixel hgrColourPixel(bool e, bool o, bool eShifted, bool oShifted, const HiresPalette& pal) {
  if (e && o) return pal.hgr1[3];
  if (e) return eShifted ? pal.hgr2[1] : pal.hgr1[1];
  if (o) return oShifted ? pal.hgr2[2] : pal.hgr1[2];
  return pal.hgr1[0];
}

// The 140 colour-display pixels of an HGR line.
void hgrColourLine(const uint8_t* line, const HiresPalette& pal, Pixel* out) {
  uint8_t dot[HGR_DOTS], shifted[HGR_DOTS];
  for (uint32_t b = 0; b < LINE_BYTES; ++b) {
    for (uint32_t k = 0; k < DOTS_PER_BYTE; ++k) {
      dot[DOTS_PER_BYTE * b + k] = (line[b] >> k) & 1;
      shifted[DOTS_PER_BYTE * b + k] = line[b] >> 7;
    }
  }
  for (uint32_t x = 0; x < HGR_DOTS / 2; ++x) {
    out[x] = hgrColourPixel(dot[2 * x], dot[2 * x + 1], shifted[2 * x], shifted[2 * x + 1], pal);
  }
}

// The 140 colour-display pixels of a DHGR line: each 7-pixel group is the
// 28 dots of aux, main, aux, main bytes, pixel k its dots 4k..4k+3.
void dhgrColourLine(const uint8_t* aux, const uint8_t* main, const HiresPalette& pal, Pixel* out) {
  for (uint32_t g = 0; g < LINE_BYTES / 2; ++g) {
    uint32_t word = uint32_t(aux[2 * g] & 0x7F) | uint32_t(main[2 * g] & 0x7F) << 7 |
                    uint32_t(aux[2 * g + 1] & 0x7F) << 14 | uint32_t(main[2 * g + 1] & 0x7F) << 21;
    for (uint32_t k = 0; k < DOTS_PER_BYTE; ++k) out[7 * g + k] = pal.dhgr[(word >> (4 * k)) & 15];
  }
}

// Spreads the `width` pixels at the start of out[] over the 560 points, each
// pixel over DISPLAY_POINTS / width equal points.
void widenLine(Pixel* out, uint32_t width) {
  const uint32_t per = DISPLAY_POINTS / width;
  if (per == 1) return;
  for (uint32_t x = width; x-- > 0;) {
    for (uint32_t k = per; k-- > 0;) out[per * x + k] = out[x];
  }
}

// The composite rendering of a 560-point signal through decoder `decoder`;
// decoder 0 by its table.
void compositeLine(const uint8_t* points, int phase, int decoder, Pixel* out) {
  if (decoder != 0) {
    for (uint32_t p = 0; p < DISPLAY_POINTS; ++p) {
      out[p] = compositeDecode(points, DISPLAY_POINTS, p, phase, decoder);
    }
    return;
  }
  CompositeTable table;
  compositeTableFill(&table);
  uint32_t window = 0;  // bit k: point p + k - 3
  for (uint32_t k = 0; k < 3; ++k) window |= uint32_t(points[k]) << (k + 4);
  for (uint32_t p = 0; p < DISPLAY_POINTS; ++p) {
    uint32_t ahead = p + 3 < DISPLAY_POINTS ? points[p + 3] : 0;
    window = (window >> 1) | (ahead << 6);
    out[p] = table.colour[(p + uint32_t(phase)) % 4][window];
  }
}

void monoLine(const uint8_t* points, Pixel black, Pixel white, Pixel* out) {
  for (uint32_t p = 0; p < DISPLAY_POINTS; ++p) out[p] = points[p] ? white : black;
}

// A new image of the screen's 192 lines at `width` pixels, line y rendered by
// line(offset of y in a bank, its row); null when memory ran out.
template <typename LineFn>
ImageRef renderScreen(uint32_t width, LineFn line) {
  ImageRef im = imageNew(width, DISPLAY_LINES);
  if (!im) return nullptr;
  for (uint32_t y = 0; y < DISPLAY_LINES; ++y) line(lineOffset(y), im->p + size_t(y) * width);
  return im;
}

}  // namespace

namespace {

int filterSum(const CompositeFilter& f) {
  int sum = 0;
  for (int k = 0; k < MAX_TAPS && f.taps[k]; ++k) sum += f.taps[k];
  return sum;
}

// The colour of decoder `d` at a point of carrier phase `phase`, the signal
// at offset o from it being on(o).
template <typename On>
Pixel decodePoint(const CompositeDecoder& d, int phase, On on) {
  int sy = 0, si = 0, sq = 0;
  for (int k = 0; k < MAX_TAPS && d.luma.taps[k]; ++k) {
    if (on(d.luma.first + k)) sy += d.luma.taps[k];
  }
  for (int k = 0; k < MAX_TAPS && d.chroma.taps[k]; ++k) {
    int o = d.chroma.first + k;
    if (!on(o)) continue;
    int ph = ((phase + o) % 4 + 4) % 4;
    si += d.chroma.taps[k] * I_SIGN[ph];
    sq += d.chroma.taps[k] * Q_SIGN[ph];
  }
  // Steady patterns: luma sums to lumaSum / 4 per lit phase, chroma to
  // chromaSum / 4, so these are the 4-point average and its carrier.
  double y = sy / double(filterSum(d.luma));
  double quarter = filterSum(d.chroma) / 4;
  double i = (si / quarter) / PI;
  double q = (sq / quarter) / PI;
  return Pixel{toChannel(y + 0.956 * i + 0.621 * q), toChannel(y - 0.272 * i - 0.647 * q),
               toChannel(y - 1.106 * i + 1.703 * q)};
}

}  // namespace

Pixel compositeColour(uint32_t window, int phase) {
  // Decoder 0 reaches 3 points either side: the 7-point window.
  return decodePoint(DECODERS[0], phase,
                     [&](int o) { return o >= -3 && o <= 3 && ((window >> (o + 3)) & 1); });
}

const char* compositeDecoderName(int decoder) { return DECODERS[decoder].name; }

CompositeReach compositeDecoderReach(int decoder) {
  const CompositeDecoder& d = DECODERS[decoder];
  auto lastOf = [](const CompositeFilter& f) {
    int n = 0;
    while (n < MAX_TAPS && f.taps[n]) ++n;
    return f.first + n - 1;
  };
  int lumaLast = lastOf(d.luma), chromaLast = lastOf(d.chroma);
  return CompositeReach{d.luma.first < d.chroma.first ? d.luma.first : d.chroma.first,
                        lumaLast > chromaLast ? lumaLast : chromaLast};
}

Pixel compositeDecodeWindow(uint32_t window, int first, int phase, int decoder) {
  return decodePoint(DECODERS[decoder], phase, [&](int o) {
    int k = o - first;
    return k >= 0 && k < 32 && ((window >> k) & 1);
  });
}

int compositeDecoderByName(const char* name) {
  for (int d = 0; d < COMPOSITE_DECODERS; ++d) {
    if (!std::strcmp(name, DECODERS[d].name)) return d;
  }
  return -1;
}

Pixel compositeDecode(const uint8_t* points, uint32_t count, uint32_t p, int phase, int decoder) {
  int pointPhase = int((p + uint32_t(phase)) % 4);
  return decodePoint(DECODERS[decoder], pointPhase, [&](int o) {
    int64_t at = int64_t(p) + o;
    return at >= 0 && at < int64_t(count) && points[at] != 0;
  });
}

Pixel compositePatternColour(int code) {
  // A point of phase 0 on a DHGR line: window point k has phase k - 3.
  uint32_t window = 0;
  for (int k = 0; k < COMPOSITE_WINDOW; ++k) {
    int ph = ((COMPOSITE_PHASE_DHGR + k - 3) % 4 + 4) % 4;
    window |= uint32_t((code >> ph) & 1) << k;
  }
  return compositeColour(window, COMPOSITE_PHASE_DHGR);
}

void compositeTableFill(CompositeTable* table) {
  for (int phase = 0; phase < 4; ++phase) {
    for (uint32_t w = 0; w < (1u << COMPOSITE_WINDOW); ++w) {
      table->colour[phase][w] = compositeColour(w, phase);
    }
  }
}

void hgrLineSignal(const uint8_t* line, uint8_t* points) {
  std::memset(points, 0, DISPLAY_POINTS);
  uint8_t level = 0;  // the level before the byte: a delayed byte holds it
  for (uint32_t b = 0; b < LINE_BYTES; ++b) {
    uint32_t start = 14 * b;
    uint32_t delay = line[b] >> 7;
    if (delay) points[start] = level;
    for (uint32_t k = 0; k < DOTS_PER_BYTE; ++k) {
      uint8_t dot = (line[b] >> k) & 1;
      for (uint32_t half = 0; half < 2; ++half) {
        uint32_t p = start + 2 * k + half + delay;
        if (p < start + 14) points[p] = dot;  // the delayed last half is cut off
      }
      level = dot;
    }
  }
}

void dhgrLineSignal(const uint8_t* aux, const uint8_t* main, uint8_t* points) {
  for (uint32_t n = 0; n < DISPLAY_POINTS; ++n) {
    uint32_t byteInLine = n / DOTS_PER_BYTE;  // aux 0, main 0, aux 1, ...
    const uint8_t* bank = byteInLine % 2 == 0 ? aux : main;
    points[n] = (bank[byteInLine / 2] >> (n % DOTS_PER_BYTE)) & 1;
  }
}

uint32_t displayLineWidth(const DisplaySettings& ds) {
  return ds.kind == DISPLAY_COLOUR ? DISPLAY_POINTS / 4 : DISPLAY_POINTS;
}

void displayHgrPixels(const uint8_t* line, const DisplaySettings& ds, Pixel* out) {
  if (ds.kind == DISPLAY_COLOUR) return hgrColourLine(line, ds.pal, out);
  uint8_t points[DISPLAY_POINTS];
  hgrLineSignal(line, points);
  if (ds.kind == DISPLAY_COMPOSITE) {
    compositeLine(points, COMPOSITE_PHASE_HGR, ds.decoder, out);
  } else {
    monoLine(points, ds.pal.hgr1[0], ds.pal.hgr1[3], out);
  }
}

void displayDhgrPixels(const uint8_t* aux, const uint8_t* main, const DisplaySettings& ds,
                       Pixel* out) {
  if (ds.kind == DISPLAY_COLOUR) return dhgrColourLine(aux, main, ds.pal, out);
  uint8_t points[DISPLAY_POINTS];
  dhgrLineSignal(aux, main, points);
  if (ds.kind == DISPLAY_COMPOSITE) {
    compositeLine(points, COMPOSITE_PHASE_DHGR, ds.decoder, out);
  } else {
    monoLine(points, ds.pal.dhgr[0], ds.pal.dhgr[15], out);
  }
}

void displayHgrLine(const uint8_t* line, const DisplaySettings& ds, Pixel* out) {
  displayHgrPixels(line, ds, out);
  widenLine(out, displayLineWidth(ds));
}

void displayDhgrLine(const uint8_t* aux, const uint8_t* main, const DisplaySettings& ds,
                     Pixel* out) {
  displayDhgrPixels(aux, main, ds, out);
  widenLine(out, displayLineWidth(ds));
}

ImageRef displayHgrScreen(const uint8_t* screen, const DisplaySettings& ds) {
  return renderScreen(DISPLAY_POINTS, [&](uint32_t offset, Pixel* row) {
    displayHgrLine(screen + offset, ds, row);
  });
}

ImageRef displayDhgrScreen(const uint8_t* screen, const DisplaySettings& ds) {
  return renderScreen(DISPLAY_POINTS, [&](uint32_t offset, Pixel* row) {
    displayDhgrLine(screen + offset, screen + HGR_SCREEN_BYTES + offset, ds, row);
  });
}

ImageRef displayHgrScreenPixels(const uint8_t* screen, const DisplaySettings& ds) {
  return renderScreen(displayLineWidth(ds), [&](uint32_t offset, Pixel* row) {
    displayHgrPixels(screen + offset, ds, row);
  });
}

ImageRef displayDhgrScreenPixels(const uint8_t* screen, const DisplaySettings& ds) {
  return renderScreen(displayLineWidth(ds), [&](uint32_t offset, Pixel* row) {
    displayDhgrPixels(screen + offset, screen + HGR_SCREEN_BYTES + offset, ds, row);
  });
}
