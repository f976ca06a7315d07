#include "driver/driver.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/bmp_write.h"
#include "files/file_ptr.h"
#include "files/jpeg_read.h"
#include "files/out_file.h"
#include "files/png_read.h"
#include "files/png_write.h"
#include "files/xpm_read.h"
#include "files/xpm_write.h"
#include "hires/dhgr.h"
#include "hires/dither.h"
#include "hires/hgr.h"
#include "hires/screen.h"
#include "image/image.h"
#include "image/scale.h"
#include "shr/shr16_encode.h"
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
  int raw = 0;  // 3200 colours: the unpacked screen instead of the packed file
  ArgState ast = BASE;
  int did = 0;
};

enum InputKind { KIND_NONE, KIND_XPM, KIND_JPG, KIND_PNG };

InputKind kindOf(const char* ext) {
  if (!std::strcmp(ext, ".xpm") || !std::strcmp(ext, ".XPM")) return KIND_XPM;
  if (!std::strcmp(ext, ".jpg") || !std::strcmp(ext, ".JPG")) return KIND_JPG;
  if (!std::strcmp(ext, ".png") || !std::strcmp(ext, ".PNG")) return KIND_PNG;
  return KIND_NONE;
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

bool writeBytesFile(const char* name, const uint8_t* data, uint32_t len) {
  OutFile of;
  if (!outOpen(of, name)) return false;
  if (std::fwrite(data, 1, len, of.f) != len) {
    outAbandon(of);
    return false;
  }
  return outCommit(of);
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

bool convertHgr(ImageRef picture, const Settings& s, char* dot) {
  imageScale(picture, sm, HIRES_ASPECT);
  uint32_t len = hgrDither(s.alg, sm, grbuf, s.pack);
  bool ok = writePreview(s, dot, "_hgr", sm, 4);
  return writeScreen(dot, s.pack ? ".08.4000" : ".hgr", len) && ok;
}

bool convertDhgr(ImageRef picture, const Settings& s, char* dot) {
  imageScale(picture, sm, HIRES_ASPECT);
  uint32_t len = dhgrDither(s.alg, sm, grbuf, s.pack);
  bool ok = writePreview(s, dot, "_dhgr", sm, 4);
  if (s.bmp) {
    const char* name = outName(dot, "_dhgr.bmp");
    return reportWrite(write_bmp16(name, sm), name) && ok;
  }
  return writeScreen(dot, s.pack ? ".08.4001" : ".dhgr", len) && ok;
}

// The picture file comes first; a conversion that could not be written gets
// no preview either.
bool convertShr(ImageRef picture, const Settings& s, char* dot) {
  imageScale(picture, gm, SHR_ASPECT);
  const char* name = outName(dot, s.raw ? ".C1.0002" : ".C0.0002");
  OutFile of;
  if (!outOpen(of, name)) return reportWrite(false, name);
  if (!GS320Dither(s.alg, gm, s.quality, s.raw ? FTC10002 : FTC00002, of.f)) {
    outAbandon(of);  // the encoder has said why on standard error
    return false;
  }
  if (!reportWrite(outCommit(of), name)) return false;
  return writePreview(s, dot, "_3200", gm, 2);
}

// The standard screen, built in grbuf; it too comes before the preview.
bool convertShr16(ImageRef picture, const Settings& s, char* dot) {
  imageScale(picture, gm, SHR_ASPECT);
  uint32_t len = shr16Dither(s.alg, gm, s.quality, s.pack, grbuf,
                             ShrEncodeSettings{0, packBytes, nullptr});
  if (len == 0) return false;  // the encoder has said why on standard error
  const char* name = outName(dot, s.pack ? ".C0.0001" : ".C1.0000");
  if (!reportWrite(writeBytesFile(name, grbuf, len), name)) return false;
  return writePreview(s, dot, "_shr", gm, 2);
}

ImageRef readPicture(InputKind kind, std::FILE* f) {
  switch (kind) {
    case KIND_XPM: return imageFromXPM(f);
    case KIND_JPG: return imageFromJPG(f);
    default: return imageFromPNG(f);
  }
}

const char* kindName(InputKind kind) {
  return kind == KIND_XPM ? "XPM" : kind == KIND_JPG ? "JPG" : "PNG";
}

enum FileResult { FILE_DONE, FILE_FAILED, FILE_STOP };

// The per-file pipeline for one file word.
FileResult convertFile(const char* word, Settings& s) {
  std::strncpy(nbuf, word, NAME_COPY_MAX);
  nbuf[NAME_COPY_MAX] = '\0';
  char* dot = std::strrchr(nbuf, '.');
  if (!dot) return FILE_DONE;  // not a picture name: skipped silently
  InputKind kind = kindOf(dot);
  if (kind == KIND_NONE) {
    std::printf("Format not supported");
    return FILE_STOP;
  }
  s.did = 1;
  FilePtr in(std::fopen(word, kind == KIND_XPM ? "r" : "rb"));
  if (!in) {
    std::printf("Failed to open file '%s'\n", word);
    return FILE_FAILED;
  }
  ImagePtr picture(readPicture(kind, in.get()));
  if (!picture) {
    in.reset();
    std::printf("Can't read %s file '%s'\n", kindName(kind), word);
    return FILE_FAILED;
  }
  bool ok = s.grt == GS320  ? convertShr(picture.get(), s, dot)
            : s.grt == SHR16 ? convertShr16(picture.get(), s, dot)
            : s.grt == DHGR ? convertDhgr(picture.get(), s, dot)
                            : convertHgr(picture.get(), s, dot);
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

void applyOption(const char* word, Settings& s) {
  if (!std::strcmp(word, "-hgr")) s.grt = HGR;
  else if (!std::strcmp(word, "-dhgr")) s.grt = DHGR;
  else if (!std::strcmp(word, "-3200")) s.grt = GS320;
  else if (!std::strcmp(word, "-shr")) s.grt = SHR16;
  else if (!std::strcmp(word, "-raw")) s.raw = 1;
  else if (!std::strcmp(word, "-atkin")) s.alg = ATKIN;
  else if (!std::strcmp(word, "-q")) s.ast = QUAL;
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
  std::printf("-shr   : convert following files to 320x200 super hires images with 16 palettes\n");
  std::printf("-raw   : write super hires 3200 color files unpacked (Filetype $C1)\n");
  std::printf("-q [integer]  : quality value for super hires conversion (default = 16)\n");
  std::printf("-atkin : use Atkinson dithering instead of Floyd-Steinberg dithering\n");
  std::printf("-xpm   : output preview files in XPM format instead of PNG\n");
  std::printf("-bmp   : output DHGR file in BMP format\n");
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
    } else {
      FileResult r = convertFile(word, s);
      if (r != FILE_DONE) status = 1;
      if (r == FILE_STOP) return status;
    }
  }
  if (!s.did) print_usage();
  return status;
}
