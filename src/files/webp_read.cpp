#include "files/webp_read.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "files/file_ptr.h"
#include "files/picture_adjust.h"
#include "files/slurp.h"

namespace {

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

// Decodes one frame's bitstream into a new picture owned by the caller.
ImageRef webpDecodeFrame(const uint8_t* data, size_t size, const ReadLimits& limits) {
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
  ImagePtr im(imageNew(uint32_t(features.width), uint32_t(features.height)));
  if (!im) return nullptr;
  size_t bytes = size_t(features.width) * size_t(features.height) * sizeof(Pixel);
  if (!WebPDecodeRGBInto(data, size, reinterpret_cast<uint8_t*>(im->p), bytes,
                         features.width * int(sizeof(Pixel)))) {
    webpFail("picture data is damaged or cut short");
    return nullptr;
  }
  return im.release();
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
  ImagePtr im(webpDecodeFrame(frame.fragment.bytes, frame.fragment.size, limits));
  WebPDemuxReleaseIterator(&frame);
  if (!im) return false;
  int orientation = 1;
  if (meta) {
    webpMeta(demux.get(), meta);
    // The decoded picture is held whole anyway: it is turned from there
    // rather than gathered into a second copy after it.
    orientation = meta->orientation;
    meta->orientation = 1;
  }
  return sendOriented(im.get(), orientation, sink);
}

ImageRef imageFromWEBP(std::FILE* f, const ReadLimits& limits) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = webpReadRows(f, limits, imageRowSink(&rows));
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}
