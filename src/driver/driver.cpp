#include "driver/driver.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/bmp_write.h"
#include "files/file_ptr.h"
#include "files/out_file.h"
#include "files/picture_read.h"
#include "files/png_write.h"
#include "files/read_limits.h"
#include "files/xpm_write.h"
#include "hires/dhgr.h"
#include "hires/dither.h"
#include "hires/hgr.h"
#include "hires/screen.h"
#include "image/image.h"
#include "shr/shr_encode.h"

namespace {

// Aspect values of the two working rasters: 1.904762 (bit pattern 0x3FF3CF3E)
// and 0.8333333 (0x3F555555, the float nearest 5/6).
constexpr float HIRES_ASPECT = 1.904762f;
constexpr float SHR_ASPECT = 0.8333333f;
constexpr size_t NAME_COPY_MAX = 1000;

// Buffers that live for the whole run (see docs/ARCHITECTURE.md).
uint8_t grbuf[65536];
char nbuf[1024];
ImageRef sm;  // 140x192, hi-res working image
ImageRef gm;  // 320x200, super hi-res working image

struct Settings {
  GRType grt = HGR;
  DitherType alg = EDIFF;
  int quality = 16;
  int pack = 0;
  int xpm = 0;
  int bmp = 0;
  ReadLimits limits;  // -maxpixels
  ArgState ast = BASE;
  int did = 0;
};

// The picture kind of an extension, or false when it names none.
bool kindOf(const char* ext, PictureKind* kind) {
  if (!std::strcmp(ext, ".xpm") || !std::strcmp(ext, ".XPM")) *kind = PICTURE_XPM;
  else if (!std::strcmp(ext, ".jpg") || !std::strcmp(ext, ".JPG")) *kind = PICTURE_JPG;
  else if (!std::strcmp(ext, ".png") || !std::strcmp(ext, ".PNG")) *kind = PICTURE_PNG;
  else return false;
  return true;
}

// Writes `suffix` over nbuf from the last '.' on and returns the name.
const char* outName(char* dot, const char* suffix) {
  std::strcpy(dot, suffix);
  return nbuf;
}

bool reportWrite(bool ok, const char* name) {
  if (!ok) std::printf("Can't write file '%s'\n", name);
  return ok;
}

bool writeBytesFile(const char* name, const void* data, size_t len) {
  return outWriteBytes(name, data, len);
}

bool writePreview(const Settings& s, char* dot, const char* mode, ImageRef im, int exp) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%s.%s", mode, s.xpm ? "xpm" : "png");
  const char* name = outName(dot, suffix);
  bool ok = s.xpm ? hgrToXPM(name, im, exp) == 0 : write_png(name, im, exp);
  return reportWrite(ok, name);
}

// The screen file: `len` bytes of grbuf; 0 means packing failed.
bool writeScreen(char* dot, const char* suffix, uint32_t len) {
  const char* name = outName(dot, suffix);
  return reportWrite(len > 0 && writeBytesFile(name, grbuf, len), name);
}

// The encoders below start from the working image the picture was scaled into.
bool convertHgr(const Settings& s, char* dot) {
  uint32_t len = hgrDither(s.alg, sm, grbuf, s.pack);
  bool ok = writePreview(s, dot, "_hgr", sm, 4);
  return writeScreen(dot, s.pack ? ".08.4000" : ".hgr", len) && ok;
}

bool convertDhgr(const Settings& s, char* dot) {
  uint32_t len = dhgrDither(s.alg, sm, grbuf, s.pack);
  bool ok = writePreview(s, dot, "_dhgr", sm, 4);
  if (s.bmp) {
    const char* name = outName(dot, "_dhgr.bmp");
    return reportWrite(write_bmp16(name, sm), name) && ok;
  }
  return writeScreen(dot, s.pack ? ".08.4001" : ".dhgr", len) && ok;
}

// The picture file comes first; a conversion that could not be written gets
// no preview either. The encoder writes into memory, so the file is created
// only once there is something to put in it.
bool convertShr(const Settings& s, char* dot) {
  const char* name = outName(dot, ".C0.0002");
  MemOut mem;
  if (!memOpen(mem)) return reportWrite(false, name);
  if (!GS320Dither(s.alg, gm, s.quality, FTC00002, mem.f)) return false;  // it said why
  if (!memClose(mem)) return reportWrite(false, name);
  if (!reportWrite(writeBytesFile(name, mem.bytes, mem.len), name)) return false;
  return writePreview(s, dot, "_3200", gm, 2);
}

const char* kindName(PictureKind kind) {
  return kind == PICTURE_XPM ? "XPM" : kind == PICTURE_JPG ? "JPG" : "PNG";
}

