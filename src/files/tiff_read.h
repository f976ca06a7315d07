#ifndef VORLIX_FILES_TIFF_READ_H
#define VORLIX_FILES_TIFF_READ_H
#include <cstdio>

#include "files/picture_meta.h"
#include "files/read_limits.h"
#include "image/image.h"

// Reads the first picture of a TIFF file from `f` (binary, at the start)
// through libtiff and hands it to `sink` as RGB rows, top to bottom. Strips
// of 1 to 16-bit grey, palette and RGB pictures, with or without alpha, in
// any compression libtiff has, go to the sink row by row (alpha ignored: the
// stored colour is kept); other layouts (tiles, separate planes, YCbCr, CMYK,
// ...) come through libtiff's RGBA reader one band of strips or tiles at a
// time. A stream that cannot seek is first read into memory, within the
// buffer budget. On failure one line goes to standard error, "TIFF: " and
// the first reason met (libtiff's or the reader's), and the result is false;
// a sink that refuses gives false without a line. Damaged tiles are filled
// in and read on, with the first error said in one line. When `meta` is
// given it receives the Orientation tag and the ICC profile.
[[nodiscard]] bool tiffReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink,
                                PictureMeta* meta = nullptr);

// tiffReadRows into a new image owned by the caller; null on failure.
ImageRef imageFromTIFF(std::FILE* f, const ReadLimits& limits = ReadLimits());

#endif  // VORLIX_FILES_TIFF_READ_H
