#include "files/xpm_write.h"

int comparePixel(const void*, const void*) { return 0; }
const char* xpmPixel(const char*, int, int, int) { return ""; }
int hgrToXPM(const char*, ImageRef, int) { return -1; }
