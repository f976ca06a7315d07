#include "files/picture_read.h"

#include "files/bmp_read.h"
#include "files/file_ptr.h"
#include "files/gif_read.h"
#include "files/heif_read.h"
#include "files/jpeg_read.h"
#include "files/picture_adjust.h"
#include "files/png_read.h"
#include "files/tiff_read.h"
#include "files/webp_read.h"
#include "files/xpm_read.h"
#include "image/scale.h"

namespace {
bool readRows(PictureKind kind, std::FILE* f, const ReadLimits& limits, const RowSink& sink,
              MessageLog* log, PictureMeta* meta) {
  switch (kind) {
    case PICTURE_XPM:
      return xpmReadRows(f, limits, sink, log);
    case PICTURE_JPG:
      return jpegReadRows(f, limits, sink, meta);
    case PICTURE_GIF:
      return gifReadRows(f, limits, sink);
    case PICTURE_BMP:
      return bmpReadRows(f, limits, sink);
    case PICTURE_TIFF:
      return tiffReadRows(f, limits, sink, meta);
    case PICTURE_WEBP:
      return webpReadRows(f, limits, sink, meta);
    case PICTURE_HEIF:
      return heifReadRows(f, limits, sink, meta);
    default:
      return pngReadRows(f, limits, sink, log, meta);
  }
}

// The reader's rows, upright and in sRGB, into `sink`.
bool readAdjusted(PictureKind kind, std::FILE* f, const ReadLimits& limits, const RowSink& sink,
                  MessageLog* log) {
  PictureMeta meta;
  PictureAdjust adjust;
  adjust.out = sink;
  adjust.meta = &meta;
  adjust.limits = limits;
  if (!readRows(kind, f, limits, adjustSink(&adjust), log, &meta)) return false;
  return adjustFinish(&adjust);
}

// The scaler's sink, telling a watcher when rows of dst become final.
struct WatchedScale {
  ScaleTarget target;
  RowSink scaler;
  const ScaledRowsWatcher* watcher;
  uint32_t told;
};

bool watchedStart(void* ctx, uint32_t w, uint32_t h) {
  WatchedScale* s = static_cast<WatchedScale*>(ctx);
  return s->scaler.start(s->scaler.ctx, w, h);
}

bool watchedRow(void* ctx, const Pixel* row) {
  WatchedScale* s = static_cast<WatchedScale*>(ctx);
  if (!s->scaler.row(s->scaler.ctx, row)) return false;
  uint32_t rows = scaleRowsFinal(&s->target.stream);
  if (rows > s->told) {
    s->told = rows;
    s->watcher->rowsFinal(s->watcher->ctx, rows);
  }
  return true;
}

}  // namespace

bool readScaledWatched(PictureKind kind, std::FILE* f, const ReadLimits& limits, ImageRef dst,
                       float asprat, MessageLog* log, const ScaledRowsWatcher& watcher) {
  WatchedScale s{{{}, dst, asprat}, {}, &watcher, 0};
  s.scaler = scaleSink(&s.target);
  if (!readAdjusted(kind, f, limits, RowSink{watchedStart, watchedRow, &s}, log)) return false;
  scaleFinish(&s.target.stream, log);
  return true;
}

bool readScaled(PictureKind kind, std::FILE* f, const ReadLimits& limits, ImageRef dst,
                float asprat, MessageLog* log) {
  ScaleTarget target{{}, dst, asprat};
  if (!readAdjusted(kind, f, limits, scaleSink(&target), log)) return false;
  scaleFinish(&target.stream, log);
  return true;
}

ImageRef readPicture(PictureKind kind, std::FILE* f, const ReadLimits& limits, MessageLog* log) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = readAdjusted(kind, f, limits, imageRowSink(&rows), log);
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}
