// Fuzz target: the Apple Preferred Format decoder ($C0/$0002) on any bytes:
// block lengths, table and line counts and packed lines that lie are
// refused with a reason; anything it accepts renders.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > VIEW_MAX_FILE_BYTES) return 0;
  viewChecked(VIEW_APF, data, size);
  return 0;
}
