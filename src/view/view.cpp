#include "view/view.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "display/shr_display.h"
#include "hires/lores.h"
#include "hires/packbytes.h"
#include "hires/screen.h"

namespace {

constexpr size_t HGR_MIN_BYTES = 8184;  // a screen saved without its last hole
constexpr size_t LORES_MIN_BYTES = 1016;
constexpr uint32_t SHR_LINES = 200;
constexpr uint32_t SHR_LINE_BYTES = 160;
constexpr size_t SHR_PIXEL_BYTES = 32000;
constexpr size_t SHR_SCREEN = 32768;
constexpr size_t SHR_SCB_AT = 32000;
constexpr size_t SHR_PALETTES_AT = 32256;
constexpr size_t SHR3200_BYTES = 38400;
constexpr size_t PALETTE_BYTES = 32;
constexpr size_t PAINTWORKS_DATA_AT = 0x222;  // palette, background word, 16 patterns
constexpr uint32_t PAINTWORKS_TALL_LINES = 396;
constexpr uint8_t SIG3201[4] = {0xC1, 0xD0, 0xD0, 0x00};  // "APP" with the high bits set, then 0
// Bounds on what an APF MAIN block may claim: the widest mode line the
// hardware shows twice over, and more lines than any screen has.
constexpr uint32_t APF_MAX_PIXELS = 1280;
constexpr uint32_t APF_MAX_LINES = 1024;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A message with up to three numbers. Every format passed is a literal of
// this file that takes only unsigned longs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string fmt(const char* f, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}
#pragma GCC diagnostic pop

bool fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// ---- Telling the format -------------------------------------------------

std::string lastComponent(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool hexDigits(const std::string& s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0'
                                                                 : std::tolower(s[i]) - 'a' + 10);
  }
  *out = v;
  return true;
}

// "photo#c00002": the type and auxiliary type after the last '#'; *stem
// gets the name before it.
bool prodosSuffix(const std::string& base, int* type, int* aux, std::string* stem) {
  size_t hash = base.rfind('#');
  if (hash == std::string::npos || base.size() - hash != 7 || !hexDigits(base, hash + 1, 2, type) ||
      !hexDigits(base, hash + 3, 4, aux))
    return false;
  *stem = base.substr(0, hash);
  return true;
}

// "photo.C0.0002": the type and auxiliary type as vorlix names its files.
bool typeExtensions(const std::string& base, int* type, int* aux, std::string* stem) {
  size_t n = base.size();
  if (n < 8 || base[n - 8] != '.' || base[n - 5] != '.' || !hexDigits(base, n - 7, 2, type) ||
      !hexDigits(base, n - 4, 4, aux))
    return false;
  *stem = base.substr(0, n - 8);
  return true;
}

bool hgrSize(size_t len) { return len >= HGR_MIN_BYTES && len <= HGR_SCREEN_BYTES; }

// Whether the bytes start a chain of APF blocks that holds a MAIN block.
bool looksApf(const uint8_t* data, size_t len) {
  size_t at = 0;
  while (len - at >= 9) {
    uint32_t blockLen = le32(data + at);
    uint8_t nameLen = data[at + 4];
    if (blockLen < 5u + nameLen || blockLen > len - at) return false;
    if (nameLen == 4 && std::memcmp(data + at + 5, "MAIN", 4) == 0) return true;
    at += blockLen;
  }
  return false;
}

// Unpacks `len` bytes at `data` into exactly `want` bytes at `out`.
bool unpackExactly(const uint8_t* data, size_t len, uint8_t* out, size_t want, std::string* why) {
  size_t got = 0;
  UnpackResult r = unpackBytesInto(data, len, out, want, &got);
  if (r == UNPACK_CUT) return fail(why, "its PackBytes stream ends inside a unit");
  if (r == UNPACK_OVERFLOW)
    return fail(why, fmt("its PackBytes stream expands to more than %lu bytes", want));
  if (got != want)
    return fail(why, fmt("its PackBytes stream expands to %lu bytes, not %lu", got, want));
  return true;
}

