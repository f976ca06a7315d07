#include "files/xpm_read.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/file_ptr.h"
#include "image/message_log.h"

namespace {
// One line of the file, line end included, followed by a zero byte.
constexpr size_t SBUF_SIZE = 65536;
// Text that holds no picture data (the leading comment and declaration,
// comment and blank lines between data lines) is skipped up to this many
// bytes at a stretch: no real file comes near it, and an endless stream
// (/dev/zero, a pipe that never ends a line) stops here.
constexpr size_t XPM_MAX_SKIP = size_t(1) << 20;

enum class XpmStatus { OK, BAD_FILE, NO_MEMORY, STOPPED };

struct XpmValues {
  long w, h, ncol, pwid;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The colour table: as many entries as colour lines were read so far.
struct ColourTable {
  std::unique_ptr<cmap, FreeDeleter> e;
  size_t n = 0;
  size_t cap = 0;
};

bool xpmError(MessageLog* log) {
  logPrintf(log, "Error reading XPM file\n");
  return false;
}

// The stream, the current line and whether a C comment is open at the
// current position (one may run over several lines).
struct XpmInput {
  std::FILE* f;
  bool inComment;
  char* sbuf;   // SBUF_SIZE bytes
  size_t slen;  // characters of the line in sbuf
};

// Passes over everything up to and including the file's first quotation mark
// outside comments (the leading comment and the array declaration). False at
// the end of the stream or after XPM_MAX_SKIP bytes.
bool skipToQuote(XpmInput& in) {
  int prev = 0;
  int c;
  for (size_t n = 0; n <= XPM_MAX_SKIP && (c = std::getc(in.f)) != EOF; ++n) {
    bool closes = in.inComment && prev == '*' && c == '/';
    bool opens = !in.inComment && prev == '/' && c == '*';
    if (!in.inComment && c == '"') return true;
    if (closes || opens) in.inComment = opens;
    prev = closes || opens ? 0 : c;  // in "/*/" the '*' opens, not closes
  }
  return false;
}

// Reads the next line into sbuf. False at the end of the stream, on a read
// error, and for a line longer than 65535 characters with its line end: the
// rest of it would otherwise pass for the next line.
bool readLine(XpmInput& in) {
  char* sbuf = in.sbuf;
  size_t slen = 0;
  int c = EOF;
  while (slen < SBUF_SIZE - 1 && (c = std::getc(in.f)) != EOF) {
    sbuf[slen++] = char(c);
    if (c == '\n') break;
  }
  sbuf[slen] = '\0';
  in.slen = slen;
  bool full = slen == SBUF_SIZE - 1 && sbuf[slen - 1] != '\n';
  if (full && std::getc(in.f) != EOF) return false;
  return slen > 0 && !std::ferror(in.f);
}

// Where the line's characters end: before its line end, if it has one.
size_t lineEnd(const XpmInput& in) {
  return in.slen > 0 && in.sbuf[in.slen - 1] == '\n' ? in.slen - 1 : in.slen;
}

// The first '"' of sbuf[from, slen) outside comments, or false; comments
// opened or closed on the way update `inComment`.
bool findQuote(XpmInput& in, size_t from, size_t& q) {
  const char* sbuf = in.sbuf;
  for (size_t i = from; i < in.slen; ++i) {
    if (!in.inComment && sbuf[i] == '"') {
      q = i;
      return true;
    }
    const char* pair = in.inComment ? "*/" : "/*";
    if (i + 1 < in.slen && sbuf[i] == pair[0] && sbuf[i + 1] == pair[1]) {
      in.inComment = !in.inComment;
      ++i;  // the pair is used up: "/*/" stays open
    }
  }
  return false;
}

// Follows comments after the quoted string whose text starts at `from`, so a
// comment opened behind the data is known on the next lines. Inside the
// string "/*" is data (both are code characters).
void skipTrailingComment(XpmInput& in, size_t from) {
  const void* close = std::memchr(in.sbuf + from, '"', in.slen - from);
  size_t next;
  if (close) findQuote(in, size_t(static_cast<const char*>(close) - in.sbuf) + 1, next);
}

// Reads lines up to the next one that holds a quoted string outside comments;
// q is its opening quote. Blank lines, comment lines and stray text hold no
// picture data. False when the stream ends first, a line is too long or more
// than XPM_MAX_SKIP bytes pass without data.
bool nextDataLine(XpmInput& in, size_t& q) {
  for (size_t skipped = 0; skipped <= XPM_MAX_SKIP; skipped += in.slen) {
    if (!readLine(in)) return false;
    if (findQuote(in, 0, q)) {
      skipTrailingComment(in, q + 1);
      return true;
    }
  }
  return false;
}

// One decimal integer from s; all but the last must be followed by white space.
bool parseLong(const char*& s, long& v, bool last) {
  char* end;
  errno = 0;
  v = std::strtol(s, &end, 10);
  if (end == s || errno == ERANGE) return false;
  if (!last && !std::isspace(static_cast<unsigned char>(*end))) return false;
  s = end;
  return true;
}

// Width, height, colour count and characters per pixel from the values line
// in sbuf; anything after them is ignored.
bool parseValues(const XpmInput& in, XpmValues& v) {
  const char* s = in.sbuf;
  return parseLong(s, v.w, false) && parseLong(s, v.h, false) && parseLong(s, v.ncol, false) &&
         parseLong(s, v.pwid, true);
}

// Sizes the reader can hold: sides 1..IMAGE_MAX_SIDE, keys that fit the key
// field, and a full pixel row (opening quote, keys, line end) that fits one
// line of sbuf, since a longer line is refused anyway. The area limit is
// checked apart, for its own message.
bool valuesSane(const XpmValues& v) {
  if (v.w < 1 || v.h < 1 || v.w > long(IMAGE_MAX_SIDE) || v.h > long(IMAGE_MAX_SIDE)) return false;
  if (v.ncol < 0 || v.ncol > INT_MAX || v.pwid < 1 || v.pwid > 7) return false;
  return uint64_t(v.w) * uint64_t(v.pwid) + 2 <= SBUF_SIZE - 1;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// The colour of the hexadecimal digits at sbuf[i..end): 3, 6, 9 or 12 digits,
// a third of them per channel, most significant first; one digit d is d * 16,
// more digits give their first two. Any other count is black.
Pixel parseHexColour(const char* sbuf, size_t i, size_t end) {
  size_t n = 0;
  while (i + n < end && std::isxdigit(static_cast<unsigned char>(sbuf[i + n]))) ++n;
  if (n != 3 && n != 6 && n != 9 && n != 12) return Pixel{0, 0, 0};
  size_t per = n / 3;
  uint8_t ch[3];
  for (size_t c = 0; c < 3; ++c) {
    const char* d = sbuf + i + c * per;
    ch[c] = uint8_t(hexValue(d[0]) * 16 + (per == 1 ? 0 : hexValue(d[1])));
  }
  return Pixel{ch[0], ch[1], ch[2]};
}

// A colour line whose opening quote is at q: the key is the pwid characters
// after the quote (fewer at the line end); the colour follows the first 'c'
// after the key when the character two places after it is '#'; else black.
void parseColourLine(const XpmInput& in, size_t q, size_t pwid, cmap& e) {
  const char* sbuf = in.sbuf;
  std::memset(&e, 0, sizeof e);
  size_t end = lineEnd(in);
  size_t k = q + 1;
  size_t klen = std::min(end - k, pwid);
  std::memcpy(e.cx, sbuf + k, klen);
  const void* c = std::memchr(sbuf + k + klen, 'c', end - k - klen);
  if (!c) return;
  size_t ci = size_t(static_cast<const char*>(c) - sbuf);
  if (ci + 2 < end && sbuf[ci + 2] == '#') e.px = parseHexColour(sbuf, ci + 3, end);
}

// Makes room for one more entry. The table grows with the colour lines actually
// read, so a file claiming billions of colours costs only what it holds.
bool tableGrow(ColourTable& t) {
  if (t.n < t.cap) return true;
  size_t cap = t.cap ? t.cap * 2 : 16;
  cmap* grown = static_cast<cmap*>(std::realloc(t.e.get(), cap * sizeof(cmap)));
  if (!grown) return readOutOfMemory(cap * sizeof(cmap));
  static_cast<void>(t.e.release());
  t.e.reset(grown);
  t.cap = cap;
  return true;
}

XpmStatus readColours(XpmInput& in, long ncol, size_t pwid, ColourTable& t) {
  for (long n = 0; n < ncol; ++n) {
    size_t q;
    if (!nextDataLine(in, q)) return XpmStatus::BAD_FILE;
    if (!tableGrow(t)) return XpmStatus::NO_MEMORY;
    parseColourLine(in, q, pwid, t.e.get()[t.n++]);
  }
  if (t.n > 1) std::qsort(t.e.get(), t.n, sizeof(cmap), cmapcmp);
  return XpmStatus::OK;
}

// The colour of the pwid-character key at s, or black when no entry has it.
Pixel lookUp(const ColourTable& t, const char* s, size_t pwid) {
  if (t.n == 0) return Pixel{0, 0, 0};
  cmap key{};
  std::memcpy(key.cx, s, pwid);
  const void* found = std::bsearch(&key, t.e.get(), t.n, sizeof(cmap), cmapcmp);
  return found ? static_cast<const cmap*>(found)->px : Pixel{0, 0, 0};
}

// A pixel row whose opening quote is at q: pixel x has the pwid characters at
// q + 1 + pwid * x. A key not wholly before the closing quote (or the line end)
// is missing and black: what follows the string is no key.
void parseRow(const XpmInput& in, size_t q, size_t pwid, const ColourTable& t, Pixel* row,
              uint32_t w) {
  const char* sbuf = in.sbuf;
  size_t end = lineEnd(in);
  const void* close = std::memchr(sbuf + q + 1, '"', end - q - 1);
  if (close) end = size_t(static_cast<const char*>(close) - sbuf);
  size_t k = q + 1;
  for (uint32_t x = 0; x < w; ++x, k += pwid)
    row[x] = k + pwid <= end ? lookUp(t, sbuf + k, pwid) : Pixel{0, 0, 0};
}

// Reads the h pixel rows, handing each to the sink as soon as it is read.
XpmStatus readRows(XpmInput& in, uint32_t w, uint32_t h, size_t pwid, const ColourTable& t,
                   const RowSink& sink) {
  std::unique_ptr<Pixel, FreeDeleter> row(
      static_cast<Pixel*>(std::malloc(size_t(w) * sizeof(Pixel))));
  if (!row) {
    readOutOfMemory(size_t(w) * sizeof(Pixel));
    return XpmStatus::NO_MEMORY;
  }
  for (uint32_t y = 0; y < h; ++y) {
    size_t q;
    if (!nextDataLine(in, q)) return XpmStatus::BAD_FILE;
    parseRow(in, q, pwid, t, row.get(), w);
    if (!sink.row(sink.ctx, row.get())) return XpmStatus::STOPPED;
  }
  return XpmStatus::OK;
}

// Over the area limit: the reader's own line, since the size is sane.
bool xpmOverLimit(const XpmValues& v, const ReadLimits& limits, MessageLog* log) {
  char msg[128];
  readAreaMessage(msg, sizeof msg, uint64_t(v.w), uint64_t(v.h), limits);
  logPrintf(log, "%s\n", msg);
  return false;
}
}  // namespace

int cmapcmp(const void* a, const void* b) {
  return std::strcmp(static_cast<const cmap*>(a)->cx, static_cast<const cmap*>(b)->cx);
}

bool xpmReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink, MessageLog* log) {
  std::unique_ptr<char, FreeDeleter> sbuf(static_cast<char*>(std::malloc(SBUF_SIZE)));
  if (!sbuf) return readOutOfMemory(SBUF_SIZE);
  XpmInput in{f, false, sbuf.get(), 0};
  if (!skipToQuote(in)) return std::ferror(f) || !std::feof(f) ? xpmError(log) : false;
  XpmValues v;
  if (!readLine(in) || !parseValues(in, v) || !valuesSane(v)) return xpmError(log);
  if (!readAreaOk(limits, uint64_t(v.w), uint64_t(v.h))) return xpmOverLimit(v, limits, log);
  skipTrailingComment(in, 0);
  ColourTable t;
  XpmStatus s = readColours(in, v.ncol, size_t(v.pwid), t);
  if (s == XpmStatus::OK && !sink.start(sink.ctx, uint32_t(v.w), uint32_t(v.h)))
    s = XpmStatus::STOPPED;
  if (s == XpmStatus::OK) s = readRows(in, uint32_t(v.w), uint32_t(v.h), size_t(v.pwid), t, sink);
  if (s == XpmStatus::BAD_FILE) return xpmError(log);
  return s == XpmStatus::OK;
}

ImageRef imageFromXPM(std::FILE* f, const ReadLimits& limits, MessageLog* log) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = xpmReadRows(f, limits, imageRowSink(&rows), log);
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}

ImageRef imageFromXPM(std::FILE* f, MessageLog* log) { return imageFromXPM(f, ReadLimits(), log); }
