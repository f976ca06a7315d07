// Fuzz target: telling a file's format and the decoders of unpacked screens
// (HGR, DHGR, $08 with its mode byte, $C1/$0000, $C1/$0002, lo-res, the
// two-file double hi-res form, double lo-res). The first byte picks the file's name; the
// format comes from the name, size and content as the viewer finds it; bit 7
// of the first byte renders hi-res on every display, not only the colour one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > VIEW_MAX_FILE_BYTES) return 0;
  static const char* names[] = {"p",        "p.hgr", "p.dhgr", "p#080000", "p#c10000", "p#c10002",
                                "p#060400", "p.pnt", "p.BIN",  "p.pic",    "p#062000", "p.A2FC"};
  const char* name = names[(data[0] & 0x7F) % 12];
  const uint8_t* bytes = data + 1;
  size_t len = size - 1;
  std::string why;
  ViewFormat f = viewFormatOf(name, bytes, len, &why);
  if (f == VIEW_UNKNOWN && why.empty()) std::abort();
  if (f != VIEW_UNKNOWN) viewChecked(f, bytes, len, data[0] & 0x80);
  // Double lo-res, whatever the name: it refuses any size but its own.
  viewChecked(VIEW_DLORES, bytes, len, false);
  // The two-file form: the bytes split into the two banks.
  ViewScreen s;
  if (viewDecodeTwoFiles(bytes, len / 2, bytes + len / 2, len - len / 2, &s, &why)) checkScreen(s);
  return 0;
}
