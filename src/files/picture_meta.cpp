#include "files/picture_meta.h"

#include <cstring>

bool metaSetIcc(PictureMeta* meta, const void* data, size_t size) {
  meta->icc.reset();
  meta->iccSize = 0;
  if (size == 0) return false;
  void* copy = std::malloc(size);
  if (!copy) return false;
  std::memcpy(copy, data, size);
  meta->icc.reset(static_cast<uint8_t*>(copy));
  meta->iccSize = size;
  return true;
}

namespace {
uint32_t exifGet(const uint8_t* p, int bytes, bool little) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(p[little ? i : bytes - 1 - i]) << (8 * i);
  return v;
}
}  // namespace

int exifOrientation(const uint8_t* data, size_t size) {
  if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
    data += 6;
    size -= 6;
  }
  if (size < 8) return 1;
  bool little = data[0] == 'I' && data[1] == 'I';
  if (!little && !(data[0] == 'M' && data[1] == 'M')) return 1;
  if (exifGet(data + 2, 2, little) != 42) return 1;
  uint32_t ifd = exifGet(data + 4, 4, little);
  if (ifd > size - 2) return 1;
  uint32_t count = exifGet(data + ifd, 2, little);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = uint64_t(ifd) + 2 + uint64_t(i) * 12;
    if (at + 12 > size) return 1;
    const uint8_t* e = data + at;
    if (exifGet(e, 2, little) != 0x0112) continue;
    // SHORT, one value, held in the entry itself.
    if (exifGet(e + 2, 2, little) != 3 || exifGet(e + 4, 4, little) != 1) return 1;
    uint32_t v = exifGet(e + 8, 2, little);
    return v >= 1 && v <= 8 ? int(v) : 1;
  }
  return 1;
}
