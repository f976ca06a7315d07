// Fuzz target: the PNG reader on arbitrary bytes.
#include <cstdio>

#include "files/png_read.h"
#include "fuzz/fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's messages are expected; keep the fuzzer's output readable.
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readFromBytes(
      [](std::FILE* f, const ReadLimits& l, const RowSink& sink) { return pngReadRows(f, l, sink); },
      data, size, "rb");
  return 0;
}