bool unpacksToScreen(const uint8_t* data, size_t len) {
  std::vector<uint8_t> screen(SHR_SCREEN);
  std::string why;
  return unpackExactly(data, len, screen.data(), SHR_SCREEN, &why);
}

ViewFormat formatOfType(int type, int aux, size_t len, std::string* why) {
  if (type == 0x06 && aux == 0x0400 && len >= LORES_MIN_BYTES && len <= 1024) return VIEW_LORES;
  if (type == 0x06 && aux == 0x0400 && len == DLORES_SCREEN_BYTES) return VIEW_DLORES;
  if (type == 0x06 && hgrSize(len)) return VIEW_HGR;
  if (type == 0x06 && len == DHGR_SCREEN_BYTES) return VIEW_DHGR;
  if (type == 0x06) {
    *why = fmt("a binary file of %lu bytes is no hi-res or lo-res screen", len);
    return VIEW_UNKNOWN;
  }
  if (type == 0x08 && aux < 0x4000) return VIEW_FOT;
  if (type == 0x08 && aux == 0x4000) return VIEW_HGR_PACKED;
  if (type == 0x08 && aux == 0x4001) return VIEW_DHGR_PACKED;
  if (type == 0x08 && aux == 0x4002) return VIEW_LORES_PACKED;
  if (type == 0x08 && aux == 0x4003) return VIEW_DLORES_PACKED;
  if (type == 0xC0 && aux == 0x0000) return VIEW_PAINTWORKS;
  if (type == 0xC0 && aux == 0x0001) return VIEW_SHR_PACKED;
  if (type == 0xC0 && aux == 0x0002) return VIEW_APF;
  if (type == 0xC1 && aux == 0x0000) return VIEW_SHR;
  if (type == 0xC1 && aux == 0x0002) return VIEW_SHR3200;
  *why = fmt("ProDOS type $%02lX/$%04lX is not a picture format vorlix reads", unsigned(type),
             unsigned(aux));
  return VIEW_UNKNOWN;
}

// By size and content alone.
ViewFormat formatOfBytes(const uint8_t* data, size_t len, std::string* why) {
  if (hgrSize(len)) return VIEW_HGR;
  if (len == DHGR_SCREEN_BYTES) return VIEW_DHGR;
  if (len == SHR_SCREEN) return VIEW_SHR;
  if (len == SHR3200_BYTES) return VIEW_SHR3200;
  if (len > 4 && std::memcmp(data, SIG3201, 4) == 0) return VIEW_SHR3201;
  if (looksApf(data, len)) return VIEW_APF;
  *why = fmt("neither its name nor its %lu bytes tell which Apple II picture it is", len);
  return VIEW_UNKNOWN;
}

struct ExtensionFormat {
  const char* ext;
  ViewFormat format;
};
const ExtensionFormat EXTENSIONS[] = {
    {"hgr", VIEW_HGR},      {"dhgr", VIEW_DHGR},    {"a2fc", VIEW_DHGR}, {"shr", VIEW_SHR},
    {"3200", VIEW_SHR3200}, {"3201", VIEW_SHR3201}, {"apf", VIEW_APF},   {"gr", VIEW_LORES},
    {"dgr", VIEW_DLORES},
};

ViewFormat formatOfExtension(const std::string& ext, const uint8_t* data, size_t len,
                             std::string* why) {
  for (const ExtensionFormat& e : EXTENSIONS)
    if (ext == e.ext) return e.format;
  if (ext == "pic") return len == SHR3200_BYTES ? VIEW_SHR3200 : VIEW_SHR;
  if (ext == "pnt") {
    if (looksApf(data, len)) return VIEW_APF;
    return unpacksToScreen(data, len) ? VIEW_SHR_PACKED : VIEW_PAINTWORKS;
  }
  if (ext == "bin") {
    ViewFormat f = formatOfBytes(data, len, why);
    if (f == VIEW_HGR || f == VIEW_DHGR || f == VIEW_SHR || f == VIEW_SHR3200) return f;
    *why = fmt("a .BIN file of %lu bytes is no screen vorlix knows", len);
    return VIEW_UNKNOWN;
  }
  return formatOfBytes(data, len, why);
}

