#ifndef VORLIX_FILES_SLURP_H
#define VORLIX_FILES_SLURP_H
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

struct SlurpFreer {
  void operator()(void* p) const { std::free(p); }
};

// A whole input stream in memory, for libraries that want the file at once.
struct Slurped {
  std::unique_ptr<uint8_t, SlurpFreer> bytes;
  size_t size = 0;
  bool tooLong = false;  // the stream delivered more than the cap
  bool notKind = false;  // the first bytes were not what the caller reads
};

// The most a stream is read into memory: a hostile endless stream that
// starts like a picture stops here (real HEIC, WebP and piped TIFF files are
// far smaller).
constexpr uint64_t SLURP_MAX_BYTES = uint64_t(256) << 20;

// Reads what `f` delivers from where it stands, growing the block as data
// comes, so a stream costs what it holds. First the opening SLURP_HEAD_BYTES
// (fewer if the stream ends) go to `headOk`; when it says no, reading stops
// with notKind set, so a device such as /dev/zero is not read on. Stops with
// tooLong set once more than `cap` bytes (at most SLURP_MAX_BYTES) came.
// False when memory runs out or on a read error; prints nothing.
constexpr size_t SLURP_HEAD_BYTES = 16;
[[nodiscard]] bool slurpStream(std::FILE* f, uint64_t cap, Slurped* out,
                               bool (*headOk)(const uint8_t* head, size_t n));

#endif  // VORLIX_FILES_SLURP_H
