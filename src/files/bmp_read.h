#ifndef VORLIX_FILES_BMP_READ_H
#define VORLIX_FILES_BMP_READ_H
#include <cstdio>

#include "files/read_limits.h"
#include "image/image.h"

// Reads a BMP picture from `f` (binary, at the start) and hands it to `sink`
// as RGB rows, top to bottom: 1, 4 and 8 bits with a colour table, 16, 24
// and 32 bits (with or without bit-field masks), and RLE8/RLE4. Alpha is
// ignored (the stored colour is kept). A top-down file goes to the sink row
// by row; a bottom-up one (the usual kind) is gathered as stored, growing
// with the rows read, within the buffer budget. On failure prints
// "BMP: <reason>" and a line end on standard error and returns false; a sink
// that refuses gives false without a message. Reads only forward, never
// seeking.
[[nodiscard]] bool bmpReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink);

// bmpReadRows into a new image owned by the caller; null on failure.
ImageRef imageFromBMP(std::FILE* f, const ReadLimits& limits = ReadLimits());

#endif  // VORLIX_FILES_BMP_READ_H
