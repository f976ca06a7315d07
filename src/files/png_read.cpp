#include "files/png_read.h"

ImageRef imageFromPNG(std::FILE*) { return nullptr; }
