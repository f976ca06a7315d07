// Fuzz target: the palette-file reader on arbitrary bytes. A file it accepts
// holds exactly 16 colours.
#include <cstdio>
#include <cstdlib>

#include "files/palette_read.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's messages are expected; keep the fuzzer's output readable.
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  Pixel lores[PALETTE_FILE_COLOURS + 1];
  const Pixel guard{1, 2, 3};
  lores[PALETTE_FILE_COLOURS] = guard;
  if (paletteFromStream(f, "fuzz", lores)) {
    Pixel after = lores[PALETTE_FILE_COLOURS];
    if (after.r != guard.r || after.g != guard.g || after.b != guard.b) std::abort();
  }
  std::fclose(f);
  return 0;
}
