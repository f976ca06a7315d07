// Fuzz target: the ProDOS volume checker on arbitrary image bytes, as -disk
// reads an existing image. A volume it accepts must have readable files, and
// adding a file to it must give a volume the checker accepts again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disk/disk_image.h"
#include "disk/prodos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool twoImg = size >= 4 && std::memcmp(data, "2IMG", 4) == 0;
  // A .po image is whole blocks; cut the rest so that most inputs get checked.
  size_t len = twoImg ? size : size - size % PRODOS_BLOCK_BYTES;
  std::vector<uint8_t> bytes(data, data + len);
  size_t offset = 0, blocks = 0;
  std::string why;
  if (!diskImageBlocks(bytes, twoImg ? DISK_2MG : DISK_PO, &offset, &blocks, &why)) return 0;
  uint8_t* volume = bytes.data() + offset;
  ProdosVolume vol;
  if (!prodosCheck(volume, blocks, &vol, &why)) return 0;
  std::vector<uint8_t> file;
  for (const ProdosEntry& e : vol.entries)
    if (prodosFileData(volume, blocks, e, &file) && file.size() != e.eof) std::abort();
  std::vector<uint8_t> picture(1500, 0x55);
  std::vector<ProdosFileIn> add{ProdosFileIn{"PICTURE", 0x06, 0x2000, picture.data(), 1500}};
  ProdosTime now;
  now.year = 2026;
  now.month = now.day = 1;
  if (!prodosAddFiles(volume, vol, add, now, &why)) return 0;
  ProdosVolume after;
  if (!prodosCheck(volume, blocks, &after, &why)) std::abort();
  return 0;
}
