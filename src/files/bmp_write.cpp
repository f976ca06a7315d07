#include "files/bmp_write.h"

bool write_bmp16(const char*, ImageRef) { return false; }
