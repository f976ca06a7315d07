// Fuzz target: packing any bytes and expanding the stream gives them back,
// and the stream is never longer than len + ceil(len / 64).
#include <cstdlib>
#include <cstring>

#include "hires/packbytes.h"
#include "support/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1u << 20) return 0;
  obuf ob;
  if (!packBytes(data, uint32_t(size), &ob)) return 0;
  uint8_t* block = ob.p;
  uint32_t len = ob.len;
  if (len > size + (size + 63) / 64) std::abort();
  bool ok = false;
  std::vector<uint8_t> back = unpackBytes(block, len, &ok);
  if (!ok || back.size() != size || std::memcmp(back.data(), data, size) != 0) std::abort();
  std::free(block);
  return 0;
}
