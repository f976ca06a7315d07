#ifndef VORLIX_HIRES_COLOUR_MATCH_H
#define VORLIX_HIRES_COLOUR_MATCH_H
#include <cstdint>

#include "image/image.h"

// How the dithers measure which palette entry is nearest to a pixel.
// MATCH_RGB is the squared distance of the stored channel values, what
// vorlix's own colours have always been matched by. MATCH_LAB is the squared
// CIELAB distance: a display palette's colours are far apart in RGB terms
// (the NTSC ones are close to the gamut's corners), and picking them by RGB
// distance paints near-greys with strong hues that the eye sees as noise.
// The error spread to the neighbours stays an RGB error in both.
enum ColourMatch : int { MATCH_RGB = 0, MATCH_LAB = 1 };

// A colour in CIELAB (D65 white).
struct LabPixel {
  double l, a, b;
};

// `p` (sRGB) in CIELAB. Computed with + - * / only, and built without fused
// multiply-adds, so the same on every machine and build: a screen file never
// depends on the system's maths library or the compiler's target.
LabPixel labOfPixel(Pixel p);

// The linear-light value (0..1) of an sRGB channel value.
double linearOfChannel(uint8_t v);
// The colour of linear-light sRGB channels (0..1) in CIELAB; labOfPixel is
// this after linearOfChannel.
LabPixel labOfLinear(double r, double g, double b);
// CIE L* (0..100) of a linear-light luminance (0..1).
double lightnessOfLuminance(double y);

// The squared CIELAB (1976) distance.
double labDist(LabPixel x, LabPixel y);

// Index of the entry of `lab` (n >= 1) nearest to `p` by labDist; the lowest
// index wins ties.
int labNearest(LabPixel p, const LabPixel* lab, int n);

#endif  // VORLIX_HIRES_COLOUR_MATCH_H
