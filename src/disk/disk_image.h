#ifndef VORLIX_DISK_DISK_IMAGE_H
#define VORLIX_DISK_DISK_IMAGE_H
#include <cstdint>
#include <string>
#include <vector>

#include "disk/prodos.h"

// Disk image files holding one ProDOS volume, and the naming of what goes in.
// Containers, by the image name's extension (any case): .po and .hdv are the
// volume's blocks in ProDOS order and nothing else; .2mg is a 64-byte 2IMG
// header (creator "VRLX", version 1, ProDOS order, no comment, no creator
// data) followed by the blocks.

enum DiskContainer { DISK_NONE, DISK_PO, DISK_2MG };

constexpr uint32_t DISK_MIN_BLOCKS = 7;    // boot blocks, volume directory, one bitmap block
constexpr uint32_t DISK_525_BLOCKS = 280;  // 140 KB
constexpr uint32_t DISK_35_BLOCKS = 1600;  // 800 KB
constexpr size_t TWOIMG_HEADER_BYTES = 64;

// The container an image name asks for; DISK_NONE for any other extension.
DiskContainer diskContainerOf(const std::string& path);

// A ProDOS name made from `word` (a file's base name): ASCII letters in upper
// case, digits kept, every run of other characters (periods too) one period,
// periods at the ends dropped; a "P" in front when it starts with a digit;
// cut to 15 characters (and trailing periods after the cut dropped).
// `fallback` when nothing is left.
std::string prodosNameFrom(const std::string& word, const char* fallback);

// Whether prodosNameFrom cuts the name made from `word` to 15 characters.
bool prodosNameCut(const std::string& word);

// The text file (type $04) on a disk that says which picture each cut name
// was made for: lines "NAME stem", each ending in a carriage return.
constexpr const char* DISK_NAMES_FILE = "VORLIX.NAMES";

// One Apple II file of a run, named from the picture's base name `stem`.
struct DiskFile {
  std::string stem;
  uint8_t fileType = 0;
  uint16_t auxType = 0;
  std::vector<uint8_t> data;
};

// ProDOS names for the files of one image, in order: each from its stem
// ("PICTURE" when nothing is left); a name already taken in this list,
// PRODOS_OVERFLOW_DIR or DISK_NAMES_FILE, gets ".2", ".3", ... (the name cut
// to make room).
std::vector<std::string> diskFileNames(const std::vector<DiskFile>& files);

// The local time now, as ProDOS dates keep it.
ProdosTime prodosNow();

// Puts `files` into the image `path`, which is created when missing, in
// `blocks` blocks or, with 0, in the smallest of 280, 1600 or as many blocks
// as the files need (at most 65535); the volume is named from the image's
// base name ("VORLIX" when nothing is left). A new image is written whole and
// published only if no other run made one meanwhile (else the files are added
// to that one). An existing image (symbolic links followed) is locked (waiting
// for another run holding it, with a note on standard error after a second),
// checked, and keeps its size; its changed blocks are written in place, so
// its links, mode and owner stay. A cut name meeting another picture's file
// gets a name of its own, with a note on standard error. On success prints
// one line per file on standard output ("Added 'P' ($06/$2000, 17 blocks) to
// photos.po", or "Replaced ... on"). On failure the image stays as it was
// (unless the system fails the in-place write itself), and the function
// prints "Can't write disk image '<path>': <reason>\n" on standard output
// (and a system error on standard error) and returns false.
[[nodiscard]] bool diskImageWrite(const std::string& path, uint32_t blocks,
                                  const std::vector<DiskFile>& files, const ProdosTime& now);

// The bytes of a new image named `path` holding `files`, as diskImageWrite
// makes an image that is missing (sizes, volume and file names alike), in
// memory. False with the reason in `why` (a wrong name, files that don't
// fit). Nothing is written; a cut name given a name of its own is noted on
// standard error.
[[nodiscard]] bool diskImageMake(const std::string& path, uint32_t blocks,
                                 const std::vector<DiskFile>& files, const ProdosTime& now,
                                 std::vector<uint8_t>* bytes, std::string* why);

// The volume held by the image bytes `bytes` of container `kind`: where its
// blocks start and how many there are. False with the reason in `why` when the
// container is damaged or foreign. Prints nothing.
[[nodiscard]] bool diskImageBlocks(const std::vector<uint8_t>& bytes, DiskContainer kind,
                                   size_t* offset, size_t* blocks, std::string* why);

// Checks the image bytes `bytes` of container `kind` as -view reads an image:
// not larger than any image is, the container whole, the volume as
// prodosCheck checks it. Fills *offset, *blocks and *vol as diskImageRead
// does; false with the reason in `why`. Prints nothing.
[[nodiscard]] bool diskImageCheck(const std::vector<uint8_t>& bytes, DiskContainer kind,
                                  size_t* offset, size_t* blocks, ProdosVolume* vol,
                                  std::string* why);

// Reads the image `path` (a .po, .hdv or .2mg name) whole and checks its
// volume: the bytes in *bytes, the volume from *offset, *blocks blocks long,
// described by *vol. Its kind is checked before it is opened, so a FIFO does
// not block. False with the reason in `why` (a system error's text, not a
// regular file, too large, damaged or foreign). Prints nothing.
[[nodiscard]] bool diskImageRead(const std::string& path, std::vector<uint8_t>* bytes,
                                 size_t* offset, size_t* blocks, ProdosVolume* vol,
                                 std::string* why);

#endif  // VORLIX_DISK_DISK_IMAGE_H
