/*
 * Decodes the first frame of a GIF with giflib, reading the caller's stream through gifInput.
 * gifReadRows opens the decoder, gifFindFrame skips extensions up to the first image descriptor,
 * and gifFrameOf works out the picture size and colours. The area is checked against the limits
 * before the sink starts. gifSendRows then paints each picture row over the background, taking
 * frame rows from the decoder in file order or, for an interlaced frame, from a buffer that
 * gifDecodeFrame fills first.
 */
#include "files/gif_read.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gif_lib.h>

#include "files/file_ptr.h"

namespace {

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using BytePtr = std::unique_ptr<GifByteType, FreeDeleter>;
using PixelPtr = std::unique_ptr<Pixel, FreeDeleter>;

// giflib's read callback. The FILE passed to DGifOpen sits in UserData, and the return value is
// the count fread got, which is short at end of file or on error.
int gifInput(GifFileType* g, GifByteType* buf, int len) {
  return int(std::fread(buf, 1, size_t(len), static_cast<std::FILE*>(g->UserData)));
}

bool gifFail(const char* what) {
  std::fprintf(stderr, "GIF: %s\n", what);
  return false;
}

bool gifLibFail(const GifFileType* g) {
  const char* why = GifErrorString(g->Error);
  return gifFail(why ? why : "read error");
}

// Skips extension blocks (comments, animation control) up to the first
// frame's descriptor. False, after the message, when there is none.
bool gifFindFrame(GifFileType* g) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return gifLibFail(g);
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(g) == GIF_ERROR) return gifLibFail(g);
      return true;
    }
    if (type == TERMINATE_RECORD_TYPE) return gifFail("file holds no image");
    // Other record types are passed over. An extension's sub-blocks are read until the library
    // hands back a null block.
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code;
    GifByteType* block = nullptr;
    if (DGifGetExtension(g, &code, &block) == GIF_ERROR) return gifLibFail(g);
    while (block)
      if (DGifGetExtensionNext(g, &block) == GIF_ERROR) return gifLibFail(g);
  }
}

// The first frame's place on the picture, and the colours it uses.
struct GifFrame {
  uint32_t w, h;  // the picture: the logical screen, grown to hold the frame
  uint32_t left, top, fw, fh;
  const ColorMapObject* map;
  Pixel background;
};

bool gifFrameOf(const GifFileType* g, GifFrame* fr) {
  const GifImageDesc& d = g->Image;
  if (d.Width <= 0 || d.Height <= 0) return gifFail("frame has no pixels");
  fr->left = uint32_t(d.Left);
  fr->top = uint32_t(d.Top);
  fr->fw = uint32_t(d.Width);
  fr->fh = uint32_t(d.Height);
  // The picture is the logical screen grown to hold the frame, with a negative screen side counted
  // as 0. For example, a 100-wide screen with a frame at left 90 that is 20 wide gives w = 110.
  fr->w = std::max<uint32_t>(uint32_t(std::max(g->SWidth, 0)), fr->left + fr->fw);
  fr->h = std::max<uint32_t>(uint32_t(std::max(g->SHeight, 0)), fr->top + fr->fh);
  fr->map = d.ColorMap ? d.ColorMap : g->SColorMap;
  if (!fr->map) return gifFail("image has no colour table");
  fr->background = Pixel{0, 0, 0};
  // The background index is looked up only in the global table. With no global table, or an index
  // past its end, the background stays black.
  if (g->SColorMap && g->SBackGroundColor < g->SColorMap->ColorCount) {
    const GifColorType& c = g->SColorMap->Colors[g->SBackGroundColor];
    fr->background = Pixel{c.Red, c.Green, c.Blue};
  }
  return true;
}

// One picture row: background, with the frame's row `idx` (null: none) in place.
bool gifPaintRow(const GifFrame& fr, const GifByteType* idx, Pixel* out) {
  for (uint32_t x = 0; x < fr.w; ++x) out[x] = fr.background;
  if (!idx) return true;
  for (uint32_t x = 0; x < fr.fw; ++x) {
    // An index the table doesn't hold fails the whole read; it is not clamped.
    if (idx[x] >= fr.map->ColorCount) return gifFail("pixel uses a colour beyond the table");
    const GifColorType& c = fr.map->Colors[idx[x]];
    out[fr.left + x] = Pixel{c.Red, c.Green, c.Blue};
  }
  return true;
}

// Frame rows come in file order; an interlaced frame's are gathered first.
bool gifDecodeFrame(GifFileType* g, const GifFrame& fr, GifByteType* frame) {
  // Interlaced rows are stored every 8th from 0, every 8th from 4, every 4th from 2, then every
  // 2nd from 1. For fh = 5 the file order is 0, 4, 2, 1, 3, and each row lands at y * fw in the
  // buffer.
  static const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (uint32_t y = start[pass]; y < fr.fh; y += step[pass])
      if (DGifGetLine(g, frame + size_t(y) * fr.fw, int(fr.fw)) == GIF_ERROR) return gifLibFail(g);
  return true;
}

bool gifSendRows(GifFileType* g, const GifFrame& fr, const RowSink& sink, bool interlaced) {
  // An interlaced frame needs all fw * fh indices at once. Otherwise one row's buffer is reused
  // for each decoded row.
  BytePtr line(
      static_cast<GifByteType*>(std::malloc(interlaced ? size_t(fr.fw) * fr.fh : size_t(fr.fw))));
  PixelPtr out(static_cast<Pixel*>(std::malloc(size_t(fr.w) * sizeof(Pixel))));
  if (!line || !out) return false;
  if (interlaced && !gifDecodeFrame(g, fr, line.get())) return false;
  for (uint32_t y = 0; y < fr.h; ++y) {
    const GifByteType* idx = nullptr;
    // Rows outside the frame's band get background only. Inside the band, a non-interlaced frame's
    // rows are pulled from the decoder in order, one per picture row.
    if (y >= fr.top && y < fr.top + fr.fh) {
      if (interlaced) {
        idx = line.get() + size_t(y - fr.top) * fr.fw;
      } else {
        if (DGifGetLine(g, line.get(), int(fr.fw)) == GIF_ERROR) return gifLibFail(g);
        idx = line.get();
      }
    }
    if (!gifPaintRow(fr, idx, out.get())) return false;
    if (!sink.row(sink.ctx, out.get())) return false;
  }
  return true;
}

}  // namespace

bool gifReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink) {
  int err = 0;
  GifPtr g(DGifOpen(f, gifInput, &err));
  if (!g) {
    const char* why = GifErrorString(err);
    return gifFail(why ? why : "not a GIF file");
  }
  if (!gifFindFrame(g.get())) return false;
  GifFrame fr;
  if (!gifFrameOf(g.get(), &fr)) return false;
  // The size is checked before the sink starts, so no picture buffer is made for a file over the
  // limits.
  if (!readAreaOk(limits, fr.w, fr.h)) {
    char msg[128];
    readAreaMessage(msg, sizeof msg, fr.w, fr.h, limits);
    return gifFail(msg);
  }
  if (!sink.start(sink.ctx, fr.w, fr.h)) return false;
  return gifSendRows(g.get(), fr, sink, g->Image.Interlace);
}

ImageRef imageFromGIF(std::FILE* f, const ReadLimits& limits) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = gifReadRows(f, limits, imageRowSink(&rows));
  // owner takes rows.im whether the read worked or not, so a failed read frees any image already
  // made, and success hands the image to the caller.
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}
