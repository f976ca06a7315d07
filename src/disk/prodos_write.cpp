// The ProDOS volume writer: formats empty volumes and adds files to checked ones.
#include <cstdio>
#include <cstring>
#include <set>

#include "disk/prodos.h"

namespace {

constexpr int ENTRY_LEN = 0x27;
constexpr int ENTRIES_PER_BLOCK = 0x0D;
constexpr uint8_t DIR_FILE_TYPE = 0x0F;
constexpr uint16_t VOLUME_KEY = 2;
constexpr uint32_t VOLUME_DIR_BLOCKS = 4;
constexpr uint8_t ACCESS_DESTROY = 0x80;  // a file without it is locked: not replaced

void putLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putLE24(uint8_t* p, uint32_t v) {
  putLE16(p, v);
  p[2] = uint8_t(v >> 16);
}
uint16_t getLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Date word (year % 100 in bits 15-9, month, day), then minute and hour.
void putTime(uint8_t* p, const ProdosTime& t) {
  putLE16(p, uint32_t((t.year % 100) << 9 | t.month << 5 | t.day));
  p[2] = uint8_t(t.minute);
  p[3] = uint8_t(t.hour);
}

// The storage-type nibble and the name, as entries and headers begin.
void putName(uint8_t* p, uint8_t storage, const std::string& name) {
  p[0] = uint8_t(storage << 4 | name.size());
  std::memset(p + 1, 0, 15);
  std::memcpy(p + 1, name.data(), name.size());
}

// A volume being written: its bytes and which blocks are taken.
struct Writer {
  uint8_t* image;
  uint32_t total;
  uint16_t bitmapBlock;
  std::vector<uint8_t> used;
  ProdosTime now;
  uint32_t nextFree = 0;  // no free block below this one
};

uint8_t* blockAt(Writer& w, uint32_t b) { return w.image + size_t(b) * PRODOS_BLOCK_BYTES; }
uint8_t* entryAt(Writer& w, uint32_t block, int slot) {
  return blockAt(w, block) + 4 + slot * ENTRY_LEN;
}

// A zeroed free block, now taken; 0 when the volume is full.
uint32_t allocBlock(Writer& w) {
  for (uint32_t b = w.nextFree; b < w.total; ++b) {
    if (w.used[b]) continue;
    w.used[b] = 1;
    w.nextFree = b + 1;
    std::memset(blockAt(w, b), 0, PRODOS_BLOCK_BYTES);
    return b;
  }
  return 0;
}

void setPointer(uint8_t* index, int i, uint32_t b) {
  index[i] = uint8_t(b);
  index[256 + i] = uint8_t(b >> 8);
}
uint32_t pointerAt(const uint8_t* index, int i) { return index[i] | index[256 + i] << 8; }

void writeBitmap(Writer& w) {
  uint32_t bitmapBlocks = (w.total + 4095) / 4096;
  uint8_t* bits = blockAt(w, w.bitmapBlock);
  std::memset(bits, 0, bitmapBlocks * PRODOS_BLOCK_BYTES);
  for (uint32_t b = 0; b < w.total; ++b)
    if (!w.used[b]) bits[b / 8] |= uint8_t(0x80 >> (b % 8));
}

// Frees the blocks of the file whose entry is `e` (a checked volume's, or one we wrote).
void freeFile(Writer& w, const uint8_t* e) {
  uint8_t storage = e[0] >> 4;
  uint32_t key = getLE16(e + 0x11);
  if (storage == PRODOS_SAPLING || storage == PRODOS_TREE) {
    const uint8_t* top = blockAt(w, key);
    for (int i = 0; i < 256; ++i) {
      uint32_t b = pointerAt(top, i);
      if (!b) continue;
      if (storage == PRODOS_TREE)
        for (int j = 0; j < 256; ++j) w.used[pointerAt(blockAt(w, b), j)] = 0;
      w.used[b] = 0;
    }
  }
  w.used[key] = 0;
  w.used[0] = w.used[1] = 1;  // a hole's pointer 0 freed block 0 above
  w.nextFree = 2;             // freed blocks may be anywhere
}

// A data block holding bytes [at, at + 512) of the file; 0 when full.
uint32_t dataBlock(Writer& w, const ProdosFileIn& f, uint32_t at) {
  uint32_t b = allocBlock(w);
  if (!b) return 0;
  uint32_t n = f.len - at < PRODOS_BLOCK_BYTES ? f.len - at : uint32_t(PRODOS_BLOCK_BYTES);
  if (n) std::memcpy(blockAt(w, b), f.data + at, n);
  return b;
}

// An index block over the data blocks from byte `at`, up to 256 of them.
uint32_t indexBlock(Writer& w, const ProdosFileIn& f, uint32_t at) {
  uint32_t index = allocBlock(w);
  if (!index) return 0;
  for (int i = 0; i < 256 && at < f.len; ++i, at += PRODOS_BLOCK_BYTES) {
    uint32_t b = dataBlock(w, f, at);
    if (!b) return 0;
    setPointer(blockAt(w, index), i, b);
  }
  return index;
}

// Writes the file's blocks; returns its key block (0 when full) and its storage type.
uint32_t writeFileBlocks(Writer& w, const ProdosFileIn& f, uint8_t* storage) {
  if (f.len <= PRODOS_BLOCK_BYTES) {
    *storage = PRODOS_SEEDLING;
    return dataBlock(w, f, 0);
  }
  if (f.len <= 256 * PRODOS_BLOCK_BYTES) {
    *storage = PRODOS_SAPLING;
    return indexBlock(w, f, 0);
  }
  *storage = PRODOS_TREE;
  uint32_t master = allocBlock(w);
  if (!master) return 0;
  uint32_t at = 0;
  for (int i = 0; at < f.len; ++i, at += 256 * PRODOS_BLOCK_BYTES) {
    uint32_t index = indexBlock(w, f, at);
    if (!index) return 0;
    setPointer(blockAt(w, master), i, index);
  }
  return master;
}

// Fills a file entry: name, type, blocks, EOF, dates, access $C3, aux type,
// and the key block of the directory holding it.
void putFileEntry(Writer& w, uint8_t* e, const ProdosFileIn& f, uint8_t storage, uint32_t key,
                  uint32_t dirKey) {
  std::memset(e, 0, ENTRY_LEN);
  putName(e, storage, f.name);
  e[0x10] = f.fileType;
  putLE16(e + 0x11, key);
  putLE16(e + 0x13, prodosFileBlocks(f.len));
  putLE24(e + 0x15, f.len);
  putTime(e + 0x18, w.now);
  e[0x1E] = PRODOS_ACCESS;
  putLE16(e + 0x1F, f.auxType);
  putTime(e + 0x21, w.now);
  putLE16(e + 0x25, dirKey);
}

// Where an entry is: a directory block and a slot in it.
struct Slot {
  uint32_t block = 0;
  int slot = 0;
};

// The entry named `name` in the directory whose key block is `key`, or a free
// one when `name` is empty; block 0 when there is none.
Slot findSlot(Writer& w, uint32_t key, const std::string& name) {
  for (uint32_t b = key; b != 0; b = getLE16(blockAt(w, b) + 2)) {
    for (int s = b == key ? 1 : 0; s < ENTRIES_PER_BLOCK; ++s) {
      const uint8_t* e = entryAt(w, b, s);
      bool active = (e[0] >> 4) != 0;
      if (name.empty() ? !active
                       : active && size_t(e[0] & 0x0F) == name.size() &&
                             !std::memcmp(e + 1, name.data(), name.size()))
        return Slot{b, s};
    }
  }
  return Slot{};
}

uint32_t lastBlock(Writer& w, uint32_t key) {
  uint32_t b = key;
  while (getLE16(blockAt(w, b) + 2)) b = getLE16(blockAt(w, b) + 2);
  return b;
}

void countFile(Writer& w, uint32_t dirKey, int delta) {
  uint8_t* count = blockAt(w, dirKey) + 4 + 0x21;
  putLE16(count, uint32_t(getLE16(count) + delta));
}

// A free slot of subdirectory `key`, growing it by a block when it is full
// (and its entry in the parent with it). Block 0 when the volume is full.
Slot subdirSlot(Writer& w, uint32_t key) {
  Slot s = findSlot(w, key, "");
  if (s.block) return s;
  uint32_t last = lastBlock(w, key);
  uint32_t b = allocBlock(w);
  if (!b) return s;
  putLE16(blockAt(w, last) + 2, b);
  putLE16(blockAt(w, b), last);
  const uint8_t* h = blockAt(w, key) + 4;
  uint8_t* e = entryAt(w, getLE16(h + 0x23), h[0x25] - 1);
  uint32_t blocks = getLE16(e + 0x13) + 1u;
  putLE16(e + 0x13, blocks);
  putLE24(e + 0x15, blocks * PRODOS_BLOCK_BYTES);
  putTime(e + 0x21, w.now);
  return Slot{b, 0};
}

// Makes the overflow subdirectory in slot `at` of the volume directory; its key block, or 0.
uint32_t makeSubdir(Writer& w, Slot at) {
  uint32_t key = allocBlock(w);
  if (!key) return 0;
  const std::string name = PRODOS_OVERFLOW_DIR;
  uint8_t* h = blockAt(w, key) + 4;
  putName(h, 0xE, name);
  h[0x10] = 0x75;  // as ProDOS writes it; readers want five bits set here
  putTime(h + 0x18, w.now);
  h[0x1E] = PRODOS_ACCESS;
  h[0x1F] = ENTRY_LEN;
  h[0x20] = ENTRIES_PER_BLOCK;
  putLE16(h + 0x23, at.block);
  h[0x25] = uint8_t(at.slot + 1);  // entries are numbered from 1 within their block
  h[0x26] = ENTRY_LEN;
  uint8_t* e = entryAt(w, at.block, at.slot);
  std::memset(e, 0, ENTRY_LEN);
  putName(e, PRODOS_DIRECTORY, name);
  e[0x10] = DIR_FILE_TYPE;
  putLE16(e + 0x11, key);
  putLE16(e + 0x13, 1);
  putLE24(e + 0x15, PRODOS_BLOCK_BYTES);
  putTime(e + 0x18, w.now);
  e[0x1E] = PRODOS_ACCESS;
  putTime(e + 0x21, w.now);
  putLE16(e + 0x25, VOLUME_KEY);
  countFile(w, VOLUME_KEY, 1);
  return key;
}

int freeSlots(Writer& w, uint32_t key) {
  int n = 0;
  for (uint32_t b = key; b != 0; b = getLE16(blockAt(w, b) + 2))
    for (int s = b == key ? 1 : 0; s < ENTRIES_PER_BLOCK; ++s) n += (entryAt(w, b, s)[0] >> 4) == 0;
  return n;
}

bool isDirectory(Writer& w, Slot s) {
  return (entryAt(w, s.block, s.slot)[0] >> 4) == PRODOS_DIRECTORY;
}

// The plan of an addition: where the overflow directory is, and the room needed.
struct Plan {
  uint32_t overflowKey = 0;      // 0: none yet
  bool overflowBlocked = false;  // a file, not a directory, has its name
  int newFiles = 0;              // files that take a new entry
  uint32_t blocksNeeded = 0;
  uint32_t blocksFreed = 0;  // by the files replaced
};

Slot existing(Writer& w, const Plan& p, const std::string& name) {
  Slot s = findSlot(w, VOLUME_KEY, name);
  if (!s.block && p.overflowKey) s = findSlot(w, p.overflowKey, name);
  return s;
}

bool planAddition(Writer& w, const std::vector<ProdosFileIn>& files, Plan* p, std::string* why) {
  Slot over = findSlot(w, VOLUME_KEY, PRODOS_OVERFLOW_DIR);
  if (over.block && isDirectory(w, over))
    p->overflowKey = getLE16(entryAt(w, over.block, over.slot) + 0x11);
  p->overflowBlocked = over.block && !p->overflowKey;
  std::set<std::string> seen;
  for (const ProdosFileIn& f : files) {
    if (f.len > PRODOS_MAX_EOF || !prodosNameValid(f.name)) {
      *why = "'" + f.name + "' is no ProDOS file (name, or more than 16 MB)";
      return false;
    }
    p->blocksNeeded += prodosFileBlocks(f.len);
    if (!seen.insert(f.name).second) continue;
    Slot s = existing(w, *p, f.name);
    if (s.block && isDirectory(w, s)) {
      *why = "'" + f.name + "' on the volume is a directory";
      return false;
    }
    if (s.block && !(entryAt(w, s.block, s.slot)[0x1E] & ACCESS_DESTROY)) {
      *why = "'" + f.name + "' on the volume is locked";
      return false;
    }
    if (s.block)
      p->blocksFreed += getLE16(entryAt(w, s.block, s.slot) + 0x13);
    else
      ++p->newFiles;
  }
  // The last free entry of the volume directory is kept for the overflow
  // directory, so that a later run still has somewhere to put new files.
  int volumeFree = freeSlots(w, VOLUME_KEY);
  if (!p->overflowKey && p->newFiles > 0 && p->newFiles >= volumeFree) {
    if (p->overflowBlocked ? p->newFiles > volumeFree : volumeFree == 0) {
      *why = p->overflowBlocked ? std::string("the volume directory is full and '") +
                                      PRODOS_OVERFLOW_DIR + "' is not a directory"
                                : "the volume directory is full";
      return false;
    }
    // Its key block has 12 free entries, each further block 13: n files take
    // 1 + ceil((n - 12) / 13) blocks, which is 1 + n / 13.
    int inSubdir = p->newFiles - (volumeFree - 1);
    if (!p->overflowBlocked) p->blocksNeeded += 1 + uint32_t(inSubdir) / ENTRIES_PER_BLOCK;
  } else if (p->overflowKey && p->newFiles > volumeFree) {
    int grow = p->newFiles - volumeFree - freeSlots(w, p->overflowKey);
    if (grow > 0) p->blocksNeeded += uint32_t(grow + ENTRIES_PER_BLOCK - 1) / ENTRIES_PER_BLOCK;
  }
  return true;
}

uint32_t freeBlocks(const Writer& w) {
  uint32_t n = 0;
  for (uint32_t b = 0; b < w.total; ++b) n += !w.used[b];
  return n;
}

std::string fullMessage(uint32_t needed, uint32_t available) {
  char text[120];
  std::snprintf(text, sizeof text, "the disk is full: the files need %u blocks, %u are free",
                unsigned(needed), unsigned(available));
  return text;
}

// The entry a file goes into: the one it replaces (its blocks freed), a free
// one in the volume directory (but the last, which is kept for the overflow
// directory unless a file holds its name), or one in the overflow directory.
Slot entryFor(Writer& w, Plan& p, const ProdosFileIn& f, uint32_t* dirKey) {
  Slot s = existing(w, p, f.name);
  if (s.block) {
    *dirKey = getLE16(entryAt(w, s.block, s.slot) + 0x25);
    freeFile(w, entryAt(w, s.block, s.slot));
    return s;
  }
  int volumeFree = freeSlots(w, VOLUME_KEY);
  if (p.overflowKey || p.overflowBlocked ? volumeFree > 0 : volumeFree > 1) {
    --p.newFiles;
    *dirKey = VOLUME_KEY;
    countFile(w, VOLUME_KEY, 1);
    return findSlot(w, VOLUME_KEY, "");
  }
  if (!p.overflowKey) p.overflowKey = makeSubdir(w, findSlot(w, VOLUME_KEY, ""));
  if (!p.overflowKey) return Slot{};
  s = subdirSlot(w, p.overflowKey);
  if (!s.block) return s;
  --p.newFiles;
  *dirKey = p.overflowKey;
  countFile(w, p.overflowKey, 1);
  return s;
}

}  // namespace

