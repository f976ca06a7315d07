#ifndef VORLIX_FILES_JPEG_READ_H
#define VORLIX_FILES_JPEG_READ_H
#include <cstdio>

#include "files/picture_meta.h"
#include "files/read_limits.h"
#include "image/image.h"

// Reads a JPEG picture from `f` (binary, at the start of the file) and hands
// it to `sink` as RGB rows, top to bottom; greyscale gives r = g = b, CMYK and
// YCCK are converted to RGB. A fatal libjpeg error prints the library's
// message and a line end on standard error and returns false; a sink that
// refuses gives false with no message of its own. Refused the same way:
// pictures over `limits` (from the header), multi-scan files whose
// coefficient buffer would pass the budget, files of more than 100 scans, and
// Huffman-coded files whose data runs out with more than 64 8 x 8 blocks per
// byte read (bytes are counted as they come, so pipes are judged like files).
// When `meta` is given it receives the EXIF orientation (APP1) and the ICC
// profile (APP2).
[[nodiscard]] bool jpegReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink,
                                PictureMeta* meta = nullptr);

// jpegReadRows into a new image owned by the caller; null on failure. (The
// JPEG reader's messages all go to standard error, as libjpeg's do.)
ImageRef imageFromJPG(std::FILE* f, const ReadLimits& limits = ReadLimits());

#endif  // VORLIX_FILES_JPEG_READ_H
