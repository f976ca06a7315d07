#include "files/heif_read.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include <dlfcn.h>

#include <libheif/heif.h>

#include "files/file_ptr.h"
#include "files/slurp.h"

namespace {

// libheif is loaded when the first HEIF picture is read, not at start-up:
// with the HEVC and AV1 codecs it pulls in, linking it cost every run of the
// program about 10 ms before main, several times a hi-res conversion.
#define HEIF_FUNCTIONS(X)                         \
  X(heif_context_alloc)                           \
  X(heif_context_free)                            \
  X(heif_context_get_primary_image_handle)        \
  X(heif_context_read_from_memory_without_copy)   \
  X(heif_context_set_maximum_image_size_limit)    \
  X(heif_decode_image)                            \
  X(heif_image_get_height)                        \
  X(heif_image_get_plane_readonly)                \
  X(heif_image_get_width)                         \
  X(heif_image_handle_get_color_profile_type)     \
  X(heif_image_handle_get_height)                 \
  X(heif_image_handle_get_nclx_color_profile)     \
  X(heif_image_handle_get_raw_color_profile)      \
  X(heif_image_handle_get_raw_color_profile_size) \
  X(heif_image_handle_get_width)                  \
  X(heif_image_handle_release)                    \
  X(heif_image_release)                           \
  X(heif_nclx_color_profile_free)

struct HeifApi {
  bool loaded = false;
#define HEIF_POINTER(f) decltype(&::f) f = nullptr;
  HEIF_FUNCTIONS(HEIF_POINTER)
#undef HEIF_POINTER
};

HeifApi heifLoad() {
  HeifApi api;
  void* lib = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return api;  // kept open for the process: the table points into it
  bool all = true;
#define HEIF_SYMBOL(f)                                      \
  api.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f)); \
  all = all && api.f;
  HEIF_FUNCTIONS(HEIF_SYMBOL)
#undef HEIF_SYMBOL
  api.loaded = all;
  return api;
}

// The table, filled once (thread-safe) and read-only after.
const HeifApi& heifLib() {
  static const HeifApi api = heifLoad();
  return api;
}

struct HeifContextFreer {
  void operator()(heif_context* c) const { heifLib().heif_context_free(c); }
};
struct HeifHandleFreer {
  void operator()(heif_image_handle* h) const { heifLib().heif_image_handle_release(h); }
};
struct HeifImageFreer {
  void operator()(heif_image* i) const { heifLib().heif_image_release(i); }
};
using HeifContextPtr = std::unique_ptr<heif_context, HeifContextFreer>;
using HeifHandlePtr = std::unique_ptr<heif_image_handle, HeifHandleFreer>;
using HeifImagePtr = std::unique_ptr<heif_image, HeifImageFreer>;

bool heifFail(const char* what) {
  std::fprintf(stderr, "HEIF: %s\n", what);
  return false;
}

bool heifOk(const heif_error& e) {
  if (e.code == heif_error_Ok) return true;
  const char* m = e.message && *e.message ? e.message : "cannot decode the file";
  size_t n = std::strlen(m);
  while (n && (m[n - 1] == '\n' || m[n - 1] == ' ')) --n;  // some end with a line end
  std::fprintf(stderr, "HEIF: %.*s\n", int(n), m);
  return false;
}

// Sides are those of the picture turned upright; checked before decoding.
bool heifSizeOk(const heif_image_handle* handle, const ReadLimits& limits) {
  int w = heifLib().heif_image_handle_get_width(handle),
      h = heifLib().heif_image_handle_get_height(handle);
  if (w <= 0 || h <= 0) return heifFail("picture has no pixels");
  if (uint32_t(w) > IMAGE_MAX_SIDE || uint32_t(h) > IMAGE_MAX_SIDE)
    return heifFail("picture too large");
  char msg[128];
  if (!readAreaOk(limits, uint32_t(w), uint32_t(h))) {
    readAreaMessage(msg, sizeof msg, uint32_t(w), uint32_t(h), limits);
    return heifFail(msg);
  }
  uint64_t bytes = uint64_t(w) * uint64_t(h) * 3;
  if (bytes > readBufferBudget(limits)) {
    readBufferMessage(msg, sizeof msg, bytes, limits);
    return heifFail(msg);
  }
  return true;
}

