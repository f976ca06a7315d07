#ifndef VORLIX_FILES_GIF_READ_H
#define VORLIX_FILES_GIF_READ_H
#include <cstdio>

#include "files/read_limits.h"
#include "image/image.h"

// Reads the first frame of a GIF picture from `f` (binary, at the start) and
// hands it to `sink` as RGB rows, top to bottom: the logical screen, with the
// frame at its place and the background colour around it. Transparency is
// ignored (the stored colour is kept). A frame without interlacing goes to
// the sink row by row; an interlaced one is gathered as one byte per pixel.
// On failure prints "GIF: <reason>" and a line end on standard error and
// returns false; a sink that refuses gives false without a message. Refused
// from the header: pictures over `limits`.
[[nodiscard]] bool gifReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink);

// gifReadRows into a new image owned by the caller; null on failure.
ImageRef imageFromGIF(std::FILE* f, const ReadLimits& limits = ReadLimits());

#endif  // VORLIX_FILES_GIF_READ_H
