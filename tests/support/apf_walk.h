#ifndef VORLIX_TESTS_SUPPORT_APF_WALK_H
#define VORLIX_TESTS_SUPPORT_APF_WALK_H
// A reader of packed super hi-res picture files, written from the file layout
// alone, independent of the writer.
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

inline bool operator==(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(Pixel a, Pixel b) { return !(a == b); }

struct ApfFile {
  uint16_t mainTables[16][16];  // MAIN's colour words
  uint8_t mode[200];            // scan-line control bytes
  uint16_t packedLen[200];      // from the directory
  std::vector<uint8_t> lines;   // the 200 unpacked lines, 160 bytes each
  uint16_t multipal[200][16];   // the line palettes' colour words
};

// Walks `file`, checking every length, count, name and reserved field and
// unpacking every line to exactly 160 bytes. False with a reason in *err.
bool apfWalk(const std::vector<uint8_t>& file, ApfFile* apf, std::string* err);
// The colour a word 0x0RGB shows, each level times 17.
Pixel apfColour(uint16_t word);
// The 320x200 picture as shown with the MULTIPAL palettes, row-major.
std::vector<Pixel> apfRender(const ApfFile& apf);

#endif  // VORLIX_TESTS_SUPPORT_APF_WALK_H
