#ifndef VORLIX_IMAGE_TONE_H
#define VORLIX_IMAGE_TONE_H
#include <cstdint>

#include "image/image.h"

// Tone corrections of the scaled picture, applied in this order:
//   1. brightness and contrast together, as one straight line through the
//      channel values v (0..1): slope = tan(pi/4 * (contrast/100 + 1)),
//      v' = slope * v + brightness/100 + (1 - brightness/100) / 2 * (1 - slope)
//      (contrast -100 gives mid-grey, +100 nearly a threshold at mid-grey;
//      brightness +100 with contrast 0 gives white, -100 black);
//   2. gamma: v' = v ^ (1 / gamma), so a gamma above 1 brightens;
//   3. saturation: each channel moved away from (or toward) the pixel's
//      luma Y = 0.299 R + 0.587 G + 0.114 B: c' = Y + (c - Y) * saturation/100.
// Every result is rounded and clamped to 0..255.
struct ToneSettings {
  int brightness = 0;    // -100..100
  int contrast = 0;      // -100..100
  int saturation = 100;  // percent, 0..TONE_MAX_SATURATION; 100 leaves colours as they are
  double gamma = 1.0;    // TONE_MIN_GAMMA..TONE_MAX_GAMMA
};
constexpr int TONE_MAX_SATURATION = 400;
constexpr double TONE_MIN_GAMMA = 0.1;
constexpr double TONE_MAX_GAMMA = 10.0;

// Whether `t` changes nothing (every value at its default).
bool toneIsIdentity(const ToneSettings& t);

// The corrections worked out once for a picture: steps 1 and 2 as a table
// per channel value, and step 3's factor.
struct ToneTable {
  uint8_t curve[256];
  int32_t saturation;  // percent
};
ToneTable toneTable(const ToneSettings& t);

// `p` corrected.
Pixel tonePixel(const ToneTable& table, Pixel p);
// Corrects n pixels in place.
void toneRow(const ToneTable& table, Pixel* row, uint32_t n);

#endif  // VORLIX_IMAGE_TONE_H
