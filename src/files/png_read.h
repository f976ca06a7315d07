#ifndef VORLIX_FILES_PNG_READ_H
#define VORLIX_FILES_PNG_READ_H
#include <cstdio>

#include "files/picture_meta.h"
#include "files/read_limits.h"
#include "image/image.h"
#include "image/message_log.h"

// Reads a PNG picture from `fp` (binary, at the start of the file) and hands
// it to `sink` as 8-bit RGB rows, top to bottom. Every PNG kind is converted;
// alpha is dropped, never blended. A picture without interlacing is decoded
// row by row; an interlaced one is gathered pass by pass, its memory growing
// with the data decoded. On failure prints its "[read_png_file] ..." message
// (no line end) to `log`, libpng's own on standard error, and
// returns false; a sink that refuses gives false with no message of its own.
// Refused from the header: sides above IMAGE_MAX_SIDE, pictures over
// `limits`. Only IHDR, PLTE, tRNS, IDAT and, when `meta` is given, the colour
// chunks (iCCP, sRGB, gAMA, cHRM, which it receives) are read.
[[nodiscard]] bool pngReadRows(std::FILE* fp, const ReadLimits& limits, const RowSink& sink,
                               MessageLog* log = nullptr, PictureMeta* meta = nullptr);

// pngReadRows into a new image owned by the caller; null on failure. The
// second form takes the default limits.
ImageRef imageFromPNG(std::FILE* fp, const ReadLimits& limits, MessageLog* log = nullptr);
ImageRef imageFromPNG(std::FILE* fp, MessageLog* log = nullptr);

#endif  // VORLIX_FILES_PNG_READ_H
