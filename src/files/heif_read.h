#ifndef VORLIX_FILES_HEIF_READ_H
#define VORLIX_FILES_HEIF_READ_H
#include <cstdio>

#include "files/picture_meta.h"
#include "files/read_limits.h"
#include "image/image.h"

// Reads the primary picture of a HEIF file (HEIC or AVIF) from `f` (binary,
// at the start) through libheif and hands it to `sink` as RGB rows, top to
// bottom, already turned upright by the file's rotation and mirroring.
// libheif decodes whole pictures: the file is read into memory and decoded,
// the file and what decoding holds (6 bytes a pixel, 12 above 8 bits a
// sample) within the buffer budget; a picture over `limits`, or a file
// listing a grid or overlay item that is, is refused before decoding. Alpha is ignored. On failure prints
// "HEIF: <reason>" and a line end on standard error and returns false. When
// `meta` is given it receives the ICC profile, or the primaries of an nclx
// description with an SDR transfer curve.
[[nodiscard]] bool heifReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink,
                                PictureMeta* meta = nullptr);

// heifReadRows into a new image owned by the caller; null on failure.
ImageRef imageFromHEIF(std::FILE* f, const ReadLimits& limits = ReadLimits());

#endif  // VORLIX_FILES_HEIF_READ_H
