#include "hires/packbytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t OBUF_STEP = 4096;
// Run and pattern counts top out at 64 units of 4 bytes, so looking further
// ahead than this never changes the unit that is written.
constexpr uint32_t LOOKAHEAD_MAX = 256;

void putByte(obuf* o, uint8_t b) {
  *o->n++ = b;
  o->len++;
}

// Number of bytes from ip equal to ip[0], at most `avail`.
uint32_t runLength(const uint8_t* ip, uint32_t avail) {
  uint32_t r = 1;
  while (r < avail && ip[r] == ip[0]) ++r;
  return r;
}

// Length of the stretch from ip that repeats its first four bytes, at most `avail` (>= 4).
uint32_t patternLength(const uint8_t* ip, uint32_t avail) {
  uint32_t k = 0;
  while (4 + k < avail && ip[4 + k] == ip[k]) ++k;
  return 4 + k;
}

uint32_t minU(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Writes the pending literals bp..ip as units of at most 64 bytes.
[[nodiscard]] bool flushLiterals(obuf* o, const uint8_t*& bp, const uint8_t* ip) {
  uint32_t m = uint32_t(ip - bp);
  while (m > 0) {
    uint32_t x = minU(m, 64);
    if (!ckobuf(o, int(x + 1))) return false;
    putByte(o, uint8_t(x - 1));
    std::memcpy(o->n, bp, x);
    o->n += x;
    o->len += x;
    bp += x;
    m -= x;
  }
  return true;
}

// Writes a run of `rlen` >= 3 bytes b; sets `used` to the bytes it covers.
[[nodiscard]] bool putByteRun(obuf* o, uint8_t b, uint32_t rlen, uint32_t& used) {
  if (!ckobuf(o, 2)) return false;
  if (rlen <= 7 && rlen % 4 != 0) {  // 3, 5, 6, 7: the short form
    putByte(o, uint8_t(0x40 | (rlen - 1)));
    used = rlen;
  } else {  // 4 or 8+: the long form, 4 bytes per count; the rest is packed afresh
    uint32_t count = minU(rlen / 4, 64);
    putByte(o, uint8_t(0xC0 | (count - 1)));
    used = 4 * count;
  }
  putByte(o, b);
  return true;
}

// Writes the four bytes at ip repeated plen / 4 times; sets `used` to the bytes it covers.
[[nodiscard]] bool putPatternRun(obuf* o, const uint8_t* ip, uint32_t plen, uint32_t& used) {
  if (!ckobuf(o, 5)) return false;
  uint32_t count = minU(plen / 4, 64);
  putByte(o, uint8_t(0x80 | (count - 1)));
  for (int i = 0; i < 4; ++i) putByte(o, ip[i]);
  used = 4 * count;
  return true;
}

// Writes the unit that starts at ip, if any: a byte run of 3 or more wins
// over a four-byte pattern. Sets `used` to 0 when the byte stays a literal.
[[nodiscard]] bool packStep(obuf* o, const uint8_t*& bp, const uint8_t* ip, uint32_t ilen,
                            uint32_t& used) {
  used = 0;
  uint32_t rlen = runLength(ip, minU(ilen, LOOKAHEAD_MAX));
  if (rlen >= 3) return flushLiterals(o, bp, ip) && putByteRun(o, ip[0], rlen, used);
  if (ilen <= 7) return true;  // too short for a pattern repeated twice
  uint32_t plen = patternLength(ip, minU(ilen, LOOKAHEAD_MAX));
  if (plen < 8) return true;
  return flushLiterals(o, bp, ip) && putPatternRun(o, ip, plen, used);
}

// Packs the whole input into `o`. False when memory ran out.
[[nodiscard]] bool packInto(obuf* o, const uint8_t* vp, uint32_t len) {
  const uint8_t* ip = vp;
  const uint8_t* bp = vp;  // first pending literal
  uint32_t ilen = len;
  while (ilen > 0) {
    uint32_t used = 0;
    if (!packStep(o, bp, ip, ilen, used)) return false;
    if (used == 0) {
      used = 1;  // no unit starts here: the byte waits as a pending literal
    } else {
      bp = ip + used;
    }
    ip += used;
    ilen -= used;
  }
  return flushLiterals(o, bp, ip);
}

}  // namespace

int initobuf(obuf* o) {
  o->len = 0;
  o->size = OBUF_STEP;
  o->p = static_cast<uint8_t*>(std::malloc(OBUF_STEP));
  o->n = o->p;
  return o->p != nullptr;
}

int ckobuf(obuf* o, int len) {
  if (uint64_t(o->len) + uint32_t(len) <= o->size) return 1;
  // One step always suffices: no unit is longer than 65 bytes.
  auto* grown = static_cast<uint8_t*>(std::realloc(o->p, o->size + OBUF_STEP));
  if (!grown) return 0;
  o->p = grown;
  o->n = grown + o->len;
  o->size += OBUF_STEP;
  return 1;
}

bool packBytes(const void* vp, uint32_t len, obuf* out) {
  if (!initobuf(out)) {
    out->p = out->n = nullptr;
    return false;
  }
  if (!packInto(out, static_cast<const uint8_t*>(vp), len)) {
    std::free(out->p);  // a failed call hands out no block
    out->p = out->n = nullptr;
    return false;
  }
  return true;
}

uint32_t packBytesInPlace(uint8_t* buf, uint32_t len) {
  obuf o;
  if (!packBytes(buf, len, &o)) return 0;
  std::memcpy(buf, o.p, o.len);
  std::free(o.p);
  return o.len;
}

UnpackResult unpackBytesInto(const uint8_t* in, size_t n, uint8_t* out, size_t room,
                             size_t* outLen) {
  size_t i = 0, o = 0;
  UnpackResult result = UNPACK_OK;
  while (i < n) {
    int kind = in[i] >> 6;  // 0 literal, 1 byte run, 2 four-byte run, 3 byte run of 4 x count
    size_t count = (in[i] & 0x3Fu) + 1;
    size_t data = kind == 0 ? count : kind == 2 ? 4 : 1;
    size_t expands = kind == 0 || kind == 1 ? count : 4 * count;
    ++i;
    if (n - i < data) {
      result = UNPACK_CUT;
      break;
    }
    if (room - o < expands) {
      result = UNPACK_OVERFLOW;
      break;
    }
    if (kind == 0) std::memcpy(out + o, in + i, count);
    else if (kind == 2)
      for (size_t k = 0; k < count; ++k) std::memcpy(out + o + 4 * k, in + i, 4);
    else std::memset(out + o, in[i], expands);
    o += expands;
    i += data;
  }
  *outLen = o;
  return result;
}
