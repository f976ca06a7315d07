#include "files/picture_read.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <new>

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
  bool ok = readAdjusted(kind, f, limits, sink, log);
  *cropMissed = framed.cropMissed;
  if (!ok) return false;
  scaleFinish(&framed.target.stream, log);
  return true;
}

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

namespace {

constexpr size_t SNIFF_BYTES = 16;

// The kind whose signature opens `h`, or -1.
int kindOfContent(const uint8_t* h, size_t n) {
  auto at = [&](size_t off, const char* sig) {
    size_t len = std::strlen(sig);
    return n >= off + len && std::memcmp(h + off, sig, len) == 0;
  };
  if (at(0, "\x89PNG\r\n\x1a\n")) return PICTURE_PNG;
  if (at(0, "\xff\xd8\xff")) return PICTURE_JPG;
  if (at(0, "GIF87a") || at(0, "GIF89a")) return PICTURE_GIF;
  if (at(0, "BM") && n >= 18 && h[14] >= 12 && h[15] == 0 && h[16] == 0 && h[17] == 0)
    return PICTURE_BMP;
  if (at(0, "II*") || at(0, "MM")) {
    if (n >= 4 && ((h[0] == 'I' && h[3] == 0) || (h[0] == 'M' && h[2] == 0 && h[3] == '*')))
      return PICTURE_TIFF;
  }
  if (at(0, "RIFF") && at(8, "WEBP")) return PICTURE_WEBP;
  if (at(4, "ftyp")) return PICTURE_HEIF;
  if (at(0, "/* XPM */")) return PICTURE_XPM;
  return -1;
}

const char* contentName(int kind) {
  static const char* const names[] = {"XPM", "PNG", "JPEG", "GIF", "BMP", "TIFF", "WebP", "HEIF"};
  return names[kind];
}

// A stream that gives back the bytes already taken from a pipe, then the rest.
struct Replay {
  uint8_t head[SNIFF_BYTES];
  size_t n, pos;
  std::FILE* rest;
};

ssize_t replayRead(void* cookie, char* buf, size_t size) {
  Replay* r = static_cast<Replay*>(cookie);
  if (r->pos < r->n) {
    size_t take = std::min(size, r->n - r->pos);
    std::memcpy(buf, r->head + r->pos, take);
    r->pos += take;
    return ssize_t(take);
  }
  return ssize_t(std::fread(buf, 1, size, r->rest));
}

int replayClose(void* cookie) {
  delete static_cast<Replay*>(cookie);
  return 0;
}

}  // namespace

std::FILE* sniffPicture(std::FILE* f, PictureKind* kind, const char* name, FilePtr* replay) {
  Replay* r = new (std::nothrow) Replay;
  if (!r) return f;
  off_t start = ftello(f);
  r->n = std::fread(r->head, 1, SNIFF_BYTES, f);
  r->pos = 0;
  r->rest = f;
  int found = kindOfContent(r->head, r->n);
  // XPM and the binary kinds differ; JPEG's own extension may hold any JPEG.
  if (found >= 0 && found != *kind) {
    std::fprintf(stderr, "vorlix: note: '%s' holds %s data; read as %s\n", name, contentName(found),
                 contentName(found));
    *kind = PictureKind(found);
  }
  if (start >= 0 && fseeko(f, start, SEEK_SET) == 0) {
    delete r;
    return f;
  }
  std::clearerr(f);
  cookie_io_functions_t io{replayRead, nullptr, nullptr, replayClose};
  std::FILE* stream = fopencookie(r, "rb", io);
  if (!stream) {
    delete r;
    return f;
  }
  replay->reset(stream);
  return stream;
}

ImageRef readPicture(PictureKind kind, std::FILE* f, const ReadLimits& limits, MessageLog* log) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = readAdjusted(kind, f, limits, imageRowSink(&rows), log);
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}
