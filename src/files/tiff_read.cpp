#include "files/tiff_read.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <tiffio.h>

#include "files/file_ptr.h"
#include "files/slurp.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using PixelPtr = std::unique_ptr<Pixel, FreeDeleter>;
using BytePtr = std::unique_ptr<uint8_t, FreeDeleter>;
using WordPtr = std::unique_ptr<uint32_t, FreeDeleter>;

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;
struct TiffOptionsFreer {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
using TiffOptionsPtr = std::unique_ptr<TIFFOpenOptions, TiffOptionsFreer>;

// What went wrong in one read: the first message, libtiff's or ours. It is
// said once, when the picture is refused, so a damaged file gets one line
// however many errors libtiff meets on its way to giving up.
struct TiffTrouble {
  char first[512] = "";
  bool sinkRefused = false;  // the sink said why itself
};

bool tiffFail(TiffTrouble* trouble, const char* what) {
  if (!trouble->first[0]) std::snprintf(trouble->first, sizeof trouble->first, "%s", what);
  return false;
}

bool tiffSinkFail(TiffTrouble* trouble) {
  trouble->sinkRefused = true;
  return false;
}

// Where libtiff's reads go: the stream itself when it can seek, or the
// stream's bytes gathered in memory when it cannot (a pipe).
struct TiffSource {
  std::FILE* f = nullptr;
  off_t start = 0;
  Slurped mem;
  uint64_t size = 0;
  uint64_t pos = 0;
};

tmsize_t sourceRead(thandle_t h, void* buf, tmsize_t n) {
  TiffSource* s = static_cast<TiffSource*>(h);
  if (n <= 0) return 0;
  if (s->f) return tmsize_t(std::fread(buf, 1, size_t(n), s->f));
  uint64_t left = s->pos < s->size ? s->size - s->pos : 0;
  size_t take = size_t(std::min<uint64_t>(left, uint64_t(n)));
  std::memcpy(buf, s->mem.bytes.get() + s->pos, take);
  s->pos += take;
  return tmsize_t(take);
}

tmsize_t sourceWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t sourceSeek(thandle_t h, toff_t off, int whence) {
  TiffSource* s = static_cast<TiffSource*>(h);
  if (s->f) {
    if (whence == SEEK_SET) {
      if (off > uint64_t(INT64_MAX) - uint64_t(s->start)) return toff_t(-1);
      off += toff_t(s->start);
    }
    if (fseeko(s->f, off_t(off), whence) != 0) return toff_t(-1);
    return toff_t(ftello(s->f) - s->start);
  }
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
  s->pos = base + off;
  return s->pos;
}

int sourceClose(thandle_t) { return 0; }
toff_t sourceSize(thandle_t h) { return static_cast<TiffSource*>(h)->size; }
int sourceMap(thandle_t, void**, toff_t*) { return 0; }
void sourceUnmap(thandle_t, void*, toff_t) {}

__attribute__((format(printf, 4, 0))) int tiffError(TIFF*, void* ctx, const char* module,
                                                    const char* fmt, va_list ap) {
  TiffTrouble* trouble = static_cast<TiffTrouble*>(ctx);
  if (trouble->first[0]) return 1;
  size_t n = 0;
  if (module && *module)
    n = size_t(std::snprintf(trouble->first, sizeof trouble->first, "%.200s: ", module));
  std::vsnprintf(trouble->first + n, sizeof trouble->first - n, fmt, ap);
  return 1;
}

// Warnings (unknown tags and the like) say nothing the user can act on.
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool tiffHeadOk(const uint8_t* h, size_t n) {
  return n >= 4 && ((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'));
}

// Points the source at the stream: seeking when it can, else read into memory
// within the budget.
bool tiffSourceOpen(std::FILE* f, const ReadLimits& limits, TiffSource* s, TiffTrouble* trouble) {
  off_t start = ftello(f);
  if (start >= 0 && fseeko(f, 0, SEEK_END) == 0) {
    off_t end = ftello(f);
    if (end >= start && fseeko(f, start, SEEK_SET) == 0) {
      s->f = f;
      s->start = start;
      s->size = uint64_t(end - start);
      return true;
    }
  }
  std::clearerr(f);
  if (!slurpStream(f, readBufferBudget(limits), &s->mem, tiffHeadOk))
    return tiffFail(trouble, "cannot read the file");
  if (s->mem.notKind) return tiffFail(trouble, "file is not recognized as a TIFF file");
  if (s->mem.tooLong) return tiffFail(trouble, "file too long to be read whole from a pipe");
  s->size = s->mem.size;
  return true;
}

TIFF* tiffOpen(TiffSource* s, const ReadLimits& limits, TiffTrouble* trouble) {
  TiffOptionsPtr opts(TIFFOpenOptionsAlloc());
  if (!opts) return nullptr;
  uint64_t budget = std::min<uint64_t>(readBufferBudget(limits), uint64_t(INT64_MAX));
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), tmsize_t(budget));
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), tiffError, trouble);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), tiffWarning, nullptr);
  return TIFFClientOpenExt("input", "rm", s, sourceRead, sourceWrite, sourceSeek, sourceClose,
                           sourceSize, sourceMap, sourceUnmap, opts.get());
}

