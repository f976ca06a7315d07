#include "files/palette_read.h"

#include <cerrno>
#include <cstring>

#include "files/file_ptr.h"

namespace {

// Longer lines are refused: no colour line needs more, and a file that never
// ends a line (a device) is refused after this many characters.
constexpr int LINE_CHARS = 255;
// A palette is 16 short lines; a file (or an endless pipe of blank lines)
// that goes on this long without a colour is refused rather than read to
// its end.
constexpr long MAX_BYTES_WITHOUT_COLOUR = 1L << 20;

struct Line {
  char text[LINE_CHARS + 1];
  int len;
};

enum LineStatus { LINE_READ, LINE_NONE, LINE_TOO_LONG, LINE_FAILED };

// Reads the next line (without its end) into `line`.
LineStatus readLine(std::FILE* f, Line* line) {
  line->len = 0;
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') {
    if (line->len == LINE_CHARS) return LINE_TOO_LONG;
    line->text[line->len++] = char(c);
  }
  line->text[line->len] = '\0';
  if (c == EOF && std::ferror(f)) return LINE_FAILED;
  return c == EOF && line->len == 0 ? LINE_NONE : LINE_READ;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The line without blanks around it, as [*begin, *end).
void trim(const Line& line, const char** begin, const char** end) {
  const char* b = line.text;
  const char* e = line.text + line.len;
  while (b < e && isBlank(*b)) ++b;
  while (e > b && isBlank(e[-1])) --e;
  *begin = b;
  *end = e;
}

bool startsWith(const char* b, const char* e, const char* prefix) {
  size_t n = std::strlen(prefix);
  return size_t(e - b) >= n && std::memcmp(b, prefix, n) == 0;
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RRGGBB or #RRGGBB and nothing else.
bool parseHexColour(const char* b, const char* e, Pixel* out) {
  if (b < e && *b == '#') ++b;
  if (e - b != 6) return false;
  uint8_t ch[3];
  for (int i = 0; i < 3; ++i) {
    int hi = hexValue(b[2 * i]), lo = hexValue(b[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    ch[i] = uint8_t(hi * 16 + lo);
  }
  *out = Pixel{ch[0], ch[1], ch[2]};
  return true;
}

// A decimal channel 0..255 at *p, leaving *p after it.
bool parseChannel(const char** p, const char* e, uint8_t* out) {
  int v = 0, digits = 0;
  for (; *p < e && isDigit(**p); ++*p) {
    v = v * 10 + (**p - '0');
    if (++digits > 3) return false;
  }
  if (digits == 0 || v > 255) return false;
  *out = uint8_t(v);
  return true;
}

// "R G B" in decimal, then the end or blanks and a colour name.
bool parseGimpColour(const char* b, const char* e, Pixel* out) {
  uint8_t ch[3];
  for (int i = 0; i < 3; ++i) {
    while (i > 0 && b < e && isBlank(*b)) ++b;
    if (!parseChannel(&b, e, &ch[i])) return false;
    if (b < e && !isBlank(*b)) return false;
  }
  *out = Pixel{ch[0], ch[1], ch[2]};
  return true;
}

struct Reader {
  MessageLog* log;
  const char* name;
  int lineNo;
  bool gimp;
  int count;         // colours read so far
  long sinceColour;  // bytes read since the last colour (or the start)
};

bool fail(const Reader& r, const char* reason) {
  logPrintf(r.log, "Can't read palette file '%s': line %d: %s\n", r.name, r.lineNo, reason);
  return false;
}

// Whether a line holds no colour: blank, or a comment or header of its form.
// The first line decides the form: "GIMP Palette" or a line of the plain form.
bool skipped(Reader& r, const char* b, const char* e) {
  if (r.lineNo == 1 && e - b == 12 && startsWith(b, e, "GIMP Palette")) r.gimp = true;
  if (b == e || (r.gimp && r.lineNo == 1)) return true;
  if (!r.gimp) return *b == ';';
  return *b == '#' || startsWith(b, e, "Name:") || startsWith(b, e, "Columns:");
}

// Takes one line of the file: a colour, or nothing. False after a message.
bool takeLine(Reader& r, const Line& line, Pixel* lores) {
  const char *b, *e;
  trim(line, &b, &e);
  if (r.lineNo == 1 && startsWith(b, e, "\xEF\xBB\xBF")) b += 3;  // a byte-order mark
  if (skipped(r, b, e)) return true;
  if (r.count == PALETTE_FILE_COLOURS) return fail(r, "more than 16 colours");
  if (r.gimp ? !parseGimpColour(b, e, &lores[r.count]) : !parseHexColour(b, e, &lores[r.count])) {
    return fail(
        r, r.gimp ? "not a colour (R G B, each 0 to 255)" : "not a colour (RRGGBB or #RRGGBB)");
  }
  ++r.count;
  r.sinceColour = 0;
  return true;
}

}  // namespace

bool paletteFromStream(std::FILE* f, const char* name, Pixel* lores, MessageLog* log) {
  Reader r{log, name, 0, false, 0, 0};
  Line line;
  for (;;) {
    ++r.lineNo;
    LineStatus st = readLine(f, &line);
    if (st == LINE_FAILED) return fail(r, std::strerror(errno));
    if (st == LINE_TOO_LONG) return fail(r, "more than 255 characters");
    if (st == LINE_NONE) break;
    r.sinceColour += line.len + 1;
    if (r.sinceColour > MAX_BYTES_WITHOUT_COLOUR)
      return fail(r, "more than 1 MiB without a colour");
    if (!takeLine(r, line, lores)) return false;
  }
  if (r.count == PALETTE_FILE_COLOURS) return true;
  char reason[64];
  std::snprintf(reason, sizeof reason, "the file ends after %d colour%s, 16 are needed", r.count,
                r.count == 1 ? "" : "s");
  return fail(r, reason);
}

bool paletteFromFile(const char* fname, Pixel* lores, MessageLog* log) {
  FilePtr f(std::fopen(fname, "r"));
  if (!f) {
    logPrintf(log, "Can't read palette file '%s': %s\n", fname, std::strerror(errno));
    return false;
  }
  return paletteFromStream(f.get(), fname, lores, log);
}
