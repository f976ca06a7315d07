#include "files/heif_read.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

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
  X(heif_image_handle_get_luma_bits_per_pixel)    \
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

// What decoding a picture holds at once, against the one budget: the file,
// read whole, and per pixel libheif's decoded planes with the RGB copy made
// from them, or with a turned copy (a grid's RGB canvas and then its
// interleaved copy: 6 bytes; twice that above 8 bits a sample).
struct HeifCost {
  uint64_t perPixel;
  uint64_t held;
};

HeifCost heifCost(const heif_image_handle* handle, size_t fileSize) {
  int bits = heifLib().heif_image_handle_get_luma_bits_per_pixel(handle);
  return HeifCost{bits > 8 ? 12u : 6u, fileSize};
}

// Sides are those of the picture turned upright; checked before decoding.
// A picture of w x h within the area limit and, with what decoding it
// holds, within the buffer budget; said when not.
bool heifDimensionsOk(uint64_t w, uint64_t h, const ReadLimits& limits, const HeifCost& cost) {
  if (w == 0 || h == 0) return heifFail("picture has no pixels");
  if (w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE) return heifFail("picture too large");
  char msg[128];
  if (!readAreaOk(limits, w, h)) {
    readAreaMessage(msg, sizeof msg, uint32_t(w), uint32_t(h), limits);
    return heifFail(msg);
  }
  uint64_t bytes = w * h * cost.perPixel + cost.held;
  if (bytes > readBufferBudget(limits)) {
    readBufferMessage(msg, sizeof msg, bytes, limits);
    return heifFail(msg);
  }
  return true;
}

bool heifSizeOk(const heif_image_handle* handle, const ReadLimits& limits, const HeifCost& cost) {
  int w = heifLib().heif_image_handle_get_width(handle),
      h = heifLib().heif_image_handle_get_height(handle);
  if (w <= 0 || h <= 0) return heifFail("picture has no pixels");
  return heifDimensionsOk(uint64_t(w), uint64_t(h), limits, cost);
}

// ---- items checked before decoding -----------------------------------------
// A grid or overlay picture states its own output size in its item data, and
// the library allocates that canvas without checking it against any limit
// (a 531-byte file asked for 4.5 GB). So every grid and overlay item the
// file lists is read here, its data joined from its extents as the library
// joins them, and held to the same limits before anything is decoded. Coded
// items with no data at all are refused too: the AV1 decoder leaks on them.
// Boxes that can't be walked are left to the library to refuse.

