#ifndef VORLIX_FILES_STREAM_SIZE_H
#define VORLIX_FILES_STREAM_SIZE_H
#include <cstdint>
#include <cstdio>

// Bytes from the stream's position to its end, or UINT64_MAX when that is
// unknown (a stream that cannot seek, such as a pipe). The position is left
// where it was. The readers use it to refuse pictures a file cannot hold.
inline uint64_t streamBytesLeft(std::FILE* f) {
  long at = std::ftell(f);
  if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return UINT64_MAX;
  long end = std::ftell(f);
  if (std::fseek(f, at, SEEK_SET) != 0 || end < at) return UINT64_MAX;
  return uint64_t(end - at);
}

#endif  // VORLIX_FILES_STREAM_SIZE_H
