#ifndef VORLIX_FILES_JPEG_READ_H
#define VORLIX_FILES_JPEG_READ_H
#include <cstdio>

#include "image/image.h"

// Reads a JPEG picture from `f` (binary, at the start of the file) into a new
// RGB image owned by the caller; greyscale gives r = g = b, CMYK and YCCK are
// converted to RGB. A fatal libjpeg error prints the library's message and a
// line end on standard error and returns null, as does running out of memory
// or a side above IMAGE_MAX_SIDE.
ImageRef imageFromJPG(std::FILE* f);

#endif  // VORLIX_FILES_JPEG_READ_H
