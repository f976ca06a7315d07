// ProDOS volumes: the writer's volumes read back through the checker, and the
// damage the checker must refuse.
#include "disk/prodos.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed time, so created and modified stamps can be compared; the header check in the format
// test expects the date word to pack as 26 << 9 | 12 << 5 | 16, with the year kept as its last two
// digits.
ProdosTime when() {
  ProdosTime t;
  t.year = 2026;
  t.month = 12;
  t.day = 16;
  t.hour = 19;
  t.minute = 42;
  return t;
}

// Byte i is i * 7 + seed + i / 512, cut to 8 bits. The i >> 9 term shifts each 512-byte block by
// one, so a block read from the wrong place shows. With seed 1, byte 0 is 1 and byte 512 is (3584
// + 2) mod 256 = 2.
Bytes pattern(size_t len, int seed) {
  Bytes b(len);
  for (size_t i = 0; i < len; ++i) b[i] = uint8_t(i * 7 + seed + (i >> 9));
  return b;
}

struct Volume {
  Bytes image;
  // Only whole blocks are counted. block(b) is not bounds-checked, and block(b + n) is used as an
  // end pointer when comparing byte ranges.
  size_t blocks() const { return image.size() / PRODOS_BLOCK_BYTES; }
  uint8_t* block(size_t b) { return image.data() + b * PRODOS_BLOCK_BYTES; }
};

Volume formatted(uint32_t blocks, const char* name = "PHOTOS") {
  Volume v;
  // The image is filled with 0xEE first, so any byte the formatter leaves alone stays visible; the
  // empty-volume test relies on this to see blocks 0 and 1 cleared.
  v.image.assign(size_t(blocks) * PRODOS_BLOCK_BYTES, 0xEE);
  prodosFormat(v.image.data(), blocks, name, when());
  return v;
}

struct NamedData {
  std::string name;
  Bytes data;
  uint8_t type = 0x06;
  uint16_t aux = 0x2000;
};

bool addFiles(Volume& v, const std::vector<NamedData>& files, std::string* why) {
  ProdosVolume vol;
  // prodosAddFiles works from a parsed ProdosVolume, so the image is checked first; a failed check
  // returns false with the checker's reason in why. Each ProdosFileIn points into the caller's
  // data, which outlives the call.
  if (!prodosCheck(v.image.data(), v.blocks(), &vol, why)) return false;
  std::vector<ProdosFileIn> in;
  for (const NamedData& f : files)
    in.push_back(ProdosFileIn{f.name, f.type, f.aux, f.data.data(), uint32_t(f.data.size())});
  return prodosAddFiles(v.image.data(), vol, in, when(), why);
}

ProdosVolume checked(Volume& v) {
  ProdosVolume vol;
  std::string why;
  // EXPECT, not ASSERT: a failed check is reported, and the volume returned is whatever the
  // checker filled in.
  EXPECT_TRUE(prodosCheck(v.image.data(), v.blocks(), &vol, &why)) << why;
  return vol;
}

const ProdosEntry* findPath(const ProdosVolume& vol, const std::string& path) {
  // Linear search; the result points into vol.entries and lives only as long as vol.
  for (const ProdosEntry& e : vol.entries)
    if (prodosPath(vol, e) == path) return &e;
  return nullptr;
}

Bytes contents(Volume& v, const ProdosEntry& e) {
  Bytes out;
  EXPECT_TRUE(prodosFileData(v.image.data(), v.blocks(), e, &out));
  return out;
}

TEST(Prodos, FormatsAnEmptyDataVolume) {
  Volume v = formatted(280);
  ProdosVolume vol = checked(v);
  EXPECT_EQ(vol.name, "PHOTOS");
  EXPECT_EQ(vol.totalBlocks, 280);
  // Blocks 0 and 1 stay zero, the volume directory takes blocks 2 to 5, and the bitmap follows in
  // block 6.
  EXPECT_EQ(vol.bitmapBlock, 6);
  EXPECT_EQ(vol.created.year, 2026);
  EXPECT_EQ(vol.created.minute, 42);
  EXPECT_TRUE(vol.entries.empty());
  EXPECT_EQ(Bytes(v.block(0), v.block(2)), Bytes(1024, 0));  // no boot code
  ASSERT_EQ(vol.dirs.size(), 1u);
  EXPECT_EQ(vol.dirs[0].blocks, (std::vector<uint16_t>{2, 3, 4, 5}));
  // The volume header as the published layout has it.
  const uint8_t* h = v.block(2) + 4;
  // h skips the two 2-byte block pointers. 0xF6 is storage type F with name length 6 for PHOTOS;
  // then come access 0xC3, entry length 0x27 (39 bytes) and 0x0D entries per block, since 4 + 13 *
  // 39 = 511 fits in 512.
  EXPECT_EQ(h[0], 0xF6);
  EXPECT_EQ(h[0x1E], 0xC3);
  EXPECT_EQ(h[0x1F], 0x27);
  EXPECT_EQ(h[0x20], 0x0D);
  EXPECT_EQ(h[0x18] | h[0x19] << 8, 26 << 9 | 12 << 5 | 16);
}

