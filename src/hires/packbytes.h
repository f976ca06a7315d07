#ifndef VORLIX_HIRES_PACKBYTES_H
#define VORLIX_HIRES_PACKBYTES_H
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

#endif  // VORLIX_HIRES_PACKBYTES_H