struct BoxReader {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  bool ok = true;
  uint64_t take(int bytes) {
    if (bytes < 0 || bytes > 8 || n - at < size_t(bytes)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[at++];
    return v;
  }
};

constexpr uint32_t fourcc(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
         uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// The payload of the first box of type `type` among the boxes in [p, p+n).
bool heifFindBox(const uint8_t* p, size_t n, uint32_t type, const uint8_t** body, size_t* len) {
  size_t at = 0;
  while (n - at >= 8) {
    BoxReader r{p + at, n - at};
    uint64_t size = r.take(4);
    uint32_t kind = uint32_t(r.take(4));
    if (size == 1) size = r.take(8);
    else if (size == 0) size = n - at;
    if (!r.ok || size < r.at || size > n - at) return false;
    if (kind == type) {
      *body = p + at + r.at;
      *len = size_t(size) - r.at;
      return true;
    }
    at += size_t(size);
  }
  return false;
}

// The boxes of 'meta' that say where items are, and the file they are in.
struct HeifItems {
  const uint8_t* file;
  size_t fileSize;
  const uint8_t *iinf = nullptr, *iloc = nullptr, *idat = nullptr;
  size_t iinfLen = 0, ilocLen = 0, idatLen = 0;
};

// An item that is checked: a derived or a coded picture.
struct ListedItem {
  uint32_t id, type;
  bool operator<(const ListedItem& o) const { return id < o.id; }
};
bool itemIsDerived(uint32_t type) { return type == fourcc("grid") || type == fourcc("iovl"); }
bool itemIsCoded(uint32_t type) { return type == fourcc("av01") || type == fourcc("hvc1"); }

// The derived and coded pictures that 'iinf' lists, into `out` (room for
// iinfLen / 8 entries: every 'infe' box takes at least 8 bytes), sorted by id.
size_t heifListItems(const HeifItems& f, ListedItem* out) {
  BoxReader r{f.iinf, f.iinfLen};
  int version = int(r.take(1));
  r.take(3);
  r.take(version == 0 ? 2 : 4);
  size_t n = 0;
  const uint8_t* body;
  size_t len;
  while (r.ok && heifFindBox(f.iinf + r.at, f.iinfLen - r.at, fourcc("infe"), &body, &len)) {
    r.at = size_t(body - f.iinf) + len;
    BoxReader e{body, len};
    int v = int(e.take(1));
    e.take(3);
    if (v < 2) continue;
    uint32_t id = uint32_t(e.take(v == 2 ? 2 : 4));
    e.take(2);
    uint32_t type = uint32_t(e.take(4));
    if (e.ok && (itemIsDerived(type) || itemIsCoded(type))) out[n++] = ListedItem{id, type};
  }
  std::sort(out, out + n);
  return n;
}

// Up to DESCRIPTOR_BYTES of an item's data, as the library joins it: each
// extent's bytes in turn, from the file or from 'idat'. The library reads
// an 'idat' extent from the file at its place, even past the box's end, so
// only the file bounds it here.
constexpr size_t DESCRIPTOR_BYTES = 32;
struct ItemData {
  uint8_t head[DESCRIPTOR_BYTES];
  size_t have = 0;     // bytes in head
  uint64_t total = 0;  // the whole item's length
};

void itemAppend(const HeifItems& f, int method, uint64_t start, uint64_t length, ItemData* d) {
  d->total += length;
  const uint8_t* from = method == 0 ? f.file : method == 1 ? f.idat : nullptr;
  uint64_t size = from ? uint64_t(f.file + f.fileSize - from) : 0;
  if (start >= size) return;
  uint64_t take = std::min<uint64_t>({length, size - start, DESCRIPTOR_BYTES - d->have});
  std::memcpy(d->head + d->have, from + start, size_t(take));
  d->have += size_t(take);
}

// The output size a grid or overlay descriptor states.
bool heifDerivedSize(const uint8_t* d, size_t n, bool overlay, uint64_t* w, uint64_t* h) {
  BoxReader r{d, n};
  r.take(1);
  int flags = int(r.take(1));
  r.take(overlay ? 8 : 2);  // an overlay's fill colour, or a grid's rows and columns
  int field = flags & 1 ? 4 : 2;
  *w = r.take(field);
  *h = r.take(field);
  return r.ok;
}

// One 'iloc' entry's data, checked as each listed item of its id. False when
// it is refused (said).
bool heifEntryOk(const ListedItem* items, size_t count, uint32_t id, const ItemData& d,
                 const ReadLimits& limits, const HeifCost& cost) {
  auto range = std::equal_range(items, items + count, ListedItem{id, 0});
  for (const ListedItem* it = range.first; it != range.second; ++it) {
    if (itemIsCoded(it->type) && d.total == 0)
      return heifFail("a coded picture in the file holds no data");
    uint64_t w, h;
    if (itemIsDerived(it->type) &&
        heifDerivedSize(d.head, d.have, it->type == fourcc("iovl"), &w, &h) &&
        !heifDimensionsOk(w, h, limits, cost))
      return false;
  }
  return true;
}

// Every entry of 'iloc' for a listed item (the library takes an item's
// first; a file may hold more), checked in one pass.
bool heifLocatedOk(const HeifItems& f, const ListedItem* items, size_t count,
                   const ReadLimits& limits, const HeifCost& cost) {
  BoxReader r{f.iloc, f.ilocLen};
  int version = int(r.take(1));
  r.take(3);
  int sizes = int(r.take(1)), more = int(r.take(1));
  int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
  int indexSize = version >= 1 ? more & 15 : 0;
  uint64_t entries = r.take(version < 2 ? 2 : 4);
  for (uint64_t i = 0; i < entries && r.ok; ++i) {
    uint32_t id = uint32_t(r.take(version < 2 ? 2 : 4));
    int method = version >= 1 ? int(r.take(2) & 15) : 0;
    r.take(2);
    uint64_t base = r.take(baseSize);
    uint64_t extents = r.take(2);
    // Extents of no bytes at all are all the same: one stands for them.
    if (offsetSize + lengthSize + indexSize == 0) extents = std::min<uint64_t>(extents, 1);
    ItemData d;
    for (uint64_t e = 0; e < extents && r.ok; ++e) {
      r.take(indexSize);
      uint64_t offset = r.take(offsetSize), length = r.take(lengthSize);
      uint64_t start = base + offset;
      itemAppend(f, method, start < base ? UINT64_MAX : start, length, &d);
    }
    if (r.ok && !heifEntryOk(items, count, id, d, limits, cost)) return false;
  }
  // The library reads a location box this walk can't (a field size it
  // doesn't know counts as none there): a grid or overlay in such a file
  // would go unchecked, so the file is refused.
  if (!r.ok && std::any_of(items, items + count,
                           [](const ListedItem& it) { return itemIsDerived(it.type); }))
    return heifFail("the data of a grid or overlay picture can't be located");
  return true;
}

bool heifItemsCheck(const uint8_t* file, size_t size, const ReadLimits& limits,
                    const HeifCost& cost) {
  HeifItems f{file, size};
  const uint8_t* meta;
  size_t metaLen;
  if (!heifFindBox(file, size, fourcc("meta"), &meta, &metaLen) || metaLen < 4) return true;
  meta += 4;  // version and flags
  metaLen -= 4;
  if (!heifFindBox(meta, metaLen, fourcc("iinf"), &f.iinf, &f.iinfLen) ||
      !heifFindBox(meta, metaLen, fourcc("iloc"), &f.iloc, &f.ilocLen))
    return true;
  heifFindBox(meta, metaLen, fourcc("idat"), &f.idat, &f.idatLen);
  std::unique_ptr<ListedItem[]> items(new (std::nothrow) ListedItem[f.iinfLen / 8 + 1]);
  if (!items) return heifFail("out of memory");
  size_t count = heifListItems(f, items.get());
  return heifLocatedOk(f, items.get(), count, limits, cost);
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
  // The library allocates pictures only when decoding: their sizes are
  // checked here, once it has read the boxes.
  HeifCost cost = heifCost(handle.get(), file.size);
  if (!heifSizeOk(handle.get(), limits, cost) ||
      !heifItemsCheck(file.bytes.get(), file.size, limits, cost))
    return false;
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
