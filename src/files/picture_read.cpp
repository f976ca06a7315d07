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

// Any scaling sink, telling a watcher when rows of dst become final.
struct WatchedSink {
  RowSink inner;
  const ScaleStream* stream;
  const ScaledRowsWatcher* watcher;
  uint32_t told;
};

bool watchedSinkStart(void* ctx, uint32_t w, uint32_t h) {
  WatchedSink* s = static_cast<WatchedSink*>(ctx);
  return s->inner.start(s->inner.ctx, w, h);
}

bool watchedSinkRow(void* ctx, const Pixel* row) {
  WatchedSink* s = static_cast<WatchedSink*>(ctx);
  if (!s->inner.row(s->inner.ctx, row)) return false;
  uint32_t rows = scaleRowsFinal(s->stream);
  if (rows > s->told) {
    s->told = rows;
    s->watcher->rowsFinal(s->watcher->ctx, rows);
  }
  return true;
}

}  // namespace

bool readFramed(PictureKind kind, std::FILE* f, const ReadLimits& limits, ImageRef dst,
                float asprat, const Framing& framing, MessageLog* log,
                const ScaledRowsWatcher* watcher, bool* cropMissed) {
  FramedScale framed(dst, asprat, framing);
  WatchedSink watched{framedScaleSink(&framed), &framed.target.stream, watcher, 0};
  RowSink sink = watcher ? RowSink{watchedSinkStart, watchedSinkRow, &watched} : watched.inner;
  bool ok = readRows(kind, f, limits, sink, log);
  *cropMissed = framed.cropMissed;
  if (!ok) return false;
  scaleFinish(&framed.target.stream, log);
  return true;
}

bool readScaledWatched(PictureKind kind, std::FILE* f, const ReadLimits& limits, ImageRef dst,
                       float asprat, MessageLog* log, const ScaledRowsWatcher& watcher) {
  WatchedScale s{{{}, dst, asprat}, {}, &watcher, 0};
  s.scaler = scaleSink(&s.target);
  if (!readRows(kind, f, limits, RowSink{watchedStart, watchedRow, &s}, log)) return false;
  scaleFinish(&s.target.stream, log);
  return true;
}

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