TEST(Prodos, FilesOfEveryStorageTypeReadBack) {
  struct Case {
    uint32_t len;
    uint8_t storage;
    uint16_t blocks;
  };
  // Block counts include index blocks. 513 bytes need 2 data blocks and an index, 3. 131072 bytes
  // fill all 256 pointers of one index, 257. 131073 bytes need 257 data blocks, 2 index blocks and
  // a master, 260. 300000 bytes need 586 data blocks, 3 index blocks and a master, 590. Even 0
  // bytes take one block.
  const Case cases[] = {
      {0, PRODOS_SEEDLING, 1},    {1, PRODOS_SEEDLING, 1},    {512, PRODOS_SEEDLING, 1},
      {513, PRODOS_SAPLING, 3},   {8192, PRODOS_SAPLING, 17}, {131072, PRODOS_SAPLING, 257},
      {131073, PRODOS_TREE, 260}, {300000, PRODOS_TREE, 590},
  };
  Volume v = formatted(1600);
  std::vector<NamedData> files;
  for (const Case& c : cases)
    files.push_back(
        {"F" + std::to_string(c.len), pattern(c.len, int(c.len)), 0xC0, uint16_t(c.len & 0xFFFF)});
  std::string why;
  ASSERT_TRUE(addFiles(v, files, &why)) << why;
  ProdosVolume vol = checked(v);
  ASSERT_EQ(vol.entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(files[i].name);
    const ProdosEntry* e = findPath(vol, files[i].name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->storage, cases[i].storage);
    EXPECT_EQ(e->blocksUsed, cases[i].blocks);
    EXPECT_EQ(e->blocksUsed, prodosFileBlocks(cases[i].len));
    EXPECT_EQ(e->eof, cases[i].len);
    EXPECT_EQ(e->fileType, 0xC0);
    EXPECT_EQ(e->auxType, cases[i].len & 0xFFFF);
    EXPECT_EQ(e->access, 0xC3);
    EXPECT_EQ(e->created.year, 2026);
    EXPECT_EQ(e->modified.hour, 19);
    EXPECT_EQ(contents(v, *e), files[i].data);
  }
}