// By the extension of `base` (a name without folder or type suffix), else by
// size and content.
ViewFormat formatOfNameAndBytes(const std::string& base, const uint8_t* data, size_t len,
                                std::string* why) {
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) return formatOfBytes(data, len, why);
  return formatOfExtension(lower(base.substr(dot + 1)), data, len, why);
}

// ---- Decoding -------------------------------------------------------------

void startShr(ViewScreen* out, uint32_t lineBytes, uint32_t lines) {
  out->kind = ViewScreen::SHR;
  out->lineBytes = lineBytes;
  out->lines = lines;
  out->pixels.assign(size_t(lineBytes) * lines, 0);
  out->scb.assign(lines, 0);
  out->palettes.assign(size_t(lines) * 16, 0);
}

void setLinePalette(ViewScreen* out, uint32_t y, const uint8_t* words, bool reversed) {
  for (int k = 0; k < 16; ++k)
    out->palettes[16 * size_t(y) + size_t(k)] = le16(words + 2 * (reversed ? 15 - k : k));
}

bool decodeHires(const uint8_t* data, size_t len, bool dhgr, ViewScreen* out, std::string* why) {
  if (dhgr ? len != DHGR_SCREEN_BYTES : !hgrSize(len))
    return fail(why, dhgr ? fmt("a double hi-res screen is 16384 bytes, not %lu", len)
                          : fmt("a hi-res screen is 8184 to 8192 bytes, not %lu", len));
  out->kind = ViewScreen::HIRES;
  out->dhgr = dhgr;
  out->hires.assign(dhgr ? DHGR_SCREEN_BYTES : HGR_SCREEN_BYTES, 0);
  std::memcpy(out->hires.data(), data, len);
  return true;
}

bool decodePackedHires(const uint8_t* data, size_t len, bool dhgr, ViewScreen* out,
                       std::string* why) {
  out->kind = ViewScreen::HIRES;
  out->dhgr = dhgr;
  out->hires.assign(dhgr ? DHGR_SCREEN_BYTES : HGR_SCREEN_BYTES, 0);
  return unpackExactly(data, len, out->hires.data(), out->hires.size(), why);
}

// The mode byte of a $08 file: 0 to 7, the low two bits 0 hi-res black and
// white, 1 hi-res colour, 2 double hi-res black and white, 3 double hi-res
// colour (4 to 7: the same for page 2).
bool decodeFot(const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  if (len <= 120) return fail(why, fmt("a $08 screen file of %lu bytes has no mode byte", len));
  unsigned mode = data[120];
  if (mode > 7) return fail(why, fmt("its mode byte at +$78 is %lu, not 0 to 7", mode));
  bool dhgr = (mode & 3) >= 2;
  if (dhgr ? len != DHGR_SCREEN_BYTES : !hgrSize(len))
    return fail(why, "its mode byte " + std::to_string(mode) + " says " +
                         (dhgr ? "double hi-res" : "hi-res") + ", but it holds " +
                         std::to_string(len) + " bytes");
  if (!decodeHires(data, len, dhgr, out, why)) return false;
  out->mono = (mode & 1) == 0;
  return true;
}

bool decodeShr(const uint8_t* screen, ViewScreen* out) {
  startShr(out, SHR_LINE_BYTES, SHR_LINES);
  std::memcpy(out->pixels.data(), screen, SHR_PIXEL_BYTES);
  for (uint32_t y = 0; y < SHR_LINES; ++y) {
    out->scb[y] = screen[SHR_SCB_AT + y];
    setLinePalette(out, y, screen + SHR_PALETTES_AT + PALETTE_BYTES * (out->scb[y] & 15), false);
  }
  return true;
}

