#ifndef VORLIX_TESTS_FUZZ_FUZZ_READER_H
#define VORLIX_TESTS_FUZZ_FUZZ_READER_H
#include <cstdint>
#include <cstdio>

#include "image/image.h"

// Hands the fuzz bytes to a reader as an open stream, the way the driver
// hands it a file, and releases whatever comes back.
template <typename Reader>
void readFromBytes(Reader reader, const uint8_t* data, size_t size, const char* mode) {
  if (size == 0) return;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, mode);
  if (!f) return;
  imageFree(reader(f));
  std::fclose(f);
}

#endif  // VORLIX_TESTS_FUZZ_FUZZ_READER_H