TEST(Prodos, FilesBeyondTheVolumeDirectoryGoIntoAGrowingSubdirectory) {
  Volume v = formatted(1600);
  std::vector<NamedData> files;
  for (int i = 0; i < 80; ++i) files.push_back({"PIC" + std::to_string(i), pattern(600, i)});
  std::string why;
  ASSERT_TRUE(addFiles(v, files, &why)) << why;
  ProdosVolume vol = checked(v);
  ASSERT_EQ(vol.dirs.size(), 2u);
  EXPECT_EQ(vol.dirs[1].name, PRODOS_OVERFLOW_DIR);
  // Four directory blocks of 13 entries hold the header and 51 entries, filled by 50 files plus
  // the subdirectory. The subdirectory's 30 files take 12 entries in its first block (after its
  // header), 13 in the next and 5 in a third.
  EXPECT_EQ(vol.dirs[1].blocks.size(), 3u);  // 30 files: 12 + 13 + 5 entries
  for (int i = 0; i < 80; ++i) {
    std::string path =
        (i < 50 ? "" : std::string(PRODOS_OVERFLOW_DIR) + "/") + files[size_t(i)].name;
    SCOPED_TRACE(path);
    const ProdosEntry* e = findPath(vol, path);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(contents(v, *e), files[size_t(i)].data);
  }
  const ProdosEntry* dir = findPath(vol, PRODOS_OVERFLOW_DIR);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->fileType, 0x0F);
  EXPECT_EQ(dir->eof, 3 * 512u);
  // The last entry is kept for the subdirectory, even for the 51st file
  // alone, so one file at a time goes on past the volume directory.
  Volume w = formatted(1600);
  // Exactly 50 files leave only the reserved last slot of the volume directory free.
  files.resize(50);
  ASSERT_TRUE(addFiles(w, files, &why)) << why;
  for (const char* more : {"MORE1", "MORE2"}) {
    ASSERT_TRUE(addFiles(w, {{more, pattern(10, 1)}}, &why)) << why;
    EXPECT_NE(findPath(checked(w), std::string(PRODOS_OVERFLOW_DIR) + "/" + more), nullptr);
  }
  // A file holding the subdirectory's name lets files take every entry;
  // then, and in a directory full of another program's files, there is no
  // place for a new file.
  Volume x = formatted(1600);
  // A plain file holding the subdirectory's name goes in first, so the 50 files after it use the
  // reserved slot and no subdirectory is made.
  ASSERT_TRUE(addFiles(x, {{PRODOS_OVERFLOW_DIR, pattern(10, 2)}}, &why)) << why;
  ASSERT_TRUE(addFiles(x, files, &why)) << why;
  EXPECT_EQ(checked(x).dirs.size(), 1u);
  EXPECT_EQ(checked(x).entries.size(), 51u);
  EXPECT_FALSE(addFiles(x, {{"MORE", pattern(10, 1)}}, &why));
  EXPECT_EQ(why, "the volume directory is full and 'PICTURES' is not a directory");
  ProdosVolume full = checked(x);
  const ProdosEntry* named = findPath(full, PRODOS_OVERFLOW_DIR);
  ASSERT_NE(named, nullptr);
  // entrySlot counts the header as slot 0. The name starts at +1, so +8 is its eighth character.
  x.block(named->entryBlock)[4 + named->entrySlot * 0x27 + 8] = 'Z';  // PICTURES -> PICTUREZ
  EXPECT_FALSE(addFiles(x, {{"MORE", pattern(10, 1)}}, &why));
  EXPECT_EQ(why, "the volume directory is full");
}

TEST(Prodos, SameNameReplacesAndLeavesOtherBlocksAlone) {
  Volume v = formatted(280);
  std::string why;
  ASSERT_TRUE(addFiles(v, {{"KEEP", pattern(3000, 1)}, {"SWAP", pattern(9000, 2)}}, &why)) << why;
  Volume before = v;
  // SWAP is replaced by a smaller file with new types, and NEW is added in the same call.
  ASSERT_TRUE(addFiles(v, {{"SWAP", pattern(700, 3), 0x08, 0x4000}, {"NEW", pattern(5, 4)}}, &why))
      << why;
  ProdosVolume vol = checked(v);
  ASSERT_EQ(vol.entries.size(), 3u);
  const ProdosEntry* swap = findPath(vol, "SWAP");
  ASSERT_NE(swap, nullptr);
  EXPECT_EQ(swap->fileType, 0x08);
  EXPECT_EQ(swap->auxType, 0x4000);
  EXPECT_EQ(contents(v, *swap), pattern(700, 3));
  ProdosVolume old = checked(before);
  const ProdosEntry* keep = findPath(vol, "KEEP");
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(contents(v, *keep), pattern(3000, 1));
  // KEEP's blocks (its index block and what it lists), and blocks free
  // before and after, are untouched.
  std::vector<bool> keepBlocks(v.blocks());
  // KEEP (3000 bytes) is a sapling: its index block lists data block numbers, with low bytes in 0
  // to 255 and high bytes in 256 to 511. Unused pointers are 0 and mark block 0, so block 0 is
  // unmarked after the loop.
  keepBlocks[keep->keyBlock] = true;
  for (int i = 0; i < 256; ++i)
    keepBlocks[v.block(keep->keyBlock)[i] | v.block(keep->keyBlock)[256 + i] << 8] = true;
  keepBlocks[0] = false;
  for (size_t b = 0; b < v.blocks(); ++b) {
    // Blocks free both before and after the replacement must keep their bytes; blocks SWAP freed
    // or took are not compared.
    bool freeBoth = !old.inUse[b] && !vol.inUse[b];
    if (keepBlocks[b] || freeBoth) {
      EXPECT_EQ(Bytes(v.block(b), v.block(b) + 512), Bytes(before.block(b), before.block(b) + 512))
          << "block " << b;
    }
  }
}