bool decodeShrFile(const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  if (len != SHR_SCREEN)
    return fail(why, fmt("a super hi-res screen is 32768 bytes, not %lu", len));
  return decodeShr(data, out);
}

bool decodeShrPacked(const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  std::vector<uint8_t> screen(SHR_SCREEN);
  return unpackExactly(data, len, screen.data(), SHR_SCREEN, why) && decodeShr(screen.data(), out);
}

// 200 lines in 320 mode, each with its own palette stored entry 15 first.
void decode3200(const uint8_t* pixels, const uint8_t* palettes, ViewScreen* out) {
  startShr(out, SHR_LINE_BYTES, SHR_LINES);
  std::memcpy(out->pixels.data(), pixels, SHR_PIXEL_BYTES);
  for (uint32_t y = 0; y < SHR_LINES; ++y)
    setLinePalette(out, y, palettes + PALETTE_BYTES * y, true);
}

bool decodeShr3200(const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  if (len != SHR3200_BYTES)
    return fail(why, fmt("a 3200-colour screen is 38400 bytes, not %lu", len));
  decode3200(data, data + SHR_PIXEL_BYTES, out);
  return true;
}

bool decodeShr3201(const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  constexpr size_t PIXELS_AT = 4 + SHR_LINES * PALETTE_BYTES;
  if (len <= PIXELS_AT || std::memcmp(data, SIG3201, 4) != 0)
    return fail(why, "a packed 3200-colour file starts with \"APP\", 0 and 200 palettes");
  std::vector<uint8_t> pixels(SHR_PIXEL_BYTES);
  if (!unpackExactly(data + PIXELS_AT, len - PIXELS_AT, pixels.data(), SHR_PIXEL_BYTES, why))
    return false;
  decode3200(pixels.data(), data + 4, out);
  return true;
}

// Palette 0 for every line; the pixels unpack to 200 or 396 lines (a
// little more is tolerated: some files carry a few spare bytes).
bool decodePaintworks(const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  constexpr size_t TALL = size_t(PAINTWORKS_TALL_LINES) * SHR_LINE_BYTES;
  if (len <= PAINTWORKS_DATA_AT)
    return fail(
        why, fmt("a Paintworks picture is more than %lu bytes, not %lu", PAINTWORKS_DATA_AT, len));
  std::vector<uint8_t> pixels(TALL + 1024);
  size_t got = 0;
  UnpackResult r = unpackBytesInto(data + PAINTWORKS_DATA_AT, len - PAINTWORKS_DATA_AT,
                                   pixels.data(), pixels.size(), &got);
  if (r == UNPACK_CUT) return fail(why, "its PackBytes stream ends inside a unit");
  if (r == UNPACK_OVERFLOW || (got != SHR_PIXEL_BYTES && got < TALL))
    return fail(why, fmt("its pixels expand to %lu bytes, neither 200 nor 396 lines", got));
  uint32_t lines = got == SHR_PIXEL_BYTES ? SHR_LINES : PAINTWORKS_TALL_LINES;
  startShr(out, SHR_LINE_BYTES, lines);
  std::memcpy(out->pixels.data(), pixels.data(), size_t(lines) * SHR_LINE_BYTES);
  for (uint32_t y = 0; y < lines; ++y) setLinePalette(out, y, data, false);
  return true;
}

bool decodeLores(const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  if (len < LORES_MIN_BYTES || len > 1024)
    return fail(why, fmt("a lo-res screen is 1016 to 1024 bytes, not %lu", len));
  out->kind = ViewScreen::LORES;
  out->dlores = false;
  out->lores.assign(1024, 0);
  std::memcpy(out->lores.data(), data, len);
  return true;
}

bool decodeDlores(const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  if (len != DLORES_SCREEN_BYTES)
    return fail(why, fmt("a double lo-res screen is 2048 bytes, not %lu", len));
  out->kind = ViewScreen::LORES;
  out->dlores = true;
  out->lores.assign(data, data + len);
  return true;
}

