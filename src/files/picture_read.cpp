#include "files/picture_read.h"

#include "files/jpeg_read.h"
#include "files/png_read.h"
#include "files/xpm_read.h"
#include "image/scale.h"

namespace {
bool readRows(PictureKind kind, std::FILE* f, const ReadLimits& limits, const RowSink& sink) {
  switch (kind) {
    case PICTURE_XPM: return xpmReadRows(f, limits, sink);
    case PICTURE_JPG: return jpegReadRows(f, limits, sink);
    default: return pngReadRows(f, limits, sink);
  }
}
}  // namespace

bool readScaled(PictureKind kind, std::FILE* f, const ReadLimits& limits, ImageRef dst,
                float asprat) {
  ScaleTarget target{{}, dst, asprat};
  if (!readRows(kind, f, limits, scaleSink(&target))) return false;
  scaleFinish(&target.stream);
  return true;
}

ImageRef readPicture(PictureKind kind, std::FILE* f, const ReadLimits& limits) {
  switch (kind) {
    case PICTURE_XPM: return imageFromXPM(f, limits);
    case PICTURE_JPG: return imageFromJPG(f, limits);
    default: return imageFromPNG(f, limits);
  }
}
