#include "files/picture_read.h"

#include "files/jpeg_read.h"
#include "files/png_read.h"
#include "files/xpm_read.h"
#include "image/scale.h"

namespace {
bool readRows(PictureKind kind, std::FILE* f, const ReadLimits& limits, const RowSink& sink,
              MessageLog* log) {
  switch (kind) {
    case PICTURE_XPM:
      return xpmReadRows(f, limits, sink, log);
    case PICTURE_JPG:
      return jpegReadRows(f, limits, sink);
    default:
      return pngReadRows(f, limits, sink, log);
  }
}
}  // namespace

bool readScaled(PictureKind kind, std::FILE* f, const ReadLimits& limits, ImageRef dst,
                float asprat, MessageLog* log) {
  ScaleTarget target{{}, dst, asprat};
  if (!readRows(kind, f, limits, scaleSink(&target), log)) return false;
  scaleFinish(&target.stream, log);
  return true;
}

ImageRef readPicture(PictureKind kind, std::FILE* f, const ReadLimits& limits, MessageLog* log) {
  switch (kind) {
    case PICTURE_XPM:
      return imageFromXPM(f, limits, log);
    case PICTURE_JPG:
      return imageFromJPG(f, limits);
    default:
      return imageFromPNG(f, limits, log);
  }
}