bool decodePackedLores(const uint8_t* data, size_t len, bool dlores, ViewScreen* out,
                       std::string* why) {
  out->kind = ViewScreen::LORES;
  out->dlores = dlores;
  out->lores.assign(dlores ? DLORES_SCREEN_BYTES : LORES_SCREEN_BYTES, 0);
  return unpackExactly(data, len, out->lores.data(), out->lores.size(), why);
}

// ---- Apple Preferred Format -----------------------------------------------

struct ApfBlock {
  size_t at = 0;   // first data byte, after the length and name
  size_t end = 0;  // one past the block's last byte
  bool found = false;
};

// Finds the MAIN and MULTIPAL blocks; other blocks are skipped by their
// length. Every length is checked against the bytes really there.
bool apfBlocks(const uint8_t* data, size_t len, ApfBlock* mainBlock, ApfBlock* multipal,
               std::string* why) {
  size_t at = 0;
  while (len - at >= 5) {
    uint32_t blockLen = le32(data + at);
    size_t nameLen = data[at + 4];
    if (blockLen < 5 + nameLen || blockLen > len - at)
      return fail(why, fmt("the block at offset %lu claims %lu bytes, but %lu are left", at,
                           blockLen, len - at));
    std::string name(reinterpret_cast<const char*>(data + at + 5), nameLen);
    ApfBlock* b = name == "MAIN" ? mainBlock : name == "MULTIPAL" ? multipal : nullptr;
    if (b && !b->found) *b = ApfBlock{at + 5 + nameLen, at + blockLen, true};
    at += blockLen;
  }
  if (!mainBlock->found) return fail(why, "it has no MAIN block");
  return true;
}

// Reads little-endian fields from a block, never past its end.
struct BlockReader {
  const uint8_t* data;
  size_t at, end;
  bool has(size_t n) const { return end - at >= n; }
  uint16_t word() {
    uint16_t v = le16(data + at);
    at += 2;
    return v;
  }
};

struct ApfMain {
  uint32_t pixelsPerLine, tables, lines, lineBytes;
  bool master640;
  size_t tablesAt;
  std::vector<uint16_t> packedLen;
  std::vector<uint8_t> mode;
};

bool apfMainHeader(BlockReader& r, ApfMain* m, std::string* why) {
  if (!r.has(6)) return fail(why, "its MAIN block is cut short");
  uint16_t master = r.word();
  m->pixelsPerLine = r.word();
  m->tables = r.word();
  if (m->pixelsPerLine == 0 || m->pixelsPerLine > APF_MAX_PIXELS)
    return fail(why, fmt("its MAIN block claims %lu pixels a line (1 to 1280)", m->pixelsPerLine));
  if (m->tables == 0 || m->tables > 16)
    return fail(why, fmt("its MAIN block claims %lu colour tables (1 to 16)", m->tables));
  // Only the width bit counts: some converters write other bits, the high
  // byte too, into a word whose other bits are reserved.
  m->master640 = (master & SCB_640) != 0;
  m->lineBytes = m->master640 ? (m->pixelsPerLine + 3) / 4 : (m->pixelsPerLine + 1) / 2;
  m->tablesAt = r.at;
  if (!r.has(PALETTE_BYTES * m->tables + 2)) return fail(why, "its MAIN block is cut short");
  r.at += PALETTE_BYTES * m->tables;
  m->lines = r.word();
  if (m->lines == 0 || m->lines > APF_MAX_LINES)
    return fail(why, fmt("its MAIN block claims %lu scan lines (1 to 1024)", m->lines));
  return true;
}

