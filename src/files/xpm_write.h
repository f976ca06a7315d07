#ifndef VORLIX_FILES_XPM_WRITE_H
#define VORLIX_FILES_XPM_WRITE_H
#include <string>

#include "image/image.h"

// Ordering of two Pixels given by address: by r, then g, then b.
int comparePixel(const void* a, const void* b);

// Longest colour code written (more characters per pixel are cut to this).
constexpr int XPM_CODE_MAX = 9;
// The code of colour index `idx`: `ps` base-`xd` digits over alphabet `xc`,
// least significant first, written into `code` (XPM_CODE_MAX + 1 bytes), which
// is returned.
const char* xpmPixel(const char* xc, int xd, int ps, int idx, char* code);

// The C array name of an XPM file named `fname`: its last path component with
// the last '.' and every character outside [A-Za-z0-9_] as '_', and '_' in
// front when it would start with a digit (or be empty).
std::string xpmIdentifier(const char* fname);

// Writes `im` as XPM text named `fname`, each pixel `exp` times across and each
// row twice, its array named xpmIdentifier(fname). The file is complete or
// absent. Returns 0, or -1 on failure with the system's errno in *error when
// given (0 when the cause was not the system's); prints nothing. Not re-entrant.
int hgrToXPM(const char* fname, ImageRef im, int exp, int* error = nullptr);

#endif  // VORLIX_FILES_XPM_WRITE_H
