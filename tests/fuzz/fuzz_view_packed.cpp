// Fuzz target: the decoders of PackBytes-compressed pictures on any bytes.
// The first byte picks the decoder: 0 $08/$4000, 1 $08/$4001, 2 $C0/$0001,
// 3 the packed 3200-colour form, 4 Paintworks ($C0/$0000), and on every input
// the packed lo-res and double lo-res pages ($08/$4002, $08/$4003); streams that end
// inside a unit or claim more than the screen are refused. Bit 7 of the
// first byte renders hi-res on every display, not only the colour one.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > VIEW_MAX_FILE_BYTES) return 0;
  static const ViewFormat formats[] = {VIEW_HGR_PACKED, VIEW_DHGR_PACKED, VIEW_SHR_PACKED,
                                       VIEW_SHR3201, VIEW_PAINTWORKS};
  viewChecked(formats[(data[0] & 0x7F) % 5], data + 1, size - 1, data[0] & 0x80);
  // The packed lo-res pages, on every input: their decoders are cheap.
  viewChecked(VIEW_LORES_PACKED, data + 1, size - 1, false);
  viewChecked(VIEW_DLORES_PACKED, data + 1, size - 1, false);
  return 0;
}
