#ifndef VORLIX_FILES_WEBP_READ_H
#define VORLIX_FILES_WEBP_READ_H
#include <cstdio>

#include "files/picture_meta.h"
#include "files/read_limits.h"
#include "image/image.h"

// Reads a WebP picture (lossy or lossless; of an animation, the first frame)
// from `f` (binary, at the start) through libwebp and hands it to `sink` as
// RGB rows, top to bottom. libwebp decodes whole pictures: the file is read
// into memory and decoded into one RGB buffer, both within the buffer budget,
// and pictures over `limits` are refused from the header. Alpha is ignored
// (the stored colour is kept). On failure prints "WebP: <reason>" and a line
// end on standard error and returns false. When `meta` is given it receives
// the ICC profile and the EXIF orientation.
[[nodiscard]] bool webpReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink,
                                PictureMeta* meta = nullptr);

// webpReadRows into a new image owned by the caller; null on failure.
ImageRef imageFromWEBP(std::FILE* f, const ReadLimits& limits = ReadLimits());

#endif  // VORLIX_FILES_WEBP_READ_H
