#include "files/xpm_read.h"

int cmapcmp(const void*, const void*) { return 0; }
ImageRef imageFromXPM(std::FILE*) { return nullptr; }
