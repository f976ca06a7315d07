#ifndef VORLIX_FILES_PNG_WRITE_H
#define VORLIX_FILES_PNG_WRITE_H
#include "image/image.h"
#include "image/message_log.h"

// Writes `im` as a PNG named `fname`, each pixel repeated `exp` times across
// and each row twice: indexed (a palette of the colours used, 1, 2 or 4 bits
// per pixel) when the picture has at most 16 colours, else 8-bit RGB; either
// way it decodes to exactly the picture's colours. The file is complete or
// absent: on failure prints its "[write_png_file] ..." message (no line end)
// to `log`, leaves any earlier file of that name untouched and returns false,
// with the system's errno in *error when given (0 when the cause was not the
// system's).
[[nodiscard]] bool write_png(const char* fname, ImageRef im, int exp, MessageLog* log = nullptr,
                             int* error = nullptr);

#endif  // VORLIX_FILES_PNG_WRITE_H
