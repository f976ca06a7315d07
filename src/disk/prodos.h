#ifndef VORLIX_DISK_PRODOS_H
#define VORLIX_DISK_PRODOS_H
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ProDOS volumes in memory: a volume is an array of 512-byte blocks. Block 0
// and 1 are the boot blocks, blocks 2-5 the volume directory (13 entries of
// $27 bytes a block, the first entry of block 2 being the volume header, so
// 51 files), then the volume bitmap (one bit a block, set when free, block 0
// in bit 7 of the first byte). Files are seedlings (one data block), saplings
// (an index block of up to 256 data blocks, low bytes of the block numbers in
// its first half, high bytes in its second) or trees (a master index of index
// blocks). Subdirectories are chains of directory blocks like the volume
// directory, with a header that points back at their entry.

constexpr size_t PRODOS_BLOCK_BYTES = 512;
constexpr uint32_t PRODOS_MAX_BLOCKS = 65535;
constexpr uint32_t PRODOS_MAX_EOF = 0xFFFFFF;
constexpr int PRODOS_VOLUME_FILES = 51;
constexpr uint8_t PRODOS_SEEDLING = 1;
constexpr uint8_t PRODOS_SAPLING = 2;
constexpr uint8_t PRODOS_TREE = 3;
constexpr uint8_t PRODOS_DIRECTORY = 0xD;
constexpr uint8_t PRODOS_ACCESS = 0xC3;  // destroy, rename, write, read
// The subdirectory that holds the files the volume directory has no room for.
constexpr const char* PRODOS_OVERFLOW_DIR = "PICTURES";

// A date and time as ProDOS keeps it: year in full (1940-2039), month 1-12,
// day 1-31, hour 0-23, minute 0-59. All zero means "no date".
struct ProdosTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// One directory of a checked volume.
struct ProdosDir {
  std::string name;  // the volume name for the volume directory
  int parent = -1;   // index of the parent in ProdosVolume::dirs; -1 for the volume directory
  int entry = -1;    // index in ProdosVolume::entries of its entry; -1 for the volume directory
  uint16_t keyBlock = 0;
  std::vector<uint16_t> blocks;  // the directory's blocks in chain order
};

// One active entry of a checked volume: a file or a subdirectory.
struct ProdosEntry {
  std::string name;
  int dir = 0;          // index in ProdosVolume::dirs of the directory holding it
  uint8_t storage = 0;  // PRODOS_SEEDLING, _SAPLING, _TREE or _DIRECTORY
  uint8_t fileType = 0;
  uint16_t auxType = 0;
  uint8_t access = 0;
  uint16_t keyBlock = 0;
  uint16_t blocksUsed = 0;
  uint32_t eof = 0;
  ProdosTime created, modified;
  uint16_t entryBlock = 0;  // the directory block holding the entry
  int entrySlot = 0;        // its place there: 0 is the entry at byte 4
};

// What prodosCheck found on a volume.
struct ProdosVolume {
  std::string name;
  uint16_t totalBlocks = 0;
  uint16_t bitmapBlock = 0;
  ProdosTime created;
  std::vector<ProdosDir> dirs;       // the volume directory first
  std::vector<ProdosEntry> entries;  // every file and subdirectory, directory by directory
  std::vector<uint8_t> inUse;        // per block: 1 when boot, directory, bitmap or file block
};

// A file to put on a volume. `name` must already follow the ProDOS rules.
struct ProdosFileIn {
  std::string name;
  uint8_t fileType = 0;
  uint16_t auxType = 0;
  const uint8_t* data = nullptr;
  uint32_t len = 0;
};

// Checks `blocks` 512-byte blocks at `image` as a ProDOS volume: the volume
// directory and every subdirectory (chains, headers, entry sizes, counts),
// every file's key, index and data blocks (in range, used once, blocks used
// and EOF as stored) and the bitmap, which must mark exactly the blocks in
// use. Fills `vol` and returns true; false with the reason in `why` (e.g.
// "block 9 is in use but marked free"). Prints nothing.
[[nodiscard]] bool prodosCheck(const uint8_t* image, size_t blocks, ProdosVolume* vol,
                               std::string* why);
// The bytes of a file entry of a checked volume, EOF long; holes read as
// zeros. False when the entry is a directory.
[[nodiscard]] bool prodosFileData(const uint8_t* image, size_t blocks, const ProdosEntry& e,
                                  std::vector<uint8_t>* out);
// The path of an entry from the volume directory ("PICTURES/PHOTO").
std::string prodosPath(const ProdosVolume& vol, const ProdosEntry& e);
// Whether `name` is a ProDOS name: 1-15 characters, a capital letter first,
// then capitals, digits and periods.
bool prodosNameValid(const std::string& name);

// The blocks a file of `len` bytes takes: data blocks and index blocks.
uint32_t prodosFileBlocks(uint32_t len);
// Lays out an empty volume named `name` (a valid ProDOS name) over `blocks`
// blocks (7 to 65535) at `image`, created at `now`: no boot code, the volume
// directory in blocks 2-5, the bitmap from block 6.
void prodosFormat(uint8_t* image, uint32_t blocks, const std::string& name, const ProdosTime& now);
// Adds `files` in order to the volume at `image`, which `vol` describes
// (prodosCheck of the same bytes). A file replaces the file of the same name
// in the volume directory or in PRODOS_OVERFLOW_DIR; a new file takes a free
// entry of the volume directory but the last, which is kept for
// PRODOS_OVERFLOW_DIR (unless a file has that name): once only that one is
// left, new files go into that directory, made there and grown block by block.
// Files get access $C3 and `now` as creation and modification time. False
// with the reason in `why` when they do not fit, a name is a directory's or a
// file to replace is locked (its access lacks destroy);
// the image is then partly changed, so work on a copy. Prints nothing.
[[nodiscard]] bool prodosAddFiles(uint8_t* image, const ProdosVolume& vol,
                                  const std::vector<ProdosFileIn>& files, const ProdosTime& now,
                                  std::string* why);

#endif  // VORLIX_DISK_PRODOS_H
