// The ProDOS volume reader and checker, written from the published ProDOS 8
// storage formats: it is what -disk trusts before it adds to an image, and
// what the tests read every image back with.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "disk/prodos.h"

namespace {

constexpr int ENTRY_LEN = 0x27;
constexpr int ENTRIES_PER_BLOCK = 0x0D;
constexpr uint8_t STORAGE_SUBDIR_HEADER = 0xE;
constexpr uint8_t STORAGE_VOLUME_HEADER = 0xF;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le24(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16); }

std::string sayf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string sayf(const char* fmt, ...) {
  char text[160];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// Date: bits 15-9 year, 8-5 month, 4-0 day; then the minute and the hour bytes.
// Years 40-99 are 1940-1999, 0-39 are 2000-2039.
ProdosTime timeAt(const uint8_t* p) {
  uint16_t date = le16(p);
  ProdosTime t;
  if (date == 0 && p[2] == 0 && p[3] == 0) return t;
  int year = date >> 9;
  t.year = year < 40 ? 2000 + year : 1900 + year;
  t.month = (date >> 5) & 0x0F;
  t.day = date & 0x1F;
  t.minute = p[2] & 0x3F;
  t.hour = p[3] & 0x1F;
  return t;
}

// The walk over a volume: what each block belongs to so far.
struct Walk {
  const uint8_t* image;
  size_t blocks;
  ProdosVolume* vol;
  std::string* why;
};

const uint8_t* blockAt(const Walk& w, uint32_t b) {
  return w.image + size_t(b) * PRODOS_BLOCK_BYTES;
}

// Claims block `b` for `what`; false when it is out of the volume or already claimed.
bool claim(Walk& w, uint32_t b, const std::string& what) {
  if (b < 2 || b >= w.vol->totalBlocks) {
    *w.why =
        what + sayf(" points at block %u, outside the volume of %u blocks", b, w.vol->totalBlocks);
    return false;
  }
  if (w.vol->inUse[b]) {
    *w.why = what + sayf(" uses block %u, which is already in use", b);
    return false;
  }
  w.vol->inUse[b] = 1;
  return true;
}

std::string nameAt(const uint8_t* entry) {
  return std::string(reinterpret_cast<const char*>(entry + 1), entry[0] & 0x0F);
}

// The data blocks an index block lists (0: a hole). Counts them into *used.
bool claimIndexed(Walk& w, uint32_t index, const std::string& what, uint32_t* used) {
  const uint8_t* ib = blockAt(w, index);
  for (int i = 0; i < 256; ++i) {
    uint32_t b = ib[i] | ib[256 + i] << 8;
    if (b == 0) continue;
    if (!claim(w, b, what)) return false;
    ++*used;
  }
  return true;
}

// Follows a file's blocks, claiming each; checks blocks used and EOF.
bool walkFile(Walk& w, const ProdosEntry& e, const std::string& what) {
  static const uint32_t CAPACITY[4] = {0, 512, 256 * 512, PRODOS_MAX_EOF};
  if (e.eof > CAPACITY[e.storage]) {
    *w.why = what + sayf(" has an EOF of %u, more than its storage type holds", e.eof);
    return false;
  }
  if (!claim(w, e.keyBlock, what)) return false;
  uint32_t used = 1;
  if (e.storage == PRODOS_SAPLING && !claimIndexed(w, e.keyBlock, what, &used)) return false;
  if (e.storage == PRODOS_TREE) {
    const uint8_t* master = blockAt(w, e.keyBlock);
    for (int i = 0; i < 256; ++i) {
      uint32_t b = master[i] | master[256 + i] << 8;
      if (b == 0) continue;
      if (i >= 128) {
        *w.why = what + " has a master index beyond 16 MB";
        return false;
      }
      if (!claim(w, b, what) || !claimIndexed(w, b, what, &used)) return false;
      ++used;
    }
  }
  if (used != e.blocksUsed) {
    *w.why = what + sayf(" says it uses %u blocks but uses %u", e.blocksUsed, used);
    return false;
  }
  return true;
}

ProdosEntry entryAt(const uint8_t* p, int dir, uint16_t block, int slot) {
  ProdosEntry e;
  e.storage = p[0] >> 4;
  e.name = nameAt(p);
  e.dir = dir;
  e.fileType = p[0x10];
  e.keyBlock = le16(p + 0x11);
  e.blocksUsed = le16(p + 0x13);
  e.eof = le24(p + 0x15);
  e.created = timeAt(p + 0x18);
  e.access = p[0x1E];
  e.auxType = le16(p + 0x1F);
  e.modified = timeAt(p + 0x21);
  e.entryBlock = block;
  e.entrySlot = slot;
  return e;
}

// Checks one active entry of directory `dir` (whose key block is `key`) and
// claims its blocks; a subdirectory's own blocks are claimed when it is walked.
bool checkEntry(Walk& w, const uint8_t* p, int dir, uint16_t block, int slot, uint16_t key) {
  ProdosEntry e = entryAt(p, dir, block, slot);
  // The name alone: a path costs the depth of the directory, on every entry.
  std::string what = "'" + e.name + "'";
  if (!prodosNameValid(e.name)) {
    *w.why = sayf("directory block %u holds an entry with a bad name", block);
    return false;
  }
  if (e.storage != PRODOS_SEEDLING && e.storage != PRODOS_SAPLING && e.storage != PRODOS_TREE &&
      e.storage != PRODOS_DIRECTORY) {
    *w.why = what + sayf(" has storage type %u, which vorlix does not handle", e.storage);
    return false;
  }
  if (le16(p + 0x25) != key) {
    *w.why = what + " does not point back at its directory";
    return false;
  }
  if (e.storage != PRODOS_DIRECTORY && !walkFile(w, e, what)) return false;
  w.vol->entries.push_back(e);
  return true;
}

// The header checks shared by the volume directory and subdirectories.
bool checkHeader(Walk& w, const uint8_t* h, uint8_t storage, const std::string& what) {
  if ((h[0] >> 4) != storage || !prodosNameValid(nameAt(h))) {
    *w.why = what + " has no valid directory header";
    return false;
  }
  if (h[0x1F] != ENTRY_LEN || h[0x20] != ENTRIES_PER_BLOCK) {
    *w.why = what + sayf(" has entries of %u bytes, %u a block (ProDOS: 39, 13)", h[0x1F], h[0x20]);
    return false;
  }
  return true;
}

// Walks the chain of directory `dir`, checking its entries; subdirectories
// found are added to vol->dirs to be walked in turn.
bool walkDirectory(Walk& w, int dir) {
  std::string what =
      dir == 0 ? std::string("the volume directory") : "directory '" + w.vol->dirs[dir].name + "'";
  uint16_t key = w.vol->dirs[dir].keyBlock;
  uint32_t prev = 0, active = 0;
  for (uint32_t b = key; b != 0;) {
    if (!claim(w, b, what)) return false;
    const uint8_t* blk = blockAt(w, b);
    if (le16(blk) != prev) {
      *w.why = what + sayf(" block %u does not point back at block %u", b, prev);
      return false;
    }
    w.vol->dirs[dir].blocks.push_back(uint16_t(b));
    for (int slot = b == key ? 1 : 0; slot < ENTRIES_PER_BLOCK; ++slot) {
      const uint8_t* p = blk + 4 + slot * ENTRY_LEN;
      if ((p[0] >> 4) == 0) continue;  // a free or deleted entry
      if (!checkEntry(w, p, dir, uint16_t(b), slot, key)) return false;
      ++active;
      if ((p[0] >> 4) == PRODOS_DIRECTORY) {
        ProdosDir sub;
        sub.name = nameAt(p);
        sub.parent = dir;
        sub.entry = int(w.vol->entries.size()) - 1;
        sub.keyBlock = le16(p + 0x11);
        w.vol->dirs.push_back(sub);
      }
    }
    prev = b;
    b = le16(blk + 2);
  }
  if (active != le16(blockAt(w, key) + 4 + 0x21)) {
    *w.why = what + sayf(" counts %u files but holds %u", le16(blockAt(w, key) + 4 + 0x21), active);
    return false;
  }
  return true;
}

// A subdirectory's key block must name it and point back at its entry; its
// entry must count its blocks.
bool checkSubdirectory(Walk& w, int dir, const ProdosEntry& e) {
  std::string what = "directory '" + e.name + "'";
  if (e.keyBlock < 2 || e.keyBlock >= w.vol->totalBlocks) {
    *w.why = what + sayf(" points at block %u, outside the volume of %u blocks", e.keyBlock,
                         w.vol->totalBlocks);
    return false;
  }
  const uint8_t* h = blockAt(w, e.keyBlock) + 4;
  if (!checkHeader(w, h, STORAGE_SUBDIR_HEADER, what)) return false;
  if (nameAt(h) != e.name || le16(h + 0x23) != e.entryBlock || h[0x25] != e.entrySlot + 1 ||
      h[0x26] != ENTRY_LEN) {
    *w.why = what + " does not point back at its entry";
    return false;
  }
  if (!walkDirectory(w, dir)) return false;
  uint32_t n = uint32_t(w.vol->dirs[dir].blocks.size());
  if (e.blocksUsed != n || e.eof != n * PRODOS_BLOCK_BYTES) {
    *w.why = what + sayf(" has %u blocks but its entry says %u", n, e.blocksUsed);
    return false;
  }
  return true;
}

bool checkVolumeHeader(Walk& w) {
  const uint8_t* key = w.image + 2 * PRODOS_BLOCK_BYTES;
  const uint8_t* h = key + 4;
  if (le16(key) != 0 || (h[0] >> 4) != STORAGE_VOLUME_HEADER) {
    *w.why = "not a ProDOS volume (block 2 holds no volume directory)";
    return false;
  }
  if (!checkHeader(w, h, STORAGE_VOLUME_HEADER, "the volume directory")) return false;
  uint32_t total = le16(h + 0x25);
  if (total < 7 || total > w.blocks) {
    *w.why = sayf("the volume claims %u blocks, the image holds %u", total, unsigned(w.blocks));
    return false;
  }
  ProdosVolume& vol = *w.vol;
  vol.name = nameAt(h);
  vol.totalBlocks = uint16_t(total);
  vol.bitmapBlock = le16(h + 0x23);
  vol.created = timeAt(h + 0x18);
  vol.inUse.assign(total, 0);
  vol.inUse[0] = vol.inUse[1] = 1;
  uint32_t bitmapBlocks = (total + 4095) / 4096;
  for (uint32_t i = 0; i < bitmapBlocks; ++i)
    if (!claim(w, vol.bitmapBlock + i, "the volume bitmap")) return false;
  ProdosDir root;
  root.name = vol.name;
  root.keyBlock = 2;
  vol.dirs.push_back(root);
  return true;
}

// Every block in use is marked used and every other block free.
bool checkBitmap(Walk& w) {
  const uint8_t* bits = blockAt(w, w.vol->bitmapBlock);
  for (uint32_t b = 0; b < w.vol->totalBlocks; ++b) {
    bool isFree = bits[b / 8] & (0x80 >> (b % 8));
    if (w.vol->inUse[b] && isFree) {
      *w.why = sayf("block %u is in use but the bitmap marks it free", b);
      return false;
    }
    if (!w.vol->inUse[b] && !isFree) {
      *w.why = sayf("the bitmap marks block %u used, but nothing uses it", b);
      return false;
    }
  }
  return true;
}

}  // namespace

