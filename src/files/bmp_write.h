#ifndef VORLIX_FILES_BMP_WRITE_H
#define VORLIX_FILES_BMP_WRITE_H
#include "image/image.h"

// Writes the DHGR-dithered `im` (even width) as a 4-bit BMP named `fname` with
// the fixed 16-colour palette. The file is complete or absent; returns false
// on failure. Prints nothing.
[[nodiscard]] bool write_bmp16(const char* fname, ImageRef im);

#endif  // VORLIX_FILES_BMP_WRITE_H