uint32_t prodosFileBlocks(uint32_t len) {
  uint32_t data = (len + PRODOS_BLOCK_BYTES - 1) / PRODOS_BLOCK_BYTES;
  if (data <= 1) return 1;
  if (data <= 256) return data + 1;
  return data + (data + 255) / 256 + 1;
}

void prodosFormat(uint8_t* image, uint32_t blocks, const std::string& name, const ProdosTime& now) {
  std::memset(image, 0, size_t(blocks) * PRODOS_BLOCK_BYTES);
  Writer w{image, blocks, uint16_t(VOLUME_KEY + VOLUME_DIR_BLOCKS), std::vector<uint8_t>(blocks, 0),
           now};
  uint32_t bitmapBlocks = (blocks + 4095) / 4096;
  for (uint32_t b = 0; b < VOLUME_KEY + VOLUME_DIR_BLOCKS + bitmapBlocks; ++b) w.used[b] = 1;
  for (uint32_t i = 0; i < VOLUME_DIR_BLOCKS; ++i) {
    uint8_t* blk = blockAt(w, VOLUME_KEY + i);
    if (i > 0) putLE16(blk, VOLUME_KEY + i - 1);
    if (i + 1 < VOLUME_DIR_BLOCKS) putLE16(blk + 2, VOLUME_KEY + i + 1);
  }
  uint8_t* h = blockAt(w, VOLUME_KEY) + 4;
  putName(h, 0xF, name);
  putTime(h + 0x18, now);
  h[0x1E] = PRODOS_ACCESS;
  h[0x1F] = ENTRY_LEN;
  h[0x20] = ENTRIES_PER_BLOCK;
  putLE16(h + 0x23, w.bitmapBlock);
  putLE16(h + 0x25, blocks);
  writeBitmap(w);
}

bool prodosAddFiles(uint8_t* image, const ProdosVolume& vol, const std::vector<ProdosFileIn>& files,
                    const ProdosTime& now, std::string* why) {
  Writer w{image, vol.totalBlocks, vol.bitmapBlock, vol.inUse, now};
  Plan plan;
  if (!planAddition(w, files, &plan, why)) return false;
  uint32_t available = freeBlocks(w) + plan.blocksFreed;
  if (plan.blocksNeeded > available) {
    *why = fullMessage(plan.blocksNeeded, available);
    return false;
  }
  for (const ProdosFileIn& f : files) {
    uint32_t dirKey = 0;
    uint8_t storage = 0;
    Slot s = entryFor(w, plan, f, &dirKey);
    uint32_t key = s.block ? writeFileBlocks(w, f, &storage) : 0;
    if (!key) {
      *why = fullMessage(plan.blocksNeeded, available);
      return false;
    }
    putFileEntry(w, entryAt(w, s.block, s.slot), f, storage, key, dirKey);
  }
  writeBitmap(w);
  return true;
}
