// Fuzz target: the HEIF reader on arbitrary bytes.
#include <cstdio>

#include "files/heif_read.h"
#include "fuzz/fuzz_reader.h"

// The reader's messages go to standard error; tools/fuzz.sh runs the targets
// with -close_fd_mask=2, which keeps libFuzzer's own reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readFromBytes(
      [](std::FILE* f, const ReadLimits& l, const RowSink& sink) {
        PictureMeta meta;
        return heifReadRows(f, l, sink, &meta);
      },
      data, size, "rb");
  return 0;
}
