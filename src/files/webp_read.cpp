#include "files/webp_read.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "files/file_ptr.h"
#include "files/slurp.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using BytePtr = std::unique_ptr<uint8_t, FreeDeleter>;

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

bool webpFail(const char* what) {
  std::fprintf(stderr, "WebP: %s\n", what);
  return false;
}

// libwebp decodes a lossless picture through a whole-picture ARGB buffer of
// its own (4 bytes a pixel) besides ours (3); a lossy one by rows.
bool webpSizeOk(uint32_t w, uint32_t h, bool lossless, const ReadLimits& limits) {
  char msg[128];
  if (!readAreaOk(limits, w, h)) {
    readAreaMessage(msg, sizeof msg, w, h, limits);
    return webpFail(msg);
  }
  uint64_t bytes = uint64_t(w) * h * (lossless ? 7 : 3);
  if (bytes > readBufferBudget(limits)) {
    readBufferMessage(msg, sizeof msg, bytes, limits);
    return webpFail(msg);
  }
  return true;
}

void webpMeta(WebPDemuxer* demux, PictureMeta* meta) {
  uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
  WebPChunkIterator chunk;
  if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk))
    metaSetIcc(meta, chunk.chunk.bytes, chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk))
    meta->orientation = exifOrientation(chunk.chunk.bytes, chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
}

// Decodes one frame's bitstream into a new RGB buffer of w x h.
uint8_t* webpDecodeFrame(const uint8_t* data, size_t size, const ReadLimits& limits, int* w,
                         int* h) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) {
    webpFail("frame header is not readable");
    return nullptr;
  }
  if (features.width <= 0 || features.height <= 0) {
    webpFail("picture has no pixels");
    return nullptr;
  }
  if (!webpSizeOk(uint32_t(features.width), uint32_t(features.height), features.format == 2,
                  limits))
    return nullptr;
  size_t bytes = size_t(features.width) * size_t(features.height) * 3;
  BytePtr rgb(static_cast<uint8_t*>(std::malloc(bytes)));
  if (!rgb) return nullptr;
  if (!WebPDecodeRGBInto(data, size, rgb.get(), bytes, features.width * 3)) {
    webpFail("picture data is damaged or cut short");
    return nullptr;
  }
  *w = features.width;
  *h = features.height;
  return rgb.release();
}

bool webpHeadOk(const uint8_t* h, size_t n) {
  return n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0;
}

}  // namespace

bool webpReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink, PictureMeta* meta) {
  Slurped file;
  if (!slurpStream(f, readBufferBudget(limits), &file, webpHeadOk))
    return webpFail("cannot read the file");
  if (file.notKind) return webpFail("file is not recognized as a WebP file");
  if (file.tooLong) return webpFail("file too long to be read whole");
  WebPData data{file.bytes.get(), file.size};
  DemuxPtr demux(WebPDemux(&data));
  if (!demux) return webpFail("file is not recognized as a complete WebP file");
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
    WebPDemuxReleaseIterator(&frame);
    return webpFail("file holds no image");
  }
  int w = 0, h = 0;
  BytePtr rgb(webpDecodeFrame(frame.fragment.bytes, frame.fragment.size, limits, &w, &h));
  WebPDemuxReleaseIterator(&frame);
  if (!rgb) return false;
  if (meta) webpMeta(demux.get(), meta);
  if (!sink.start(sink.ctx, uint32_t(w), uint32_t(h))) return false;
  for (int y = 0; y < h; ++y)
    if (!sink.row(sink.ctx, reinterpret_cast<const Pixel*>(rgb.get() + size_t(y) * w * 3)))
      return false;
  return true;
}

ImageRef imageFromWEBP(std::FILE* f, const ReadLimits& limits) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = webpReadRows(f, limits, imageRowSink(&rows));
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}