// An nclx description names its primaries; with a transfer curve close to
// sRGB's (BT.709, BT.601, sRGB, BT.2020 SDR) the picture is converted from
// those primaries. PQ and HLG (HDR) pictures are left as decoded.
void heifNclxMeta(const heif_image_handle* handle, PictureMeta* meta) {
  heif_color_profile_nclx* nclx = nullptr;
  // The library can hand out a description and an error together (primaries
  // it doesn't know): the description is still ours to free.
  if (heifLib().heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok) {
    if (nclx) heifLib().heif_nclx_color_profile_free(nclx);
    return;
  }
  if (!nclx) return;
  switch (nclx->transfer_characteristics) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_IEC_61966_2_1:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
    case heif_transfer_characteristic_unspecified: {
      const float c[8] = {nclx->color_primary_white_x, nclx->color_primary_white_y,
                          nclx->color_primary_red_x,   nclx->color_primary_red_y,
                          nclx->color_primary_green_x, nclx->color_primary_green_y,
                          nclx->color_primary_blue_x,  nclx->color_primary_blue_y};
      bool valid = true;
      for (int i = 0; i < 8; ++i) valid = valid && c[i] > 0 && c[i] < 1;
      meta->hasChrm = valid;
      for (int i = 0; i < 8 && valid; ++i) meta->chrm[i] = c[i];
      break;
    }
    default:
      break;
  }
  heifLib().heif_nclx_color_profile_free(nclx);
}

void heifMeta(const heif_image_handle* handle, PictureMeta* meta) {
  heif_color_profile_type type = heifLib().heif_image_handle_get_color_profile_type(handle);
  if (type == heif_color_profile_type_nclx) heifNclxMeta(handle, meta);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return;
  size_t size = heifLib().heif_image_handle_get_raw_color_profile_size(handle);
  if (size == 0) return;
  void* icc = std::malloc(size);
  if (!icc) return;
  if (heifLib().heif_image_handle_get_raw_color_profile(handle, icc).code == heif_error_Ok)
    metaSetIcc(meta, icc, size);
  std::free(icc);
}

bool heifSendRows(const heif_image* img, const RowSink& sink) {
  int w = heifLib().heif_image_get_width(img, heif_channel_interleaved);
  int h = heifLib().heif_image_get_height(img, heif_channel_interleaved);
  int stride = 0;
  const uint8_t* p =
      heifLib().heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
  if (!p || w <= 0 || h <= 0 || stride < w * 3) return heifFail("decoded picture has no pixels");
  if (!sink.start(sink.ctx, uint32_t(w), uint32_t(h))) return false;
  for (int y = 0; y < h; ++y)
    if (!sink.row(sink.ctx, reinterpret_cast<const Pixel*>(p + size_t(y) * size_t(stride))))
      return false;
  return true;
}

// Every HEIF file starts with its 'ftyp' box.
bool heifHeadOk(const uint8_t* h, size_t n) {
  return n >= 12 && std::memcmp(h + 4, "ftyp", 4) == 0;
}

}  // namespace

bool heifReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink, PictureMeta* meta) {
  if (!heifLib().loaded) return heifFail("libheif (libheif1) cannot be loaded");
  Slurped file;
  if (!slurpStream(f, readBufferBudget(limits), &file, heifHeadOk))
    return heifFail("cannot read the file");
  if (file.notKind) return heifFail("file is not recognized as a HEIF file");
  if (file.tooLong) return heifFail("file too long to be read whole");
  HeifContextPtr ctx(heifLib().heif_context_alloc());
  if (!ctx) return false;
  uint64_t most = std::min<uint64_t>(limits.maxPixels, INT_MAX);
  heifLib().heif_context_set_maximum_image_size_limit(ctx.get(), int(most));
  if (!heifOk(heifLib().heif_context_read_from_memory_without_copy(ctx.get(), file.bytes.get(),
                                                                   file.size, nullptr)))
    return false;
  heif_image_handle* raw = nullptr;
  if (!heifOk(heifLib().heif_context_get_primary_image_handle(ctx.get(), &raw))) return false;
  HeifHandlePtr handle(raw);
  if (!heifSizeOk(handle.get(), limits)) return false;
  if (meta) heifMeta(handle.get(), meta);
  heif_image* decoded = nullptr;
  if (!heifOk(heifLib().heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                          heif_chroma_interleaved_RGB, nullptr)))
    return false;
  HeifImagePtr img(decoded);
  return heifSendRows(img.get(), sink);
}

ImageRef imageFromHEIF(std::FILE* f, const ReadLimits& limits) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = heifReadRows(f, limits, imageRowSink(&rows));
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}