TEST(Prodos, FullDiskAndDirectoryNamesAreRefused) {
  Volume v = formatted(40);
  std::string why;
  // On 40 blocks, 7 belong to the system (two boot blocks, four directory blocks and the bitmap),
  // leaving 33; 20000 bytes need 40 data blocks and an index, 41.
  EXPECT_FALSE(addFiles(v, {{"BIG", pattern(20000, 1)}}, &why));
  EXPECT_EQ(why, "the disk is full: the files need 41 blocks, 33 are free");
  EXPECT_FALSE(addFiles(v, {{"lower", pattern(1, 1)}}, &why));
  EXPECT_EQ(why, "'lower' is no ProDOS file (name, or more than 16 MB)");
  Volume w = formatted(1600);
  std::vector<NamedData> many;
  // Sixty files push ten into the subdirectory, so its name is then held by a directory.
  for (int i = 0; i < 60; ++i) many.push_back({"P" + std::to_string(i), pattern(10, i)});
  ASSERT_TRUE(addFiles(w, many, &why)) << why;
  EXPECT_FALSE(addFiles(w, {{PRODOS_OVERFLOW_DIR, pattern(10, 1)}}, &why));
  EXPECT_EQ(why, std::string("'") + PRODOS_OVERFLOW_DIR + "' on the volume is a directory");
  // A locked file (no destroy access) is not replaced.
  Volume l = formatted(280);
  // Offset 4 + 0x27 is the first file entry and +0x1E its access byte; the value 0x01 drops the
  // destroy bit 0x80 that the default 0xC3 has.
  ASSERT_TRUE(addFiles(l, {{"LOCKED", pattern(10, 1)}}, &why)) << why;
  l.block(2)[4 + 0x27 + 0x1E] = 0x01;
  EXPECT_FALSE(addFiles(l, {{"LOCKED", pattern(10, 2)}}, &why));
  EXPECT_EQ(why, "'LOCKED' on the volume is locked");
  // Replacing a file in the subdirectory keeps it there.
  ASSERT_TRUE(addFiles(w, {{"P55", pattern(2000, 9)}}, &why)) << why;
  // P55 lived in the subdirectory; the count stays at 61 (60 files and the subdirectory), so the
  // file was replaced, not added.
  ProdosVolume vol = checked(w);
  const ProdosEntry* e = findPath(vol, std::string(PRODOS_OVERFLOW_DIR) + "/P55");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(contents(w, *e), pattern(2000, 9));
  EXPECT_EQ(vol.entries.size(), 61u);
}

// A small sound volume with a file of each kind and a subdirectory, and the
// block numbers that the damage below aims at.
struct Sample {
  Volume v;
  ProdosVolume vol;
  // Both pointers point into vol.entries; moving the Sample keeps them valid, since a moved vector
  // keeps its buffer.
  const ProdosEntry* sapling;
  const ProdosEntry* dir;
};

Sample sampleVolume() {
  Sample s;
  // SAP (5000 bytes: 10 data blocks and an index) and S0 to S48 fill the 50 free root slots; S49
  // and LAST go into the subdirectory.
  s.v = formatted(200);
  std::vector<NamedData> files;
  files.push_back({"SAP", pattern(5000, 1)});
  for (int i = 0; i < 50; ++i) files.push_back({"S" + std::to_string(i), pattern(100, i)});
  files.push_back({"LAST", pattern(100, 2)});
  std::string why;
  EXPECT_TRUE(addFiles(s.v, files, &why)) << why;
  s.vol = checked(s.v);
  s.sapling = findPath(s.vol, "SAP");
  s.dir = findPath(s.vol, PRODOS_OVERFLOW_DIR);
  return s;
}

// The entry of seedling S0: the second file of the volume directory.
constexpr int S0 = 4 + 2 * 0x27;

uint8_t* entryBytes(Sample& s, const ProdosEntry& e) {
  // Directory blocks hold 4 bytes of block pointers, then 39-byte entries counted from slot 0.
  return s.v.block(e.entryBlock) + 4 + e.entrySlot * 0x27;
}

