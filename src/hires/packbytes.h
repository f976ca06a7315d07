#ifndef VORLIX_HIRES_PACKBYTES_H
#define VORLIX_HIRES_PACKBYTES_H
#include <cstddef>
#include <cstdint>

// A growable output block: p start, n write cursor, len bytes written, size
// bytes allocated (a multiple of 4096).
struct obuf {
  uint8_t* p;
  uint8_t* n;
  uint32_t len;
  uint32_t size;
};

// Starts `ob` on a fresh 4096-byte block. 1 on success, 0 when memory ran out.
int initobuf(obuf* ob);
// Makes room for `len` (at most 65) more bytes, growing the block by 4096.
// 1 on success, 0 (record unchanged) when memory ran out.
int ckobuf(obuf* ob, int len);

// Packs `len` bytes at `vp` into a PackBytes stream in a new block described
// by `out`; the caller releases out->p with free(). False, with out->p null,
// when memory ran out. Prints nothing.
[[nodiscard]] bool packBytes(const void* vp, uint32_t len, obuf* out);

// Packs the `len` bytes at `buf` and copies the stream over them (`buf` must
// have room for it: len + ceil(len / 64) bytes). Returns the stream length,
// or 0 with `buf` untouched when memory ran out. Prints nothing.
uint32_t packBytesInPlace(uint8_t* buf, uint32_t len);

// How expanding a PackBytes stream ended.
enum UnpackResult {
  UNPACK_OK = 0,    // every unit expanded within the room given
  UNPACK_CUT,       // the last unit's data runs past the end of the stream
  UNPACK_OVERFLOW,  // the stream expands to more than the room given
};
// Expands the `n`-byte PackBytes stream at `in` into `out`, which has room
// for `room` bytes; *outLen receives the bytes expanded (at most `room`, also
// on failure). A stream that claims more than `room` is refused as soon as a
// unit would pass it, so no claim sizes anything. Prints nothing.
[[nodiscard]] UnpackResult unpackBytesInto(const uint8_t* in, size_t n, uint8_t* out, size_t room,
                                           size_t* outLen);

#endif  // VORLIX_HIRES_PACKBYTES_H
