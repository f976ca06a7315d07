#ifndef VORLIX_FILES_PNG_READ_H
#define VORLIX_FILES_PNG_READ_H
#include <cstdio>

#include "image/image.h"
#include "image/message_log.h"

// Reads a PNG picture from `fp` (binary, at the start of the file) into a new
// 8-bit RGB image owned by the caller. Every PNG kind is converted to RGB;
// alpha is dropped, never blended. On failure prints its "[read_png_file] ..."
// message (no line end) to `log`, libpng's own on standard error,
// and returns null. Pictures with a side above IMAGE_MAX_SIDE or beyond the
// image model are refused, and so are interlaced ones whose raw data exceeds
// 1100 times the file's size. Only IHDR, PLTE, tRNS and IDAT are read.
ImageRef imageFromPNG(std::FILE* fp, MessageLog* log = nullptr);

#endif  // VORLIX_FILES_PNG_READ_H
