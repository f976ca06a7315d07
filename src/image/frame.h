#ifndef VORLIX_IMAGE_FRAME_H
#define VORLIX_IMAGE_FRAME_H
#include <cstdint>
#include <string>

#include "image/image.h"
#include "image/message_log.h"
#include "image/scale.h"
#include "image/tone.h"

// A crop rectangle as written on the command line, in source pixels:
// ImageMagick's geometry "WxH+X+Y" (offsets may be negative, "WxH" alone
// means +0+0).
struct CropGeometry {
  bool set = false;
  uint32_t w = 0, h = 0;
  int64_t x = 0, y = 0;
};

// Reads `text` as a crop geometry. False for anything else: W and H must be
// whole numbers from 1 to 16777216, the offsets, if given, both present and
// each within +-16777216.
[[nodiscard]] bool cropGeometryFromText(const char* text, CropGeometry* out);
// The geometry written back ("640x400+10+0").
std::string cropGeometryText(const CropGeometry& g);

// The name -fit takes for `fit`, and back; false for an unknown name.
const char* scaleFitName(ScaleFit fit);
[[nodiscard]] bool scaleFitFromName(const char* name, ScaleFit* out);

// The part of a w x h picture that `g` keeps, as ImageMagick keeps it: the
// rectangle clipped to the picture. False when they do not overlap.
struct CropRect {
  uint32_t x, y, w, h;
};
[[nodiscard]] bool cropRectOf(const CropGeometry& g, uint32_t w, uint32_t h, CropRect* out);

// Everything that decides how a picture lands in the working raster:
// the crop (before scaling), the fit, and the tone of the scaled picture.
struct Framing {
  CropGeometry crop;
  ScaleFit fit = FIT_LETTERBOX;
  ToneSettings tone;
};

// A reader's rows cropped, scaled by `fit` and toned into `dst`: a RowSink
// (framedScaleSink) in front of the scaler. When the crop misses the
// picture, start refuses it and `cropMissed` is set (nothing is printed);
// the caller says so.
struct FramedScale {
  ScaleTarget target;
  CropGeometry crop;
  CropRect rect{0, 0, 0, 0};
  uint32_t row = 0;  // the source row expected next
  bool cropMissed = false;
  ToneTable tone;
  FramedScale(ImageRef dst, float asprat, const Framing& framing);
  FramedScale(const FramedScale&) = delete;
  FramedScale& operator=(const FramedScale&) = delete;
};
RowSink framedScaleSink(FramedScale* f);

// Crops, scales and tones the whole `src` into `dst` as a reader's rows
// would be; prints the scaler's three lines to `log`. False, with dst black,
// when the crop misses the picture or memory ran out.
[[nodiscard]] bool imageScaleFramed(ImageRef src, ImageRef dst, float asprat,
                                    const Framing& framing, MessageLog* log = nullptr);

#endif  // VORLIX_IMAGE_FRAME_H