enum FileResult { FILE_DONE, FILE_FAILED, FILE_STOP };

// The per-file pipeline for one file word.
FileResult convertFile(const char* word, Settings& s) {
  std::strncpy(nbuf, word, NAME_COPY_MAX);
  nbuf[NAME_COPY_MAX] = '\0';
  char* dot = std::strrchr(nbuf, '.');
  if (!dot) return FILE_DONE;  // not a picture name: skipped silently
  PictureKind kind;
  if (!kindOf(dot, &kind)) {
    std::printf("Format not supported");
    return FILE_STOP;
  }
  s.did = 1;
  FilePtr in(std::fopen(word, kind == PICTURE_XPM ? "r" : "rb"));
  if (!in) {
    std::printf("Failed to open file '%s'\n", word);
    return FILE_FAILED;
  }
  bool shr = s.grt == GS320;
  if (!readScaled(kind, in.get(), s.limits, shr ? gm : sm, shr ? SHR_ASPECT : HIRES_ASPECT)) {
    in.reset();
    std::printf("Can't read %s file '%s'\n", kindName(kind), word);
    return FILE_FAILED;
  }
  in.reset();
  bool ok = shr ? convertShr(s, dot) : s.grt == DHGR ? convertDhgr(s, dot) : convertHgr(s, dot);
  return ok ? FILE_DONE : FILE_FAILED;
}

// The quality word: a decimal integer at its start, or no change.
void readQuality(const char* word, Settings& s) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(word, &end, 10);
  if (end == word) return;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  s.quality = int(v);
}

// The -maxpixels word: a whole number of pixels from 1 up; anything else
// leaves the limit as it was, with a warning.
void readMaxPixels(const char* word, Settings& s) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(word, &end, 10);
  if (end == word || *end || word[0] == '-' || v == 0 || errno == ERANGE) {
    std::fprintf(stderr, "vorlix: -maxpixels needs a whole number of pixels, not '%s'\n", word);
    return;
  }
  s.limits.maxPixels = v < READ_MAX_PIXELS_CAP ? v : READ_MAX_PIXELS_CAP;
}

void applyOption(const char* word, Settings& s) {
  if (!std::strcmp(word, "-hgr")) s.grt = HGR;
  else if (!std::strcmp(word, "-dhgr")) s.grt = DHGR;
  else if (!std::strcmp(word, "-3200")) s.grt = GS320;
  else if (!std::strcmp(word, "-atkin")) s.alg = ATKIN;
  else if (!std::strcmp(word, "-q")) s.ast = QUAL;
  else if (!std::strcmp(word, "-maxpixels")) s.ast = MAXPIX;
  else if (!std::strcmp(word, "-pack")) s.pack = 1;
  else if (!std::strcmp(word, "-xpm")) s.xpm = 1;
  else if (!std::strcmp(word, "-bmp")) s.bmp = 1;
}

bool startUp() {
  initGreyPals();
  initBaseAddrs();
  if (!sm) sm = imageNew(140, 192);
  if (!gm) gm = imageNew(320, 200);
  return sm && gm;
}

}  // namespace

void print_usage() {
  std::printf("\nUsage: vorlix [options] a.xpm [options] b.png ... [options] z.jpg \n\n");
  std::printf("Options accepted:\n\n");
  std::printf("-hgr   : convert following files to hires images\n");
  std::printf("-dhgr  : convert following files to double hires images\n");
  std::printf("-pack  : produce packed HGR/DHGR files (Filetype $08)\n");
  std::printf("-3200  : convert following files to 320x200 super hires 3200 color images\n");
  std::printf("-q [integer]  : quality value for super hires conversion (default = 16)\n");
  std::printf("-atkin : use Atkinson dithering instead of Floyd-Steinberg dithering\n");
  std::printf("-xpm   : output preview files in XPM format instead of PNG\n");
  std::printf("-bmp   : output DHGR file in BMP format\n");
  std::printf("-maxpixels [integer] : refuse pictures of more pixels (default = 268435456)\n");
}

int vorlixMain(int argc, char** argv) {
  Settings s;
  if (!startUp()) {
    std::fprintf(stderr, "Out of memory\n");
    return 1;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (s.ast == BASE && word[0] == '-') {
      applyOption(word, s);
    } else if (s.ast == QUAL) {
      readQuality(word, s);
      s.ast = BASE;
    } else if (s.ast == MAXPIX) {
      readMaxPixels(word, s);
      s.ast = BASE;
    } else {
      FileResult r = convertFile(word, s);
      if (r != FILE_DONE) status = 1;
      if (r == FILE_STOP) return status;
    }
  }
  if (!s.did) print_usage();
  return status;
}
