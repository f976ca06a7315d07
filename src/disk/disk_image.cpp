#include "disk/disk_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "files/file_ptr.h"
#include "files/out_file.h"

namespace {

// An image file larger than this is no ProDOS volume: 65535 blocks, a 2IMG
// header and room for its comment.
constexpr size_t MAX_IMAGE_FILE_BYTES = size_t(64) << 20;
constexpr uint32_t TWOIMG_PRODOS_ORDER = 1;
constexpr uint32_t TWOIMG_LOCKED = 0x80000000u;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}
void putLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putLE32(uint8_t* p, uint32_t v) {
  putLE16(p, v);
  putLE16(p + 2, v >> 16);
}

std::string lowerExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

// The image name without its folder and extension.
std::string imageStem(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The 2IMG header of a new image of `blocks` blocks.
void putTwoImgHeader(uint8_t* h, uint32_t blocks) {
  std::memset(h, 0, TWOIMG_HEADER_BYTES);
  std::memcpy(h, "2IMG", 4);
  std::memcpy(h + 4, "VRLX", 4);  // creator
  putLE16(h + 8, TWOIMG_HEADER_BYTES);
  putLE16(h + 10, 1);  // version
  putLE32(h + 12, TWOIMG_PRODOS_ORDER);
  putLE32(h + 20, blocks);
  putLE32(h + 24, TWOIMG_HEADER_BYTES);  // data offset
  putLE32(h + 28, blocks * uint32_t(PRODOS_BLOCK_BYTES));
}

bool fail(const std::string& path, const std::string& why, int error = 0) {
  std::printf("Can't write disk image '%s': %s\n", path.c_str(), why.c_str());
  if (error) std::fprintf(stderr, "vorlix: %s: %s\n", path.c_str(), outReason(error).c_str());
  return false;
}

// Reads an existing image whole. 0 when it was read, else an errno, or -1
// with the reason in `why`.
int readImageFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* why) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return errno;
  struct stat st;
  if (fstat(fileno(f.get()), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return -1;
  }
  if (size_t(st.st_size) > MAX_IMAGE_FILE_BYTES) {
    *why = "too large for a ProDOS volume";
    return -1;
  }
  bytes->resize(size_t(st.st_size));
  size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f.get());
  if (std::ferror(f.get())) return errno ? errno : EIO;
  if (got != bytes->size() || std::fgetc(f.get()) != EOF) {
    *why = "the file changed while it was read";
    return -1;
  }
  return 0;
}

// The files as the volume writer takes them, with their ProDOS names.
std::vector<ProdosFileIn> volumeFiles(const std::vector<DiskFile>& files) {
  std::vector<std::string> names = diskFileNames(files);
  std::vector<ProdosFileIn> in(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    in[i] = ProdosFileIn{names[i], files[i].fileType, files[i].auxType, files[i].data.data(),
                         uint32_t(files[i].data.size())};
  return in;
}

// What was written must read back as a sound volume before it replaces anything.
bool selfCheck(const uint8_t* volume, size_t blocks, std::string* why) {
  ProdosVolume vol;
  if (prodosCheck(volume, blocks, &vol, why)) return true;
  *why = "the volume written does not read back (" + *why + ")";
  return false;
}

// A new volume of `blocks` blocks holding the files; false with the reason when they don't fit.
bool buildVolume(std::vector<uint8_t>* volume, uint32_t blocks, const std::string& name,
                 const std::vector<ProdosFileIn>& files, const ProdosTime& now, std::string* why) {
  volume->assign(size_t(blocks) * PRODOS_BLOCK_BYTES, 0);
  prodosFormat(volume->data(), blocks, name, now);
  ProdosVolume vol;
  return prodosCheck(volume->data(), blocks, &vol, why) &&
         prodosAddFiles(volume->data(), vol, files, now, why) &&
         selfCheck(volume->data(), blocks, why);
}

uint32_t blocksInUse(const std::vector<uint8_t>& volume) {
  ProdosVolume vol;
  std::string why;
  if (!prodosCheck(volume.data(), volume.size() / PRODOS_BLOCK_BYTES, &vol, &why)) return 0;
  uint32_t n = 0;
  for (uint8_t u : vol.inUse) n += u;
  return n;
}

// A new volume at the smallest size that holds the files (280, 1600, or as
// many blocks as they need), or at `blocks` when that is given.
bool newVolume(std::vector<uint8_t>* volume, uint32_t blocks, const std::string& name,
               const std::vector<ProdosFileIn>& files, const ProdosTime& now, std::string* why) {
  if (blocks) return buildVolume(volume, blocks, name, files, now, why);
  if (buildVolume(volume, DISK_525_BLOCKS, name, files, now, why)) return true;
  if (buildVolume(volume, DISK_35_BLOCKS, name, files, now, why)) return true;
  if (!buildVolume(volume, PRODOS_MAX_BLOCKS, name, files, now, why)) return false;
  // What the files took at the largest size, less its 16 bitmap blocks: a
  // smaller volume needs that plus its own bitmap, which may be one block more.
  uint32_t need = blocksInUse(*volume) - 16;
  uint32_t from = need + 1 > DISK_35_BLOCKS + 1 ? need + 1 : DISK_35_BLOCKS + 1;
  for (uint32_t n = from; n < from + 4 && n < PRODOS_MAX_BLOCKS; ++n)
    if (buildVolume(volume, n, name, files, now, why)) return true;
  return buildVolume(volume, PRODOS_MAX_BLOCKS, name, files, now, why);
}

// The bytes of a new image file of container `kind` around `volume`.
std::vector<uint8_t> newImageBytes(const std::vector<uint8_t>& volume, DiskContainer kind) {
  if (kind != DISK_2MG) return volume;
  uint8_t header[TWOIMG_HEADER_BYTES];
  putTwoImgHeader(header, uint32_t(volume.size() / PRODOS_BLOCK_BYTES));
  std::vector<uint8_t> bytes(header, header + TWOIMG_HEADER_BYTES);
  bytes.insert(bytes.end(), volume.begin(), volume.end());
  return bytes;
}

// Adds the files to the volume inside the image bytes; the rest of the file
// (a 2IMG header and comment, blocks past the volume) stays as it was.
bool addToImage(std::vector<uint8_t>* bytes, DiskContainer kind,
                const std::vector<ProdosFileIn>& files, const ProdosTime& now, std::string* why) {
  size_t offset = 0, blocks = 0;
  if (!diskImageBlocks(*bytes, kind, &offset, &blocks, why)) return false;
  uint8_t* volume = bytes->data() + offset;
  ProdosVolume vol;
  if (!prodosCheck(volume, blocks, &vol, why)) return false;
  return prodosAddFiles(volume, vol, files, now, why) && selfCheck(volume, blocks, why);
}

}  // namespace

