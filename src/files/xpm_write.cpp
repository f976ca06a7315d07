#include "files/xpm_write.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/file_ptr.h"
#include "files/out_file.h"

namespace {
// The code alphabet: digit d is XPM_DIGITS[d]; digit 0 is the space.
constexpr char XPM_DIGITS[] =
    " .+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ`";
constexpr int XPM_BASE = 92;
static_assert(sizeof(XPM_DIGITS) - 1 == XPM_BASE, "92 code characters");

// The colour table at the start of `pic`'s array: sorts every pixel, then keeps
// each colour once. Returns the number of colours.
size_t compactColours(ImageRef pic) {
  size_t n = size_t(pic->w) * pic->h;
  std::qsort(pic->p, n, sizeof(Pixel), comparePixel);
  size_t nc = 0;
  for (size_t i = 0; i < n; ++i)
    if (nc == 0 || comparePixel(&pic->p[i], &pic->p[nc - 1]) != 0) pic->p[nc++] = pic->p[i];
  return nc;
}

// Characters per pixel: the base-92 digits of nc - 1, at least one.
int codeWidth(size_t nc) {
  int ps = 1;
  for (size_t m = nc - 1; m >= size_t(XPM_BASE); m /= XPM_BASE) ++ps;
  return ps;
}

bool isIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void writeHeader(std::FILE* f, const std::string& ident, long w, long h, size_t nc, int ps) {
  std::fprintf(f, "/* XPM */\nstatic char * %s[] = {\n\"%ld %ld %zu %d\",\n", ident.c_str(), w, h,
               nc, ps);
}

void writeColourTable(std::FILE* f, const Pixel* table, size_t nc, int ps) {
  for (size_t i = 0; i < nc; ++i) {
    const Pixel& p = table[i];
    char code[XPM_CODE_MAX + 1];
    std::fprintf(f, "\"%s\tc #%2.2X%2.2X%2.2X\",\n",
                 xpmPixel(XPM_DIGITS, XPM_BASE, ps, int(i), code), p.r, p.g, p.b);
  }
}

// The codes of picture row y, each `exp` times. False if a colour is missing
// from the table (the table comes from the same picture, so only a fault).
bool writeRowCodes(std::FILE* f, ImageRef im, uint32_t y, int exp, const Pixel* table, size_t nc,
                   int ps) {
  char code[XPM_CODE_MAX + 1];
  for (uint32_t x = 0; x < im->w; ++x) {
    Pixel p = imageGetPixel(im, x, y);
    const void* found = std::bsearch(&p, table, nc, sizeof(Pixel), comparePixel);
    if (!found) return false;
    const char* c =
        xpmPixel(XPM_DIGITS, XPM_BASE, ps, int(static_cast<const Pixel*>(found) - table), code);
    for (int i = 0; i < exp; ++i) std::fputs(c, f);
  }
  return true;
}

// Every picture row as two identical XPM rows; the last ends the array with
// no line end after it.
bool writeRows(std::FILE* f, ImageRef im, int exp, const Pixel* table, size_t nc, int ps) {
  for (uint32_t y = 0; y < im->h; ++y) {
    std::fputc('"', f);
    if (!writeRowCodes(f, im, y, exp, table, nc, ps)) return false;
    std::fputs("\",\n\"", f);
    if (!writeRowCodes(f, im, y, exp, table, nc, ps)) return false;
    std::fputs(y + 1 < im->h ? "\",\n" : "\"};", f);
  }
  return true;
}

// Sizes the values line can state; an empty picture has no rows to end the
// array with.
bool previewSizeOk(ImageRef im, int exp) {
  if (exp < 1 || im->w == 0 || im->h == 0) return false;
  return uint64_t(im->w) * uint64_t(exp) <= INT_MAX && uint64_t(im->h) * 2 <= INT_MAX;
}
}  // namespace

std::string xpmIdentifier(const char* fname) {
  const char* slash = std::strrchr(fname, '/');
  std::string id = slash ? slash + 1 : fname;
  for (char& c : id)
    if (!isIdentChar(c)) c = '_';  // the last '.' among them
  if (id.empty() || (id[0] >= '0' && id[0] <= '9')) id.insert(0, 1, '_');
  return id;
}

int comparePixel(const void* a, const void* b) {
  const Pixel* p = static_cast<const Pixel*>(a);
  const Pixel* q = static_cast<const Pixel*>(b);
  if (p->r != q->r) return p->r - q->r;
  if (p->g != q->g) return p->g - q->g;
  return p->b - q->b;
}

const char* xpmPixel(const char* xc, int xd, int ps, int idx, char* code) {
  if (ps > XPM_CODE_MAX) ps = XPM_CODE_MAX;
  if (ps < 0 || xd < 1) ps = 0;
  unsigned v = idx < 0 ? 0u : unsigned(idx);
  int i = 0;
  for (; i < ps; ++i, v /= unsigned(xd)) code[i] = xc[v % unsigned(xd)];
  code[i] = '\0';
  return code;
}

int hgrToXPM(const char* fname, ImageRef im, int exp, int* error) {
  if (error) *error = 0;
  if (!previewSizeOk(im, exp)) return -1;
  ImagePtr table(imageCopy(im));
  if (!table) return -1;
  size_t nc = compactColours(table.get());
  int ps = codeWidth(nc);
  OutFile of;
  bool ok = outOpen(of, fname, true);
  if (ok) {
    writeHeader(of.f, xpmIdentifier(fname), long(im->w) * exp, long(im->h) * 2, nc, ps);
    writeColourTable(of.f, table->p, nc, ps);
    ok = writeRows(of.f, im, exp, table->p, nc, ps);
    if (ok) {
      ok = outCommit(of);
    } else {
      outAbandon(of);
    }
  }
  if (!ok && error) *error = of.error;
  return ok ? 0 : -1;
}
