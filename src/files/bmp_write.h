#ifndef VORLIX_FILES_BMP_WRITE_H
#define VORLIX_FILES_BMP_WRITE_H
#include "image/image.h"

// Writes the DHGR-dithered `im` (even width) as a 4-bit BMP named `fname`
// whose colour table holds `dhgrColours` (16 colours by DHGR colour code;
// entry i of the table is the code with i's 4 bits reversed). Each pixel takes
// the first entry equal to it. The file is complete or absent; returns false
// on failure, with the system's errno in *error when given (0 when the cause
// was not the system's). Prints nothing.
[[nodiscard]] bool write_bmp16(const char* fname, ImageRef im, const Pixel* dhgrColours,
                               int* error = nullptr);

#endif  // VORLIX_FILES_BMP_WRITE_H
