#include "image/tone.h"

#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;

// Steps 1 and 2 for the channel value v.
uint8_t curveValue(const ToneSettings& t, int v) {
  double x = v / 255.0;
  double slope = std::tan(PI / 4 * (t.contrast / 100.0 + 1));
  if (slope < 0) slope = 0;  // contrast -100: rounding could make it a hair negative
  double b = t.brightness / 100.0;
  x = slope * x + b + (1 - b) / 2 * (1 - slope);
  x = x < 0 ? 0 : x > 1 ? 1 : x;
  if (t.gamma != 1.0) x = std::pow(x, 1 / t.gamma);
  return uint8_t(std::lround(x * 255));
}

}  // namespace

bool toneIsIdentity(const ToneSettings& t) {
  return t.brightness == 0 && t.contrast == 0 && t.saturation == 100 && t.gamma == 1.0;
}

ToneTable toneTable(const ToneSettings& t) {
  ToneTable table;
  for (int v = 0; v < 256; ++v) table.curve[v] = curveValue(t, v);
  table.saturation = t.saturation;
  return table;
}

Pixel tonePixel(const ToneTable& table, Pixel p) {
  Pixel c{table.curve[p.r], table.curve[p.g], table.curve[p.b]};
  if (table.saturation == 100) return c;
  // Luma in 1/1000, then each channel's distance from it scaled.
  int32_t y1000 = 299 * c.r + 587 * c.g + 114 * c.b;
  auto saturate = [&](int32_t ch) {
    int64_t v = int64_t(y1000) * 100 + int64_t(ch * 1000 - y1000) * table.saturation;
    return clampChannel(int32_t(std::llround(double(v) / 100000.0)));
  };
  return Pixel{saturate(c.r), saturate(c.g), saturate(c.b)};
}

void toneRow(const ToneTable& table, Pixel* row, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) row[i] = tonePixel(table, row[i]);
}
