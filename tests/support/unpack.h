#ifndef VORLIX_TESTS_SUPPORT_UNPACK_H
#define VORLIX_TESTS_SUPPORT_UNPACK_H
#include <cstddef>
#include <cstdint>
#include <vector>

// Expands a PackBytes stream of n bytes at p by the published unit rules
// (flag bits 7-6: literal, byte run, four-byte run, byte run of 4 x count).
// A unit whose data runs past the end makes *ok false (when given) and
// stops; the bytes expanded so far are returned.
std::vector<uint8_t> unpackBytes(const uint8_t* p, size_t n, bool* ok = nullptr);
inline std::vector<uint8_t> unpackBytes(const std::vector<uint8_t>& s, bool* ok = nullptr) {
  return unpackBytes(s.data(), s.size(), ok);
}

#endif  // VORLIX_TESTS_SUPPORT_UNPACK_H
