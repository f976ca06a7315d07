#ifndef VORLIX_SHR_APF_WRITE_H
#define VORLIX_SHR_APF_WRITE_H
#include <cstdint>
#include <cstdio>

#include "hires/packbytes.h"
#include "image/image.h"

// The kind of super hi-res file.
enum fileType { FTC00002 = 0, FTC10001 = 1, FTC10002 = 2 };

// Writes the colour word 0x0RGB of `p` as two bytes at `out`, low byte first:
// green's high nibble over blue's low nibble, then red's low nibble.
void colorWord(Pixel p, uint8_t* out);

// Writes a complete packed picture (MAIN then MULTIPAL block) to `f`. Reads
// its inputs only; the packed lines stay the caller's. MAIN's unused colour
// table 15 holds the 16-step grey ramp. Write errors show in the stream's
// error flag.
void write_apf(std::FILE* f, const Pixel greyPals[15][16], const Pixel bpal[200][16],
               const uint8_t palnum[200], const obuf packline[200]);

#endif  // VORLIX_SHR_APF_WRITE_H
