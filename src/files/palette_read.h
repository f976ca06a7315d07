#ifndef VORLIX_FILES_PALETTE_READ_H
#define VORLIX_FILES_PALETTE_READ_H
#include <cstdio>

#include "image/image.h"
#include "image/message_log.h"

constexpr int PALETTE_FILE_COLOURS = 16;

// Reads the 16 colours of a palette file from `f` into lores[0..15], in the
// order of the file (lo-res colour order). Two forms are taken: one RRGGBB or
// #RRGGBB (hexadecimal) per line, blank lines and lines starting with ';'
// skipped; or a GIMP palette ("GIMP Palette" on the first line, then 16
// "R G B [name]" lines in decimal; "Name:", "Columns:", '#' and blank lines
// skipped). On failure prints "Can't read palette file '<name>': line N:
// <reason>\n" to `log` and returns false; lores may be changed.
[[nodiscard]] bool paletteFromStream(std::FILE* f, const char* name, Pixel* lores,
                                     MessageLog* log = nullptr);

// Opens the file `fname` and reads it as paletteFromStream does. When it
// can't be opened, prints "Can't read palette file '<name>': <system's
// reason>\n" to `log` and returns false.
[[nodiscard]] bool paletteFromFile(const char* fname, Pixel* lores, MessageLog* log = nullptr);

#endif  // VORLIX_FILES_PALETTE_READ_H
