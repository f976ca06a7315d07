#ifndef VORLIX_FILES_JPEG_READ_H
#define VORLIX_FILES_JPEG_READ_H
#include <cstdio>

#include "image/image.h"

// Reads a JPEG picture from `f` (binary, at the start of the file) into a new
// RGB image owned by the caller; greyscale gives r = g = b, CMYK and YCCK are
// converted to RGB. A fatal libjpeg error prints the library's message and a
// line end on standard error and returns null, as does running out of memory.
// Refused the same way: pictures the image model cannot hold, files of more
// than 100 scans, and Huffman-coded files with more than 64 8 x 8 blocks per
// byte of file (no complete file comes near that).
ImageRef imageFromJPG(std::FILE* f);

#endif  // VORLIX_FILES_JPEG_READ_H
