#ifndef VORLIX_FILES_PNG_WRITE_H
#define VORLIX_FILES_PNG_WRITE_H
#include <cstdint>
#include <memory>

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

// A preview encoded while its picture is still being made, row by row, so
// that the encoding can run beside that work. It is encoded into memory as
// write_png encodes a picture of more than 16 colours (8-bit RGB); whether
// the picture has more than 16 shows only at the end, and a stream whose
// picture has not must not be used (write_png writes that picture). Prints
// nothing while encoding.
struct PngRowStream;
struct PngRowStreamFree {
  void operator()(PngRowStream* s) const;
};
using PngRowStreamPtr = std::unique_ptr<PngRowStream, PngRowStreamFree>;
// A stream for a w x h picture, each pixel repeated `exp` times across and
// each row twice; null when memory runs out or the size is not a PNG's.
PngRowStreamPtr pngRowStreamStart(uint32_t w, uint32_t h, int exp);
// Encodes the next row (w pixels), top to bottom.
void pngRowStreamAdd(PngRowStream* s, const Pixel* row);
// Ends the stream after the last row. True when it holds the whole file that
// write_png would write for the picture: every row encoded without error and
// more than 16 colours seen.
[[nodiscard]] bool pngRowStreamFinish(PngRowStream* s);
// Writes a finished stream as the file `fname`, complete or absent, with
// write_png's messages and errno.
[[nodiscard]] bool pngRowStreamWrite(PngRowStream* s, const char* fname,
                                     MessageLog* log = nullptr, int* error = nullptr);

#endif  // VORLIX_FILES_PNG_WRITE_H
