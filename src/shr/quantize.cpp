#include "shr/quantize.h"

#include <cstdint>

uint8_t gsColor(uint8_t c) { return uint8_t(17 * ((c + 8) / 17)); }

namespace {

// `from` moved by whole steps of 17, as many as the difference `to - ref`
// rounds to, clamped to a channel.
int32_t stepRelative(int32_t from, int32_t ref, int32_t to) {
  int32_t v = from;
  int32_t t = ref;
  if (ref >= to) {
    while (t - to > 8) {
      t -= 17;
      v -= 17;
    }
    if (v < 0) v = 0;
  } else {
    while (to - t > 8) {
      t += 17;
      v += 17;
    }
    if (v > 255) v = 255;
  }
  return v;
}

}  // namespace

Pixel gsPixel(Pixel p) {
  // Green follows the rounded red and blue the rounded green, so that channels
  // close to each other stay equal (greys stay grey).
  int32_t r = gsColor(p.r);
  int32_t g = stepRelative(r, p.r, p.g);
  int32_t b = stepRelative(g, p.g, p.b);
  return Pixel{uint8_t(r), uint8_t(g), uint8_t(b)};
}
