#ifndef VORLIX_FILES_BMP_WRITE_H
#define VORLIX_FILES_BMP_WRITE_H
#include <cstdint>
#include <vector>

#include "image/image.h"

// Writes the DHGR-dithered `im` (even width) as a 4-bit BMP named `fname`
// whose colour table holds `dhgrColours` (16 colours by DHGR colour code;
// entry i of the table is the code with i's 4 bits reversed). Each pixel takes
// the first entry equal to it. The file is complete or absent; returns false
// on failure, with the system's errno in *error when given (0 when the cause
// was not the system's). Prints nothing.
[[nodiscard]] bool write_bmp16(const char* fname, ImageRef im, const Pixel* dhgrColours,
                               int* error = nullptr);

// The bytes write_bmp16 writes for `im`, which is a screen's rendering
// (at most 560x192). Prints nothing.
void bmp16Bytes(ImageRef im, const Pixel* dhgrColours, std::vector<uint8_t>* out);

#endif  // VORLIX_FILES_BMP_WRITE_H
