#ifndef VORLIX_FILES_XPM_WRITE_H
#define VORLIX_FILES_XPM_WRITE_H
#include "image/image.h"

// Ordering of two Pixels given by address: by r, then g, then b.
int comparePixel(const void* a, const void* b);

// The code of colour index `idx`: `ps` base-`xd` digits over alphabet `xc`,
// least significant first. The string lives until the next call.
const char* xpmPixel(const char* xc, int xd, int ps, int idx);

// Writes `im` as XPM text named `fname`, each pixel `exp` times across and each
// row twice. The file is complete or absent. Returns 0, or -1 on failure;
// prints nothing. Not re-entrant.
int hgrToXPM(const char* fname, ImageRef im, int exp);

#endif  // VORLIX_FILES_XPM_WRITE_H
