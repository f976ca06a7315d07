#ifndef VORLIX_FILES_PICTURE_META_H
#define VORLIX_FILES_PICTURE_META_H
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct MetaFreer {
  void operator()(void* p) const { std::free(p); }
};

// What a reader learns about a picture besides its pixels: how to turn it
// upright and what its colours mean. Readers fill it before their sink's
// start; the defaults mean "as stored, sRGB".
struct PictureMeta {
  int orientation = 1;                      // EXIF orientation 1-8; 1 is upright as stored
  // Bytes the reader holds until its last row is handed on (a multi-scan
  // JPEG's coefficients): a turned picture's copy is counted with them.
  uint64_t heldBytes = 0;
  std::unique_ptr<uint8_t, MetaFreer> icc;  // an embedded ICC profile, or null
  size_t iccSize = 0;
  // PNG's own colour chunks (or a HEIF nclx description's primaries), used
  // when there is no profile: gAMA (file gamma x 100000; 0 when absent: the
  // sRGB curve) and cHRM (white x, y, then red, green, blue x, y).
  bool srgb = false;
  uint32_t gamma = 0;
  bool hasChrm = false;
  double chrm[8] = {};
};

// Keeps a copy of `size` bytes at `data` as meta's profile; false (and no
// profile) when memory runs out or size is 0.
bool metaSetIcc(PictureMeta* meta, const void* data, size_t size);

// The orientation in an EXIF block (a TIFF structure, with or without the
// "Exif\0\0" prefix of a JPEG APP1 segment): tag 0x0112 of IFD0, 1-8; 1 when
// absent or unreadable. Reads only inside the `size` bytes given.
int exifOrientation(const uint8_t* data, size_t size);

#endif  // VORLIX_FILES_PICTURE_META_H