// The fields that decide how rows are read.
struct TiffShape {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
           format = SAMPLEFORMAT_UINT;
  bool hasPhotometric = false;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;  // colour map, libtiff's
  bool map16 = false;
};

bool tiffShapeOf(TIFF* t, const ReadLimits& limits, TiffShape* s, TiffTrouble* trouble) {
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &s->w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &s->h))
    return tiffFail(trouble, "picture has no size");
  if (s->w == 0 || s->h == 0) return tiffFail(trouble, "picture has no pixels");
  if (s->w > IMAGE_MAX_SIDE || s->h > IMAGE_MAX_SIDE) return tiffFail(trouble, "picture too large");
  if (!readAreaOk(limits, s->w, s->h)) {
    char msg[128];
    readAreaMessage(msg, sizeof msg, s->w, s->h, limits);
    return tiffFail(trouble, msg);
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &s->bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &s->spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &s->planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &s->format);
  s->hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &s->photometric);
  if (s->photometric == PHOTOMETRIC_PALETTE &&
      TIFFGetField(t, TIFFTAG_COLORMAP, &s->red, &s->green, &s->blue)) {
    for (uint32_t i = 0; i < (1u << s->bps) && !s->map16; ++i)
      s->map16 = s->red[i] > 255 || s->green[i] > 255 || s->blue[i] > 255;
  }
  return true;
}

// Whether rows can be read as stored: contiguous strips of unsigned samples
// in a layout converted here.
bool tiffPlainRows(TIFF* t, const TiffShape& s) {
  if (TIFFIsTiled(t) || !s.hasPhotometric || s.planar != PLANARCONFIG_CONTIG ||
      s.format != SAMPLEFORMAT_UINT)
    return false;
  bool depthOk = s.bps == 1 || s.bps == 2 || s.bps == 4 || s.bps == 8 || s.bps == 16;
  switch (s.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      return depthOk && s.spp >= 1;
    case PHOTOMETRIC_PALETTE:
      return depthOk && s.bps <= 8 && s.spp == 1 && s.red;
    case PHOTOMETRIC_RGB:
      return (s.bps == 8 || s.bps == 16) && s.spp >= 3;
    default:
      return false;
  }
}

// Sample i of a row, at its stored depth.
uint32_t tiffSample(const uint8_t* row, uint64_t i, int bps) {
  if (bps == 8) return row[i];
  if (bps == 16) {
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);  // libtiff gives samples in host order
    return v;
  }
  uint64_t bit = i * uint64_t(bps);
  return (row[bit / 8] >> (8 - bps - bit % 8)) & ((1u << bps) - 1);
}

uint8_t tiffTo8(uint32_t v, int bps) {
  if (bps == 16) return uint8_t(v >> 8);
  if (bps == 8) return uint8_t(v);
  return uint8_t(v * 255 / ((1u << bps) - 1));
}

uint8_t tiffMapChannel(const TiffShape& s, uint16_t v) { return uint8_t(s.map16 ? v >> 8 : v); }

void tiffConvertRow(const TiffShape& s, const uint8_t* row, Pixel* out) {
  for (uint32_t x = 0; x < s.w; ++x) {
    uint64_t i = uint64_t(x) * s.spp;
    if (s.photometric == PHOTOMETRIC_RGB) {
      out[x] = Pixel{tiffTo8(tiffSample(row, i, s.bps), s.bps),
                     tiffTo8(tiffSample(row, i + 1, s.bps), s.bps),
                     tiffTo8(tiffSample(row, i + 2, s.bps), s.bps)};
    } else if (s.photometric == PHOTOMETRIC_PALETTE) {
      uint32_t k = tiffSample(row, i, s.bps);
      out[x] = Pixel{tiffMapChannel(s, s.red[k]), tiffMapChannel(s, s.green[k]),
                     tiffMapChannel(s, s.blue[k])};
    } else {
      uint8_t v = tiffTo8(tiffSample(row, i, s.bps), s.bps);
      if (s.photometric == PHOTOMETRIC_MINISWHITE) v = uint8_t(255 - v);
      out[x] = Pixel{v, v, v};
    }
  }
}

// A row's stored bytes grow with the samples per pixel the header claims
// (up to 65535), so the row buffer is held to the budget like any other.
bool tiffReadPlain(TIFF* t, const TiffShape& s, const ReadLimits& limits, const RowSink& sink,
                   TiffTrouble* trouble) {
  uint64_t rowBytes = TIFFScanlineSize64(t);
  if (rowBytes == 0) return false;  // libtiff said why
  if (rowBytes > readBufferBudget(limits)) {
    char msg[128];
    readBufferMessage(msg, sizeof msg, rowBytes, limits);
    return tiffFail(trouble, msg);
  }
  BytePtr raw(static_cast<uint8_t*>(std::malloc(size_t(rowBytes))));
  PixelPtr out(static_cast<Pixel*>(std::malloc(size_t(s.w) * sizeof(Pixel))));
  if (!raw || !out) return tiffFail(trouble, "out of memory");
  for (uint32_t y = 0; y < s.h; ++y) {
    if (TIFFReadScanline(t, raw.get(), y, 0) < 0) return false;  // libtiff said why
    tiffConvertRow(s, raw.get(), out.get());
    if (!sink.row(sink.ctx, out.get())) return tiffSinkFail(trouble);
  }
  return true;
}

