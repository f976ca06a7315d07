#include "disk/disk_image.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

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

// The image file being added to: open for reading and writing, and locked.
struct ImageFile {
  int fd = -1;
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ~ImageFile() {
    if (fd >= 0) close(fd);  // releases the lock too
  }
};

constexpr int LOCK_QUIET_POLLS = 50;  // 1 s in steps of 20 ms before the note
constexpr int IMAGE_TRIES = 20;       // the name found leading elsewhere after locking

// Takes the image's lock, waiting for another run that holds it; after a
// second says so once on standard error. False with errno set.
bool lockImage(int fd, const std::string& path) {
  timespec step{0, 20000000};
  for (int i = 0; i < LOCK_QUIET_POLLS; ++i) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    nanosleep(&step, nullptr);
  }
  std::fprintf(stderr, "vorlix: note: waiting for another run to finish with '%s'\n", path.c_str());
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

// What the name leads to must be a regular file that may be written: its
// kind is checked before it is opened, so a FIFO never blocks the run; as
// root, where the system lets every file be written, an image without its
// owner's write permission counts as read-only. 0, or ENOENT when nothing
// has the name, else an errno, or -1 with the reason in `why`.
int checkImageName(const std::string& path, struct stat* st, std::string* why) {
  if (stat(path.c_str(), st) != 0) {
    int error = errno;
    struct stat link;
    if (error != ENOENT || lstat(path.c_str(), &link) != 0) return error;
    *why = "it is a symbolic link that leads to no file";
    return -1;
  }
  if (!S_ISREG(st->st_mode)) {
    *why = "not a regular file";
    return -1;
  }
  if (geteuid() == 0 && !(st->st_mode & S_IWUSR)) {
    *why = "the image is read-only (its owner may not write it)";
    return -1;
  }
  if (size_t(st->st_size) > MAX_IMAGE_FILE_BYTES) {
    *why = "too large for a ProDOS volume";
    return -1;
  }
  return 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens and locks the image the name leads to (through symbolic links),
// making sure after the lock is taken that the name still leads to that
// file: an earlier run may have replaced it. Returns as checkImageName; 1
// when the name led elsewhere and the caller should try again.
int openImage(const std::string& path, ImageFile* img, std::string* why) {
  struct stat st, locked;
  int error = checkImageName(path, &st, why);
  if (error) return error;
  img->fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (img->fd < 0) return errno == ENOENT ? 1 : errno;
  if (fstat(img->fd, &locked) != 0) return errno;
  if (!sameFile(st, locked)) return 1;
  if (!lockImage(img->fd, path)) return errno;
  error = checkImageName(path, &st, why);
  if (error == ENOENT) return 1;
  if (error) return error;
  return sameFile(st, locked) ? 0 : 1;
}

// Reads the locked image whole. 0, an errno, or -1 with the reason in `why`.
int readImage(int fd, std::vector<uint8_t>* bytes, std::string* why) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (size_t(st.st_size) > MAX_IMAGE_FILE_BYTES) {
    *why = "too large for a ProDOS volume";
    return -1;
  }
  bytes->resize(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    ssize_t n = pread(fd, bytes->data() + got, bytes->size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += size_t(n);
  }
  if (got != bytes->size()) {
    *why = "the file changed while it was read";
    return -1;
  }
  return 0;
}

// Writes the blocks of `now` that differ from `was` into the image in place,
// then waits until they are on the disk. SIGINT, SIGTERM and SIGHUP wait
// until the image is whole again. 0 or an errno.
int writeInPlace(int fd, const std::vector<uint8_t>& was, const std::vector<uint8_t>& now) {
  sigset_t hold, before;
  sigemptyset(&hold);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&hold, sig);
  pthread_sigmask(SIG_BLOCK, &hold, &before);
  int error = 0;
  for (size_t at = 0; at < now.size() && !error; at += PRODOS_BLOCK_BYTES) {
    size_t len = std::min(PRODOS_BLOCK_BYTES, now.size() - at);
    if (!std::memcmp(was.data() + at, now.data() + at, len)) continue;
    for (size_t done = 0; done < len && !error;) {
      ssize_t n = pwrite(fd, now.data() + at + done, len - done, off_t(at + done));
      if (n > 0) done += size_t(n);
      if (n < 0 && errno != EINTR) error = errno;
      if (n == 0) error = EIO;
    }
  }
  if (!error && fdatasync(fd) != 0) error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

// Publishes a new image under `path` unless something took the name
// meanwhile (another run): 0, EEXIST, or another errno.
int writeNewImage(const std::string& path, const std::vector<uint8_t>& bytes) {
  OutFile of;
  if (!outOpen(of, path.c_str())) return of.error;
  // A short write leaves the stream's error set, which the commit reports.
  if (!bytes.empty()) (void)std::fwrite(bytes.data(), 1, bytes.size(), of.f);
  return outCommitNew(of) ? 0 : of.error;
}

// The entry called `name` in the volume directory or the overflow directory.
const ProdosEntry* entryNamed(const ProdosVolume& vol, const std::string& name) {
  for (const ProdosEntry& e : vol.entries)
    if (e.name == name && e.storage != PRODOS_DIRECTORY &&
        (e.dir == 0 || vol.dirs[size_t(e.dir)].name == PRODOS_OVERFLOW_DIR))
      return &e;
  return nullptr;
}

// ---- Names across runs -------------------------------------------------------
//
// A name cut to 15 characters can come from many pictures, so the disk keeps,
// in the text file DISK_NAMES_FILE, which picture each cut name was made for:
// one line per name, "NAME stem" and a carriage return. A cut name is replaced
// only by the picture it was made for; another picture whose name cuts the
// same gets a name of its own, and a run of the same command finds its names
// again. Names not cut are replaced as always, unless the file notes them as
// another picture's.

constexpr uint8_t TXT_FILE_TYPE = 0x04;

struct NameNote {
  std::string name, stem;
};

// The stem as a note keeps it: on one line.
std::string noteStem(const std::string& stem) {
  std::string s = stem;
  for (char& c : s)
    if (c == '\r' || c == '\n') c = '?';
  return s;
}

// The notes on a checked volume, for names it still holds. `own` is false when
// a file of that name is no text file: then notes are neither read nor written.
std::vector<NameNote> readNameNotes(const uint8_t* volume, size_t blocks, const ProdosVolume& vol,
                                    bool* own) {
  std::vector<NameNote> notes;
  std::vector<uint8_t> text;
  const ProdosEntry* e = entryNamed(vol, DISK_NAMES_FILE);
  *own = !e || e->fileType == TXT_FILE_TYPE;
  if (!e || !*own || !prodosFileData(volume, blocks, *e, &text)) return notes;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] != '\r') ++end;
    std::string line(text.begin() + long(at), text.begin() + long(end));
    size_t space = line.find(' ');
    std::string name = line.substr(0, space);
    if (space != std::string::npos && prodosNameValid(name) && entryNamed(vol, name))
      notes.push_back(NameNote{name, line.substr(space + 1)});
    at = end + 1;
  }
  return notes;
}

