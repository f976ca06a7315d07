#ifndef VORLIX_FILES_XPM_READ_H
#define VORLIX_FILES_XPM_READ_H
#include <cstdio>

#include "files/read_limits.h"
#include "image/image.h"
#include "image/message_log.h"

// One colour of an XPM colour table: the key (up to 7 characters, zero
// padded) and its colour.
struct cmap {
  char cx[8];
  Pixel px;
};

// Key order: the keys compared as zero-terminated byte strings.
int cmapcmp(const void* a, const void* b);

// Reads an XPM picture from `f` (text, at the start of the file) and hands it
// to `sink` row by row, holding one line of text and one row of pixels. False
// on failure: after "Error reading XPM file\n" to `log` where the
// file is cut short or malformed (a line over 65535 characters, more than 1 MiB
// of text without picture data), after the limit's own line for a picture over
// `limits`, silently for a file without any quotation mark and when memory runs
// out or the sink refuses.
[[nodiscard]] bool xpmReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink,
                               MessageLog* log = nullptr);

// xpmReadRows into a new image owned by the caller; null on failure. The
// second form takes the default limits.
ImageRef imageFromXPM(std::FILE* f, const ReadLimits& limits, MessageLog* log = nullptr);
ImageRef imageFromXPM(std::FILE* f, MessageLog* log = nullptr);

#endif  // VORLIX_FILES_XPM_READ_H