DiskContainer diskContainerOf(const std::string& path) {
  std::string ext = lowerExtension(path);
  if (ext == ".po" || ext == ".hdv") return DISK_PO;
  if (ext == ".2mg") return DISK_2MG;
  return DISK_NONE;
}

std::string prodosNameFrom(const std::string& word, const char* fallback) {
  std::string name;
  for (char c : word) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep)
      name += c;
    else if (!name.empty() && name.back() != '.')
      name += '.';
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return fallback;
  if (name[0] >= '0' && name[0] <= '9') name = "P" + name;
  if (name.size() > 15) name.resize(15);
  while (name.back() == '.') name.pop_back();
  return name;
}

std::vector<std::string> diskFileNames(const std::vector<DiskFile>& files) {
  std::vector<std::string> names;
  std::set<std::string> taken{PRODOS_OVERFLOW_DIR};
  for (const DiskFile& f : files) {
    std::string base = prodosNameFrom(f.stem, "PICTURE");
    std::string name = base;
    for (int n = 2; taken.count(name); ++n) {
      std::string suffix = "." + std::to_string(n);
      name = base.substr(0, 15 - suffix.size()) + suffix;
    }
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

ProdosTime prodosNow() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  ProdosTime now;
  now.year = local.tm_year + 1900;
  now.month = local.tm_mon + 1;
  now.day = local.tm_mday;
  now.hour = local.tm_hour;
  now.minute = local.tm_min;
  return now;
}

bool diskImageBlocks(const std::vector<uint8_t>& bytes, DiskContainer kind, size_t* offset,
                     size_t* blocks, std::string* why) {
  if (kind == DISK_2MG) {
    const uint8_t* h = bytes.data();
    if (bytes.size() < TWOIMG_HEADER_BYTES || std::memcmp(h, "2IMG", 4) != 0) {
      *why = "not a 2IMG file";
      return false;
    }
    if (le32(h + 12) != TWOIMG_PRODOS_ORDER) {
      *why = "the 2IMG file does not hold its blocks in ProDOS order";
      return false;
    }
    if (le32(h + 16) & TWOIMG_LOCKED) {
      *why = "the 2IMG file is marked locked";
      return false;
    }
    size_t at = le32(h + 24), len = le32(h + 28);
    if (at < TWOIMG_HEADER_BYTES || at > bytes.size() || len > bytes.size() - at ||
        len % PRODOS_BLOCK_BYTES ||
        (le32(h + 20) != 0 && le32(h + 20) * PRODOS_BLOCK_BYTES != len)) {
      *why = "the 2IMG header does not match the file";
      return false;
    }
    *offset = at;
    *blocks = len / PRODOS_BLOCK_BYTES;
    return true;
  }
  if (bytes.size() % PRODOS_BLOCK_BYTES) {
    *why = "its size is not a whole number of 512-byte blocks";
    return false;
  }
  *offset = 0;
  *blocks = bytes.size() / PRODOS_BLOCK_BYTES;
  return true;
}

bool diskImageWrite(const std::string& path, uint32_t blocks, const std::vector<DiskFile>& files,
                    const ProdosTime& now) {
  DiskContainer kind = diskContainerOf(path);
  if (kind == DISK_NONE) return fail(path, "not a .po, .hdv or .2mg name");
  std::vector<ProdosFileIn> in = volumeFiles(files);
  std::vector<uint8_t> bytes;
  std::string why;
  int error = readImageFile(path, &bytes, &why);
  if (error == ENOENT) {
    std::vector<uint8_t> volume;
    if (!newVolume(&volume, blocks, prodosNameFrom(imageStem(path), "VORLIX"), in, now, &why))
      return fail(path, why);
    bytes = newImageBytes(volume, kind);
  } else if (error > 0) {
    return fail(path, outReason(error));
  } else if (error < 0 || !addToImage(&bytes, kind, in, now, &why)) {
    return fail(path, why);
  }
  if (!outWriteBytes(path.c_str(), bytes.data(), bytes.size(), &error))
    return fail(path, error ? outReason(error) : "the file could not be written", error);
  return true;
}
