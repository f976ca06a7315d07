#ifndef VORLIX_SHR_QUANTIZE_H
#define VORLIX_SHR_QUANTIZE_H
#include <array>
#include <cstddef>
#include <cstdint>

#include "image/image.h"

// The multiple of 17 nearest to channel value c.
uint8_t gsColor(uint8_t c);

// The palette search makes every trial colour representable, 16 per trial,
// so gsPixel is defined here where it can inline it.

// 17 * round(d / 17), halves away from zero, for d = -255..255 at index
// d + 255: the multiple of 17 nearest to a channel value d >= 0, and the move
// that stepping 17 at a time from one channel toward another, until at most 8
// of their difference d is left, adds up to.
constexpr std::array<int16_t, 511> gsStepTable() {
  std::array<int16_t, 511> t{};
  for (int d = -255; d <= 255; ++d) {
    int moved = 17 * (((d < 0 ? -d : d) + 8) / 17);
    t[std::size_t(d + 255)] = int16_t(d < 0 ? -moved : moved);
  }
  return t;
}
inline constexpr std::array<int16_t, 511> GS_STEPS = gsStepTable();

// `from` moved by whole steps of 17, as many as the difference `to - ref`
// rounds to, clamped to a channel.
inline int32_t gsStepRelative(int32_t from, int32_t ref, int32_t to) {
  int32_t v = from + GS_STEPS[std::size_t(to - ref + 255)];
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// A representable colour for p: red rounded, green and blue placed by whole
// steps of 17 relative to the rounded channel before them, so that channels
// close to each other stay equal (greys stay grey).
inline Pixel gsPixel(Pixel p) {
  int32_t r = GS_STEPS[std::size_t(p.r) + 255];  // gsColor(p.r)
  int32_t g = gsStepRelative(r, p.r, p.g);
  int32_t b = gsStepRelative(g, p.g, p.b);
  return Pixel{uint8_t(r), uint8_t(g), uint8_t(b)};
}

#endif  // VORLIX_SHR_QUANTIZE_H