TEST(Prodos, DamagedVolumesAreRefused) {
  struct Damage {
    const char* name;
    std::function<void(Sample&)> apply;
    const char* why;
  };
  // Each damage edits known offsets. In block 5, bytes 2 and 3 are the last directory block's next
  // pointer, set back to block 3. In an entry, +0x11 is the key block's low byte, +0x13 the
  // blocks-used low byte and +0x16 the middle byte of the 3-byte EOF. In the header, +0x1F is the
  // entry length, +0x21 the file count and +0x26 the total's high byte, turning 200 into 456. 0x52
  // is storage type 5 with name length 2.
  const Damage table[] = {
      {"no volume directory", [](Sample& s) { std::memset(s.v.block(2), 0, 512); },
       "not a ProDOS volume (block 2 holds no volume directory)"},
      {"bitmap claims a used block free",
       [](Sample& s) {
         // The bitmap keeps block n at bit 0x80 >> (n % 8) of byte n / 8, where a set bit means
         // free; this edit marks SAP's index block free. Block 199, cleared by the next case, is
         // the last block, which the sample's files leave free.
         s.v.block(6)[s.sapling->keyBlock / 8] |= uint8_t(0x80 >> (s.sapling->keyBlock % 8));
       },
       "is in use but the bitmap marks it free"},
      {"bitmap claims a free block used",
       [](Sample& s) { s.v.block(6)[199 / 8] &= uint8_t(~(0x80 >> (199 % 8))); },
       "the bitmap marks block 199 used, but nothing uses it"},
      {"directory loop", [](Sample& s) { s.v.block(5)[2] = 3; }, "already in use"},
      {"key block out of range", [](Sample& s) { entryBytes(s, *s.sapling)[0x11] = 250; },
       "outside the volume"},
      {"index block points outside", [](Sample& s) { s.v.block(s.sapling->keyBlock)[256 + 3] = 9; },
       "outside the volume"},
      {"cross-linked files",
       [](Sample& s) {
         // SAP's fourth data pointer (low byte at 3, high byte at 256 + 3) is aimed at its own
         // index block, so one block is claimed twice.
         s.v.block(s.sapling->keyBlock)[3] = uint8_t(s.sapling->keyBlock);
         s.v.block(s.sapling->keyBlock)[256 + 3] = uint8_t(s.sapling->keyBlock >> 8);
       },
       "already in use"},
      {"wrong entry length", [](Sample& s) { s.v.block(2)[4 + 0x1F] = 0x28; },
       "entries of 40 bytes"},
      {"file count off", [](Sample& s) { s.v.block(2)[4 + 0x21] = 7; },
       "counts 7 files but holds 51"},
      {"blocks used off", [](Sample& s) { entryBytes(s, *s.sapling)[0x13] = 3; },
       "says it uses 3 blocks"},
      {"EOF beyond a seedling", [](Sample& s) { s.v.block(2)[S0 + 0x16] = 4; },
       "more than its storage type holds"},
      {"forked file", [](Sample& s) { s.v.block(2)[S0] = 0x52; }, "storage type 5"},
      {"bad name", [](Sample& s) { s.v.block(2)[S0 + 1] = '1'; }, "bad name"},
      {"subdirectory not pointing back",
       [](Sample& s) { s.v.block(s.dir->keyBlock)[4 + 0x25] = 1; },
       "does not point back at its entry"},
      {"volume larger than the image", [](Sample& s) { s.v.block(2)[4 + 0x26] = 1; },
       "the volume claims 456 blocks, the image holds 200"},
  };
  // Each case damages a fresh sample, and only a substring of the reason must match.
  for (const Damage& d : table) {
    SCOPED_TRACE(d.name);
    Sample s = sampleVolume();
    ASSERT_NE(s.sapling, nullptr);
    ASSERT_NE(s.dir, nullptr);
    d.apply(s);
    ProdosVolume vol;
    std::string why;
    EXPECT_FALSE(prodosCheck(s.v.image.data(), s.v.blocks(), &vol, &why));
    EXPECT_NE(why.find(d.why), std::string::npos) << why;
  }
}

TEST(Prodos, NamesFollowTheRules) {
  for (const char* good : {"A", "PHOTO", "A.B.C", "Z123456789ABCDE"})
    EXPECT_TRUE(prodosNameValid(good)) << good;
  for (const char* bad : {"", "1A", ".A", "photo", "A B", "A123456789ABCDEF"})
    EXPECT_FALSE(prodosNameValid(bad)) << bad;
}

}  // namespace