// The scan-line directory: each line's packed length and mode. A mode word
// with its high byte set is not a mode, and the line shows in mode 0.
bool apfDirectory(BlockReader& r, ApfMain* m, std::string* why) {
  if (!r.has(4 * size_t(m->lines))) return fail(why, "its scan-line directory is cut short");
  m->packedLen.resize(m->lines);
  m->mode.resize(m->lines);
  size_t total = 0;
  for (uint32_t y = 0; y < m->lines; ++y) {
    m->packedLen[y] = r.word();
    uint16_t mode = r.word();
    m->mode[y] = mode & 0xFF00 ? 0 : uint8_t(mode);
    total += m->packedLen[y];
  }
  if (!r.has(total))
    return fail(why, fmt("its scan-line directory claims %lu packed bytes, but the MAIN block "
                         "holds %lu",
                         total, r.end - r.at));
  return true;
}

// Each line unpacks to exactly its bytes, or to one byte fewer: some
// converters write lines that end a byte short, shown with their last byte
// repeated.
bool apfLines(BlockReader& r, const ApfMain& m, ViewScreen* out, std::string* why) {
  for (uint32_t y = 0; y < m.lines; ++y) {
    uint8_t* line = out->pixels.data() + size_t(y) * m.lineBytes;
    size_t got = 0;
    UnpackResult res = unpackBytesInto(r.data + r.at, m.packedLen[y], line, m.lineBytes, &got);
    if (res == UNPACK_CUT) return fail(why, fmt("scan line %lu ends inside a PackBytes unit", y));
    bool oneShort = got > 0 && got + 1 == m.lineBytes;
    if (res == UNPACK_OVERFLOW || (got != m.lineBytes && !oneShort))
      return fail(why, fmt("scan line %lu does not expand to its %lu bytes", y, m.lineBytes));
    if (oneShort) line[got] = line[got - 1];
    r.at += m.packedLen[y];
  }
  return true;
}

bool apfMultipal(const uint8_t* data, const ApfBlock& b, const ApfMain& m, ViewScreen* out,
                 std::string* why) {
  BlockReader r{data, b.at, b.end};
  if (!r.has(2)) return fail(why, "its MULTIPAL block is cut short");
  uint32_t count = r.word();
  if (count != m.lines)
    return fail(
        why, fmt("its MULTIPAL block holds %lu colour tables for %lu scan lines", count, m.lines));
  if (!r.has(PALETTE_BYTES * size_t(count))) return fail(why, "its MULTIPAL block is cut short");
  for (uint32_t y = 0; y < m.lines; ++y)
    setLinePalette(out, y, data + r.at + PALETTE_BYTES * y, false);
  return true;
}

bool decodeApf(const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  ApfBlock mainBlock, multipal;
  if (!apfBlocks(data, len, &mainBlock, &multipal, why)) return false;
  BlockReader r{data, mainBlock.at, mainBlock.end};
  ApfMain m;
  if (!apfMainHeader(r, &m, why) || !apfDirectory(r, &m, why)) return false;
  startShr(out, m.lineBytes, m.lines);
  if (!apfLines(r, m, out, why)) return false;
  for (uint32_t y = 0; y < m.lines; ++y) {
    // A line in the other mode than the master still spans the same bytes.
    out->scb[y] = m.mode[y];
    uint32_t table = m.mode[y] & 15u;
    if (!multipal.found && table >= m.tables)
      return fail(why, fmt("scan line %lu shows colour table %lu of %lu", y, table, m.tables));
    if (!multipal.found) setLinePalette(out, y, data + m.tablesAt + PALETTE_BYTES * table, false);
  }
  return !multipal.found || apfMultipal(data, multipal, m, out, why);
}

// ---- Rendering --------------------------------------------------------------

// Hi-res screens are shown by the display model, on the display asked for,
// or on a monochrome one when the file says it is black and white.
ImageRef renderHires(const ViewScreen& s, const DisplaySettings& ds) {
  DisplaySettings shown = ds;
  if (s.mono) shown.kind = DISPLAY_MONO;
  return s.dhgr ? displayDhgrScreen(s.hires.data(), shown)
                : displayHgrScreen(s.hires.data(), shown);
}