struct RgbaGuard {
  TIFFRGBAImage img{};
  bool begun = false;
  ~RgbaGuard() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

// Rows read together by the RGBA reader: a strip or a row of tiles, so each
// is decoded once.
uint32_t tiffBandRows(TIFF* t, const TiffShape& s, const ReadLimits& limits) {
  uint32_t band = s.h;
  if (TIFFIsTiled(t))
    TIFFGetField(t, TIFFTAG_TILELENGTH, &band);
  else
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &band);
  uint64_t most = std::max<uint64_t>(1, readBufferBudget(limits) / 4 / s.w);
  return uint32_t(std::max<uint64_t>(1, std::min<uint64_t>({band, s.h, most})));
}

bool tiffReadRgba(TIFF* t, const TiffShape& s, const ReadLimits& limits, const RowSink& sink,
                  TiffTrouble* trouble) {
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(t, emsg)) return tiffFail(trouble, emsg);
  RgbaGuard g;
  if (!TIFFRGBAImageBegin(&g.img, t, 0, emsg)) return tiffFail(trouble, emsg);
  g.begun = true;
  g.img.req_orientation = ORIENTATION_TOPLEFT;
  uint32_t band = tiffBandRows(t, s, limits);
  WordPtr buf(static_cast<uint32_t*>(std::malloc(size_t(s.w) * band * 4)));
  PixelPtr out(static_cast<Pixel*>(std::malloc(size_t(s.w) * sizeof(Pixel))));
  if (!buf || !out) return tiffFail(trouble, "out of memory");
  for (uint32_t y = 0; y < s.h; y += band) {
    uint32_t n = std::min(band, s.h - y);
    g.img.row_offset = int(y);
    g.img.col_offset = 0;
    if (!TIFFRGBAImageGet(&g.img, buf.get(), s.w, n)) return false;
    for (uint32_t r = 0; r < n; ++r) {
      const uint32_t* in = buf.get() + size_t(r) * s.w;
      for (uint32_t x = 0; x < s.w; ++x)
        out.get()[x] =
            Pixel{uint8_t(TIFFGetR(in[x])), uint8_t(TIFFGetG(in[x])), uint8_t(TIFFGetB(in[x]))};
      if (!sink.row(sink.ctx, out.get())) return tiffSinkFail(trouble);
    }
  }
  return true;
}

// The RGBA reader turns the picture upright itself, so the orientation is
// passed on only for rows read as stored.
void tiffMeta(TIFF* t, bool plain, PictureMeta* meta) {
  uint16_t orientation = 1;
  if (plain && TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 &&
      orientation <= 8)
    meta->orientation = orientation;
  uint32_t size = 0;
  void* icc = nullptr;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &size, &icc) && icc) metaSetIcc(meta, icc, size);
}

// The read; on failure the trouble holds why, unless the sink refused.
bool tiffRead(std::FILE* f, const ReadLimits& limits, const RowSink& sink, PictureMeta* meta,
              TiffTrouble* trouble) {
  TiffSource src;
  if (!tiffSourceOpen(f, limits, &src, trouble)) return false;
  TiffPtr t(tiffOpen(&src, limits, trouble));
  if (!t) return false;  // libtiff said why
  TiffShape s;
  if (!tiffShapeOf(t.get(), limits, &s, trouble)) return false;
  bool plain = tiffPlainRows(t.get(), s);
  if (meta) tiffMeta(t.get(), plain, meta);
  if (meta) meta->heldBytes = src.mem.size;  // a file read from a pipe is held to the end
  if (!sink.start(sink.ctx, s.w, s.h)) return tiffSinkFail(trouble);
  return plain ? tiffReadPlain(t.get(), s, limits, sink, trouble)
               : tiffReadRgba(t.get(), s, limits, sink, trouble);
}

}  // namespace

bool tiffReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink, PictureMeta* meta) {
  TiffTrouble trouble;
  bool ok = tiffRead(f, limits, sink, meta, &trouble);
  // Damaged tiles are read on (filled), with the first error said.
  if (ok && trouble.first[0]) std::fprintf(stderr, "TIFF: %s\n", trouble.first);
  if (!ok && !trouble.sinkRefused)
    std::fprintf(stderr, "TIFF: %s\n",
                 trouble.first[0] ? trouble.first : "cannot read the picture");
  return ok;
}

ImageRef imageFromTIFF(std::FILE* f, const ReadLimits& limits) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = tiffReadRows(f, limits, imageRowSink(&rows));
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}
