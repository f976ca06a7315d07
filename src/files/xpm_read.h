#ifndef VORLIX_FILES_XPM_READ_H
#define VORLIX_FILES_XPM_READ_H
#include <cstdio>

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

// Reads an XPM picture from `f` (text, at the start of the file) into a new
// image owned by the caller. Null on failure, after "Error reading XPM file\n"
// to `log` where the file is cut short or malformed. Not re-entrant
// (shares a static line buffer).
ImageRef imageFromXPM(std::FILE* f, MessageLog* log = nullptr);

#endif  // VORLIX_FILES_XPM_READ_H