// The lo-res colour of block `column` of the text line at offset `rowAt`,
// the upper block or the `lower` one: in double lo-res the even blocks are
// the auxiliary page's, their colours rotated.
int loresColourAt(const ViewScreen& s, uint32_t rowAt, uint32_t column, bool lower) {
  uint32_t page = s.dlores && column % 2 ? LORES_SCREEN_BYTES : 0;
  uint8_t b = s.lores[page + rowAt + (s.dlores ? column / 2 : column)];
  int nibble = lower ? b >> 4 : b & 15;
  return s.dlores && column % 2 == 0 ? dloresAuxColour(nibble) : nibble;
}

// Lo-res: 40 blocks by 48 (double lo-res 80), two to a byte of the text
// page (low nibble on top), each block 14 columns (7) by 4 lines in the
// colours of the display.
ImageRef renderLores(const ViewScreen& s, const DisplaySettings& d) {
  ImageRef im = imageNew(560, SCREEN_LINES);
  if (!im) return nullptr;
  uint32_t points = s.dlores ? 7 : 14;
  for (uint32_t y = 0; y < SCREEN_LINES; ++y) {
    uint32_t block = y / 4;
    uint32_t rowAt = loresLineOffset(block / 2);
    for (uint32_t x = 0; x < 560; ++x) {
      int colour = loresColourAt(s, rowAt, x / points, block % 2 != 0);
      im->p[size_t(y) * 560 + x] = d.pal.dhgr[dhgrCodeOfLores(colour)];
    }
  }
  return im;
}

ImageRef renderShr(const ViewScreen& s) {
  uint32_t w = 4 * s.lineBytes;
  ImageRef im = imageNew(w, s.lines);
  if (!im) return nullptr;
  for (uint32_t y = 0; y < s.lines; ++y)
    shrRenderLine(s.pixels.data() + size_t(y) * s.lineBytes, s.lineBytes, s.scb[y],
                  s.palettes.data() + 16 * size_t(y), im->p + size_t(y) * w);
  return im;
}

}  // namespace

ViewFormat viewFormatOf(const std::string& name, const uint8_t* data, size_t len,
                        std::string* why) {
  std::string base = lastComponent(name);
  std::string stem;
  int type = 0, aux = 0;
  if (!prodosSuffix(base, &type, &aux, &stem) && !typeExtensions(base, &type, &aux, &stem))
    return formatOfNameAndBytes(base, data, len, why);
  ViewFormat f = formatOfType(type, aux, len, why);
  if (f != VIEW_UNKNOWN || type != 0x06) return f;
  // Disk tools extract any file of type $06 (BIN), a 3200-colour screen too,
  // as NAME.3200#060000: one of no screen's size is told by the rest of its
  // name and its bytes, and keeps the type's reason when they tell nothing.
  std::string typeWhy = *why;
  f = formatOfNameAndBytes(stem, data, len, why);
  *why = f == VIEW_UNKNOWN ? typeWhy : std::string();
  return f;
}

const char* viewFormatName(ViewFormat f) {
  switch (f) {
    case VIEW_HGR:
      return "hi-res screen";
    case VIEW_DHGR:
      return "double hi-res screen";
    case VIEW_HGR_PACKED:
      return "packed hi-res screen ($08/$4000)";
    case VIEW_DHGR_PACKED:
      return "packed double hi-res screen ($08/$4001)";
    case VIEW_FOT:
      return "hi-res graphics file ($08)";
    case VIEW_SHR:
      return "super hi-res screen ($C1/$0000)";
    case VIEW_SHR_PACKED:
      return "packed super hi-res screen ($C0/$0001)";
    case VIEW_APF:
      return "Apple Preferred Format picture ($C0/$0002)";
    case VIEW_SHR3200:
      return "3200-colour screen ($C1/$0002)";
    case VIEW_SHR3201:
      return "packed 3200-colour picture (.3201)";
    case VIEW_PAINTWORKS:
      return "Paintworks picture ($C0/$0000)";
    case VIEW_LORES:
      return "lo-res screen";
    case VIEW_DLORES:
      return "double lo-res screen";
    case VIEW_LORES_PACKED:
      return "packed lo-res screen ($08/$4002)";
    case VIEW_DLORES_PACKED:
      return "packed double lo-res screen ($08/$4003)";
    default:
      return "unknown file";
  }
}

