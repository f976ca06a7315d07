#ifndef VORLIX_FILES_PICTURE_ADJUST_H
#define VORLIX_FILES_PICTURE_ADJUST_H
#include <cstdint>

#include "files/picture_meta.h"
#include "files/read_limits.h"
#include "image/image.h"

// Sits between a reader and where its rows go, and makes the rows what the
// picture is meant to look like: colours converted to sRGB when `meta` holds
// an ICC profile (or PNG gAMA/cHRM that matter), and the picture turned
// upright by its EXIF orientation. `meta` is read when the reader starts its
// rows, so readers fill it from their header first. A picture with neither
// passes through unchanged, row by row. A turned picture is gathered whole
// (3 bytes a pixel; with what the reader holds meanwhile, meta->heldBytes,
// within the buffer budget) and handed on by adjustFinish. A profile that
// cannot be used prints a note on standard error and is ignored.
struct ColourTransform;
struct PictureAdjust {
  RowSink out{};
  const PictureMeta* meta = nullptr;
  ReadLimits limits;
  ColourTransform* colour = nullptr;  // null: colours stay as stored
  Pixel* row = nullptr;               // one converted row
  ImageRows gathered;                 // the stored picture, when it must be turned
  bool turn = false;
  uint32_t w = 0;
  ~PictureAdjust();
};

// The sink a reader writes into; rows go on to adjust->out.
RowSink adjustSink(PictureAdjust* adjust);
// After the reader succeeded: hands a gathered picture on, turned. False
// when the sink refuses a row.
[[nodiscard]] bool adjustFinish(PictureAdjust* adjust);

// The picture `src` turned upright by EXIF orientation 1-8, as a new image
// owned by the caller (null when memory runs out).
ImageRef imageOriented(ImageRef src, int orientation);

// Hands the whole picture `src` to `sink` turned upright by EXIF orientation
// 1-8, a row at a time: for readers that hold a decoded picture anyway, so
// it is turned without a second copy. False when memory runs out or the
// sink refuses.
[[nodiscard]] bool sendOriented(ImageRef src, int orientation, const RowSink& sink);

#endif  // VORLIX_FILES_PICTURE_ADJUST_H