bool prodosNameValid(const std::string& name) {
  if (name.empty() || name.size() > 15 || name[0] < 'A' || name[0] > 'Z') return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

std::string prodosPath(const ProdosVolume& vol, const ProdosEntry& e) {
  std::string path = e.name;
  // Depth is bounded by the number of directories, each found once.
  for (int d = e.dir; d > 0; d = vol.dirs[d].parent) path = vol.dirs[d].name + "/" + path;
  return path;
}

bool prodosCheck(const uint8_t* image, size_t blocks, ProdosVolume* vol, std::string* why) {
  *vol = ProdosVolume();
  if (blocks < 7) {
    *why = "too small for a ProDOS volume";
    return false;
  }
  Walk w{image, blocks, vol, why};
  if (!checkVolumeHeader(w) || !walkDirectory(w, 0)) return false;
  // Subdirectories are walked in the order found; each one's entry is in
  // vol->entries already. Claiming blocks once means no directory is walked twice.
  for (size_t d = 1; d < vol->dirs.size(); ++d) {
    ProdosEntry entry = vol->entries[size_t(vol->dirs[d].entry)];  // a copy: the walk adds entries
    if (!checkSubdirectory(w, int(d), entry)) return false;
  }
  return checkBitmap(w);
}

bool prodosFileData(const uint8_t* image, size_t blocks, const ProdosEntry& e,
                    std::vector<uint8_t>* out) {
  if (e.storage == PRODOS_DIRECTORY) return false;
  out->assign(e.eof, 0);
  auto copyBlock = [&](uint32_t b, uint32_t n) {
    uint32_t at = n * PRODOS_BLOCK_BYTES;
    if (b == 0 || b >= blocks || at >= e.eof) return;
    uint32_t len = e.eof - at < PRODOS_BLOCK_BYTES ? e.eof - at : uint32_t(PRODOS_BLOCK_BYTES);
    std::memcpy(out->data() + at, image + size_t(b) * PRODOS_BLOCK_BYTES, len);
  };
  auto pointer = [&](uint32_t index, int i) -> uint32_t {
    if (index == 0 || index >= blocks) return 0;
    const uint8_t* ib = image + size_t(index) * PRODOS_BLOCK_BYTES;
    return ib[i] | ib[256 + i] << 8;
  };
  if (e.storage == PRODOS_SEEDLING) copyBlock(e.keyBlock, 0);
  if (e.storage == PRODOS_SAPLING)
    for (int i = 0; i < 256; ++i) copyBlock(pointer(e.keyBlock, i), i);
  if (e.storage == PRODOS_TREE)
    for (int j = 0; j < 128; ++j)
      for (int i = 0; i < 256; ++i) copyBlock(pointer(pointer(e.keyBlock, j), i), j * 256 + i);
  return true;
}
