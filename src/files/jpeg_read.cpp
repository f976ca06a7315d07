#include "files/jpeg_read.h"

ImageRef imageFromJPG(std::FILE*) { return nullptr; }
