#ifndef VORLIX_BENCH_PICTURE_QUALITY_H
#define VORLIX_BENCH_PICTURE_QUALITY_H
#include "files/file_ptr.h"
#include "image/image.h"

// How far a dithered picture looks from its source: the eye averages dither,
// so both are blurred first and then compared colour by colour.

// A CIELAB colour (D65 white).
struct LabColor {
  double l, a, b;
};

// `p` (sRGB, 8 bits per channel) in CIELAB.
LabColor labFromSrgb(double r, double g, double b);
// The CIEDE2000 colour difference of two CIELAB colours (kL = kC = kH = 1).
double ciede2000(LabColor x, LabColor y);

// A new image whose pixels are the means of `bw` by `bh` blocks of `im`
// (rounded); null when `im` is not a whole number of blocks. Turns a preview
// back into its working raster (4x2 for hi-res, 2x2 for super hi-res).
ImagePtr imageBlockMean(ImageRef im, uint32_t bw, uint32_t bh);

// The mean CIEDE2000 between `a` and `b` (the same size) after a Gaussian blur
// of sigma 1 pixel on both (on the stored sRGB values, edges repeated). -1
// when the sizes differ.
// With `linear`, the blur averages the light the values stand for (as the eye
// does) instead of the stored values.
double meanBlurredCiede2000(ImageRef a, ImageRef b, bool linear = false);

// Turns every pixel of `im` into the grey of the same luminance: the
// picture's lightness, what a monochrome display can show of it.
void imageToLightness(ImageRef im);

// imageBlockMean averaging linear light, encoded back to sRGB (rounded).
ImagePtr imageBlockMeanLinear(ImageRef im, uint32_t bw, uint32_t bh);

#endif  // VORLIX_BENCH_PICTURE_QUALITY_H
