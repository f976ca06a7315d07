#include "support/apf_walk.h"

#include <cstring>

#include "support/unpack.h"

namespace {

struct Cursor {
  const std::vector<uint8_t>& b;
  size_t at;
  bool ok;
  uint32_t take(int n) {
    if (at + size_t(n) > b.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
    at += size_t(n);
    return v;
  }
  bool name(const char* s) {
    size_t n = std::strlen(s);
    if (take(1) != n || at + n > b.size() || std::memcmp(&b[at], s, n) != 0) return false;
    at += n;
    return true;
  }
};

bool fail(std::string* err, const std::string& why) {
  *err = why;
  return false;
}

}  // namespace

bool apfWalk(const std::vector<uint8_t>& file, ApfFile* apf, std::string* err) {
  Cursor c{file, 0, true};
  uint32_t mainLen = c.take(4);
  if (!c.name("MAIN")) return fail(err, "no MAIN name");
  if (c.take(2) != 0) return fail(err, "master mode not 0");
  if (c.take(2) != 320) return fail(err, "pixels per line not 320");
  if (c.take(2) != 16) return fail(err, "colour table count not 16");
  for (auto& table : apf->mainTables)
    for (auto& w : table) w = uint16_t(c.take(2));
  if (c.take(2) != 200) return fail(err, "scan line count not 200");
  uint32_t packed = 0;
  for (int y = 0; y < 200; ++y) {
    apf->packedLen[y] = uint16_t(c.take(2));
    apf->mode[y] = uint8_t(c.take(1));
    if (c.take(1) != 0) return fail(err, "directory byte 3 not 0");
    packed += apf->packedLen[y];
  }
  if (!c.ok) return fail(err, "truncated MAIN header");
  if (mainLen != 1329 + packed) return fail(err, "MAIN length does not match the lines");
  apf->lines.clear();
  for (int y = 0; y < 200; ++y) {
    size_t n = apf->packedLen[y];
    if (c.at + n > file.size()) return fail(err, "truncated scan lines");
    bool ok = false;
    std::vector<uint8_t> line = unpackBytes(&file[c.at], n, &ok);
    if (!ok || line.size() != 160)
      return fail(err, "line " + std::to_string(y) + " does not unpack to 160 bytes");
    apf->lines.insert(apf->lines.end(), line.begin(), line.end());
    c.at += n;
  }
  if (c.at != mainLen) return fail(err, "MAIN block does not end at its length");
  if (c.take(4) != 6415) return fail(err, "MULTIPAL length not 6415");
  if (!c.name("MULTIPAL")) return fail(err, "no MULTIPAL name");
  if (c.take(2) != 200) return fail(err, "MULTIPAL table count not 200");
  for (auto& table : apf->multipal)
    for (auto& w : table) w = uint16_t(c.take(2));
  if (!c.ok) return fail(err, "truncated MULTIPAL block");
  if (c.at != file.size()) return fail(err, "bytes after MULTIPAL");
  return true;
}

Pixel apfColour(uint16_t word) {
  return Pixel{uint8_t(((word >> 8) & 15) * 17), uint8_t(((word >> 4) & 15) * 17),
               uint8_t((word & 15) * 17)};
}

std::vector<Pixel> apfRender(const ApfFile& apf) {
  std::vector<Pixel> out;
  out.reserve(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t b = apf.lines[size_t(y) * 160 + size_t(x) / 2];
      int code = (x & 1) ? (b & 15) : (b >> 4);
      out.push_back(apfColour(apf.multipal[y][code]));
    }
  return out;
}
