#include "files/slurp.h"

#include <algorithm>

bool slurpStream(std::FILE* f, uint64_t cap, Slurped* out,
                 bool (*headOk)(const uint8_t* head, size_t n)) {
  cap = std::min(cap, SLURP_MAX_BYTES);
  size_t room = 65536;
  uint8_t* p = static_cast<uint8_t*>(std::malloc(room));
  if (!p) return false;
  out->bytes.reset(p);
  size_t have = std::fread(p, 1, SLURP_HEAD_BYTES, f);
  if (!headOk(p, have)) {
    out->notKind = true;
    return !std::ferror(f);
  }
  for (;;) {
    if (have == room) {
      // Never more than one byte past the cap, so the cap bounds the block.
      size_t more = size_t(std::min<uint64_t>(uint64_t(room) * 2, cap + 1));
      if (more <= room) {
        out->tooLong = true;
        break;
      }
      void* grown = std::realloc(p, more);
      if (!grown) return false;
      out->bytes.release();
      p = static_cast<uint8_t*>(grown);
      out->bytes.reset(p);
      room = more;
    }
    size_t n = std::fread(p + have, 1, room - have, f);
    have += n;
    if (have > cap) {
      out->tooLong = true;
      break;
    }
    if (n == 0) break;
  }
  out->size = have;
  return !std::ferror(f);
}