bool viewDecode(ViewFormat f, const uint8_t* data, size_t len, ViewScreen* out, std::string* why) {
  switch (f) {
    case VIEW_HGR:
      return decodeHires(data, len, false, out, why);
    case VIEW_DHGR:
      return decodeHires(data, len, true, out, why);
    case VIEW_HGR_PACKED:
      return decodePackedHires(data, len, false, out, why);
    case VIEW_DHGR_PACKED:
      return decodePackedHires(data, len, true, out, why);
    case VIEW_FOT:
      return decodeFot(data, len, out, why);
    case VIEW_SHR:
      return decodeShrFile(data, len, out, why);
    case VIEW_SHR_PACKED:
      return decodeShrPacked(data, len, out, why);
    case VIEW_APF:
      return decodeApf(data, len, out, why);
    case VIEW_SHR3200:
      return decodeShr3200(data, len, out, why);
    case VIEW_SHR3201:
      return decodeShr3201(data, len, out, why);
    case VIEW_PAINTWORKS:
      return decodePaintworks(data, len, out, why);
    case VIEW_LORES:
      return decodeLores(data, len, out, why);
    case VIEW_DLORES:
      return decodeDlores(data, len, out, why);
    case VIEW_LORES_PACKED:
      return decodePackedLores(data, len, false, out, why);
    case VIEW_DLORES_PACKED:
      return decodePackedLores(data, len, true, out, why);
    default:
      return fail(why, "its format is unknown");
  }
}

bool viewDecodeTwoFiles(const uint8_t* aux, size_t auxLen, const uint8_t* main, size_t mainLen,
                        ViewScreen* out, std::string* why) {
  if (!hgrSize(auxLen) || !hgrSize(mainLen))
    return fail(why, fmt("the two banks of a double hi-res screen are 8184 to 8192 bytes each, "
                         "not %lu and %lu",
                         auxLen, mainLen));
  out->kind = ViewScreen::HIRES;
  out->dhgr = true;
  out->hires.assign(DHGR_SCREEN_BYTES, 0);
  std::memcpy(out->hires.data(), aux, auxLen);
  std::memcpy(out->hires.data() + HGR_SCREEN_BYTES, main, mainLen);
  return true;
}

bool viewCompanionName(const std::string& name, std::string* other, bool* isAux) {
  size_t n = name.size();
  if (n < 5 || name[n - 4] != '.') return false;
  std::string ext = lower(name.substr(n - 3));
  if (ext != "bin" && ext != "aux") return false;
  bool upper = std::isupper(static_cast<unsigned char>(name[n - 3])) != 0;
  *isAux = ext == "bin";
  std::string want = *isAux ? "aux" : "bin";
  if (upper)
    for (char& c : want) c = char(std::toupper(static_cast<unsigned char>(c)));
  *other = name.substr(0, n - 3) + want;
  return true;
}

bool viewPairWanted(const std::string& name, size_t len, std::string* other, bool* otherIsAux) {
  return len <= HGR_SCREEN_BYTES && viewCompanionName(name, other, otherIsAux);
}

bool viewPairFits(size_t len) { return hgrSize(len); }

bool viewDecodePair(const uint8_t* data, size_t len, const uint8_t* other, size_t otherLen,
                    bool otherIsAux, ViewScreen* out, std::string* why) {
  if (otherIsAux) return viewDecodeTwoFiles(other, otherLen, data, len, out, why);
  return viewDecodeTwoFiles(data, len, other, otherLen, out, why);
}

ImageRef viewRender(const ViewScreen& screen, const DisplaySettings& display) {
  if (screen.kind == ViewScreen::SHR) return renderShr(screen);
  if (screen.kind == ViewScreen::LORES) return renderLores(screen, display);
  return renderHires(screen, display);
}
