#include "files/png_write.h"

bool write_png(const char*, ImageRef, int) { return false; }