std::vector<uint8_t> nameNotesText(const std::vector<NameNote>& notes) {
  std::string text;
  for (const NameNote& n : notes) text += n.name + " " + n.stem + "\r";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The stem a note gives `name`; null when none does.
const std::string* notedStem(const std::vector<NameNote>& notes, const std::string& name) {
  for (const NameNote& n : notes)
    if (n.name == name) return &n.stem;
  return nullptr;
}

// The files of a run as the volume writer takes them, with what they point at.
struct RunFiles {
  std::vector<std::string> names;
  std::vector<uint8_t> notesText;
  std::vector<ProdosFileIn> in;
};

// A name nothing holds: `base` cut to make room for ".2", ".3", ...
std::string freeName(const std::string& base, const std::set<std::string>& taken) {
  for (int n = 2;; ++n) {
    std::string suffix = "." + std::to_string(n);
    std::string name = base.substr(0, 15 - suffix.size()) + suffix;
    if (!taken.count(name)) return name;
  }
}

// Settles the name of file `i` against the volume (null for a new one) and
// the notes, noting on standard error when a picture is given a name of its own.
void settleName(RunFiles& run, size_t i, const DiskFile& f, const ProdosVolume* vol,
                std::vector<NameNote>& notes, std::set<std::string>& taken,
                std::set<std::string>& settled, const std::string& path) {
  std::string stem = noteStem(f.stem);
  bool cut = prodosNameCut(f.stem);
  std::string& name = run.names[i];
  for (const NameNote& n : notes)  // a name this picture had before, not yet used in this run
    if (cut && n.stem == stem && !settled.count(n.name)) {
      name = n.name;
      settled.insert(name);
      return;
    }
  const std::string* owner = notedStem(notes, name);
  bool held =
      settled.count(name) || (vol && entryNamed(*vol, name) && (owner ? *owner != stem : cut));
  if (held) {
    std::string other = name;
    name = freeName(prodosNameFrom(f.stem, "PICTURE"), taken);
    std::fprintf(stderr, "vorlix: note: '%s' goes onto %s as %s: %s there is another picture's\n",
                 f.stem.c_str(), path.c_str(), name.c_str(), other.c_str());
  }
  taken.insert(name);
  settled.insert(name);
  if (cut && !notedStem(notes, name)) notes.push_back(NameNote{name, stem});
}

// The run's files with their ProDOS names settled against the volume `vol`
// at `volume` (null for a new image), and the notes file when it changed.
void runFiles(RunFiles& run, const std::vector<DiskFile>& files, const ProdosVolume* vol,
              const uint8_t* volume, size_t blocks, const std::string& path) {
  run.names = diskFileNames(files);
  bool own = true;
  std::vector<NameNote> notes;
  if (vol) notes = readNameNotes(volume, blocks, *vol, &own);
  std::vector<uint8_t> before = nameNotesText(notes);
  std::set<std::string> taken(run.names.begin(), run.names.end()), settled;
  taken.insert(DISK_NAMES_FILE);
  taken.insert(PRODOS_OVERFLOW_DIR);
  if (vol)
    for (const ProdosEntry& e : vol->entries) taken.insert(e.name);
  for (const NameNote& n : notes) taken.insert(n.name);
  for (size_t i = 0; i < files.size(); ++i)
    settleName(run, i, files[i], vol, notes, taken, settled, path);
  run.in.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    run.in[i] = ProdosFileIn{run.names[i], files[i].fileType, files[i].auxType,
                             files[i].data.data(), uint32_t(files[i].data.size())};
  run.notesText = nameNotesText(notes);
  bool hadFile = vol && entryNamed(*vol, DISK_NAMES_FILE);
  if (own && run.notesText != before && (hadFile || !notes.empty()))
    run.in.push_back(ProdosFileIn{DISK_NAMES_FILE, TXT_FILE_TYPE, 0, run.notesText.data(),
                                  uint32_t(run.notesText.size())});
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

// One line a file on standard output, once the image is written: added or
// replaced, its path on the disk, type, auxiliary type and blocks.
void reportFiles(const std::string& path, const ProdosVolume* before,
                 const std::vector<uint8_t>& image, DiskContainer kind,
                 const std::vector<ProdosFileIn>& files) {
  size_t offset = 0, blocks = 0;
  ProdosVolume after;
  std::string why;
  if (!diskImageBlocks(image, kind, &offset, &blocks, &why) ||
      !prodosCheck(image.data() + offset, blocks, &after, &why))
    return;  // checked before it was written: does not happen
  for (const ProdosFileIn& f : files) {
    const ProdosEntry* e = entryNamed(after, f.name);
    if (!e) continue;
    bool replaced = before && entryNamed(*before, f.name);
    std::printf("%s '%s' ($%02X/$%04X, %u block%s) %s %s\n", replaced ? "Replaced" : "Added",
                prodosPath(after, *e).c_str(), e->fileType, e->auxType, unsigned(e->blocksUsed),
                e->blocksUsed == 1 ? "" : "s", replaced ? "on" : "to", path.c_str());
  }
}

// The reason an existing image can't take the files, with what to do when it is full.
std::string addFailure(const std::string& why) {
  if (why.compare(0, 16, "the disk is full") != 0) return why;
  return why +
         "; an existing image keeps its size: name a new image for a larger one "
         "(-disksize up to 65535 blocks)";
}

// The bytes of a new image of container `kind` holding the files, named as
// `run` settles them; false with the reason when they don't fit.
bool newImage(const std::string& path, DiskContainer kind, uint32_t blocks,
              const std::vector<DiskFile>& files, const ProdosTime& now, RunFiles* run,
              std::vector<uint8_t>* bytes, std::string* why) {
  runFiles(*run, files, nullptr, nullptr, 0, path);
  std::vector<uint8_t> volume;
  if (!newVolume(&volume, blocks, prodosNameFrom(imageStem(path), "VORLIX"), run->in, now, why))
    return false;
  *bytes = newImageBytes(volume, kind);
  return true;
}

// A new image holding the files, published only when nothing took the name
// meanwhile. 0 when written, EEXIST when something took it, -1 after a message.
int makeImage(const std::string& path, DiskContainer kind, uint32_t blocks,
              const std::vector<DiskFile>& files, const ProdosTime& now) {
  RunFiles run;
  std::vector<uint8_t> bytes;
  std::string why;
  if (!newImage(path, kind, blocks, files, now, &run, &bytes, &why)) return fail(path, why), -1;
  int error = writeNewImage(path, bytes);
  if (error == EEXIST) return error;
  if (error) return fail(path, outReason(error), error), -1;
  reportFiles(path, nullptr, bytes, kind, run.in);
  return 0;
}

// Adds the files to the locked image `fd`; what else the file holds (a 2IMG
// header and comment, blocks past the volume) stays as it was.
bool addToImage(const std::string& path, DiskContainer kind, int fd,
                const std::vector<DiskFile>& files, const ProdosTime& now) {
  std::vector<uint8_t> was;
  std::string why;
  int error = readImage(fd, &was, &why);
  if (error) return error > 0 ? fail(path, outReason(error), error) : fail(path, why);
  size_t offset = 0, blocks = 0;
  ProdosVolume before;
  if (!diskImageBlocks(was, kind, &offset, &blocks, &why) ||
      !prodosCheck(was.data() + offset, blocks, &before, &why))
    return fail(path, why);
  RunFiles run;
  runFiles(run, files, &before, was.data() + offset, blocks, path);
  std::vector<uint8_t> bytes = was;
  uint8_t* volume = bytes.data() + offset;
  if (!prodosAddFiles(volume, before, run.in, now, &why) || !selfCheck(volume, blocks, &why))
    return fail(path, addFailure(why));
  error = writeInPlace(fd, was, bytes);
  if (error) return fail(path, outReason(error), error);
  reportFiles(path, &before, bytes, kind, run.in);
  return true;
}

}  // namespace

DiskContainer diskContainerOf(const std::string& path) {
  std::string ext = lowerExtension(path);
  if (ext == ".po" || ext == ".hdv") return DISK_PO;
  if (ext == ".2mg") return DISK_2MG;
  return DISK_NONE;
}

namespace {

// The name prodosNameFrom makes, before it is cut to 15 characters.
std::string prodosNameWhole(const std::string& word) {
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
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name = "P" + name;
  return name;
}

}  // namespace

bool prodosNameCut(const std::string& word) { return prodosNameWhole(word).size() > 15; }

std::string prodosNameFrom(const std::string& word, const char* fallback) {
  std::string name = prodosNameWhole(word);
  if (name.empty()) return fallback;
  if (name.size() > 15) name.resize(15);
  while (name.back() == '.') name.pop_back();
  return name;
}

std::vector<std::string> diskFileNames(const std::vector<DiskFile>& files) {
  std::vector<std::string> names;
  std::set<std::string> taken{PRODOS_OVERFLOW_DIR, DISK_NAMES_FILE};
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
  for (int tries = 0; tries < IMAGE_TRIES; ++tries) {
    ImageFile img;
    std::string why;
    int error = openImage(path, &img, &why);
    if (error == 1) continue;
    if (error < 0) return fail(path, why);
    if (error > 0 && error != ENOENT) return fail(path, outReason(error), error);
    if (error == 0) return addToImage(path, kind, img.fd, files, now);
    error = makeImage(path, kind, blocks, files, now);
    if (error != EEXIST) return error == 0;
    // Another run made the image meanwhile: add to that one.
  }
  return fail(path, "another program keeps replacing it");
}

bool diskImageRead(const std::string& path, std::vector<uint8_t>* bytes, size_t* offset,
                   size_t* blocks, ProdosVolume* vol, std::string* why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *why = outReason(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return false;
  }
  ImageFile img;
  img.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int error = img.fd < 0 ? errno : readImage(img.fd, bytes, why);
  if (error > 0) *why = outReason(error);
  return error == 0 && diskImageCheck(*bytes, diskContainerOf(path), offset, blocks, vol, why);
}

bool diskImageCheck(const std::vector<uint8_t>& bytes, DiskContainer kind, size_t* offset,
                    size_t* blocks, ProdosVolume* vol, std::string* why) {
  if (bytes.size() > MAX_IMAGE_FILE_BYTES) {
    *why = "too large for a ProDOS volume";
    return false;
  }
  return diskImageBlocks(bytes, kind, offset, blocks, why) &&
         prodosCheck(bytes.data() + *offset, *blocks, vol, why);
}

bool diskImageMake(const std::string& path, uint32_t blocks, const std::vector<DiskFile>& files,
                   const ProdosTime& now, std::vector<uint8_t>* bytes, std::string* why) {
  DiskContainer kind = diskContainerOf(path);
  if (kind == DISK_NONE) {
    *why = "not a .po, .hdv or .2mg name";
    return false;
  }
  RunFiles run;
  return newImage(path, kind, blocks, files, now, &run, bytes, why);
}
