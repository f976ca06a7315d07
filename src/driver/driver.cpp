#include "driver/driver.h"

#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/bmp_write.h"
#include "files/file_ptr.h"
#include "files/out_file.h"
#include "files/palette_read.h"
#include "files/picture_read.h"
#include "files/png_write.h"
#include "files/read_limits.h"
#include "files/xpm_write.h"
#include "hires/dhgr.h"
#include "hires/dither.h"
#include "hires/hgr.h"
#include "hires/mono.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/image.h"
#include "image/message_log.h"
#include "shr/shr16_encode.h"
#include "shr/shr_encode.h"

#ifndef VORLIX_VERSION
#define VORLIX_VERSION "unknown"
#endif

namespace {

// Aspect values of the two working rasters: 1.904762 (bit pattern 0x3FF3CF3E)
// and 0.8333333 (0x3F555555, the float nearest 5/6).
constexpr float HIRES_ASPECT = 1.904762f;
constexpr float SHR_ASPECT = 0.8333333f;
// Room for a DHGR screen and its packed stream, which may be a little longer.
constexpr size_t SCREEN_BUF_BYTES = 65536;
constexpr long MAX_JOBS = 1024;

// The options in force at a file word; each picture keeps a copy.
struct Settings {
  GRType grt = HGR;
  DitherType alg = EDIFF;
  int quality = 16;
  int pack = 0;
  int xpm = 0;
  int bmp = 0;
  int raw = 0;  // 3200 colours: the unpacked screen instead of the packed file
  int mono = 0;
  HiresPalette pal = VORLIX_PALETTE;  // what the hi-res colours are matched for
  bool naps = false;        // name screen files by their ProDOS type
  std::string outDir;       // empty: outputs go beside the picture
  bool outDirMissing = false;  // -o named no folder: pictures are not converted
  bool fixedSeed = false;
  uint32_t seed = 0;
  ReadLimits limits;  // -maxpixels
};

enum InputKind {
  KIND_NONE,
  KIND_XPM,
  KIND_JPG,
  KIND_PNG,
  KIND_GIF,
  KIND_BMP,
  KIND_TIFF,
  KIND_WEBP,
  KIND_HEIF,
  KIND_AVIF
};

// Extensions in any case: ".png", ".PNG" and ".Png" alike.
InputKind kindOf(const char* ext) {
  static const struct {
    const char* ext;
    InputKind kind;
  } kinds[] = {{".xpm", KIND_XPM},   {".jpg", KIND_JPG},   {".png", KIND_PNG},
               {".gif", KIND_GIF},   {".bmp", KIND_BMP},   {".tif", KIND_TIFF},
               {".tiff", KIND_TIFF}, {".webp", KIND_WEBP}, {".heic", KIND_HEIF},
               {".heif", KIND_HEIF}, {".avif", KIND_AVIF}};
  for (const auto& k : kinds)
    if (!strcasecmp(ext, k.ext)) return k.kind;
  return KIND_NONE;
}

const char* kindName(InputKind kind) {
  static const char* const names[] = {"",    "XPM",  "JPG",  "PNG",  "GIF",
                                      "BMP", "TIFF", "WebP", "HEIF", "AVIF"};
  return names[kind];
}

// One picture to convert, or the word that ends the run.
struct Job {
  std::string word;
  InputKind kind = KIND_NONE;
  std::string base;  // output names are this plus a suffix
  Settings s;
  bool stop = false;  // an unsupported extension or a bad palette: the run ends here
  std::string stopMessage = "Format not supported";
  long after = -1;    // an earlier job writing the same names: it must finish first
};

// What one conversion owns besides its picture: where its messages go and
// the threads its super hi-res search may borrow.
struct Conversion {
  const Job* job;
  MessageLog* log;
  ThreadBudget* budget;
};

// Reports an output that could not be written: its name on standard output
// and, when the system gave one (`error`, an errno), the reason on standard
// error ("vorlix: photo.hgr: No space left on device").
bool reportWrite(const Conversion& cv, bool ok, const std::string& name, int error = 0) {
  if (ok) return true;
  logPrintf(cv.log, "Can't write file '%s'\n", name.c_str());
  if (error) std::fprintf(stderr, "vorlix: %s: %s\n", name.c_str(), outReason(error).c_str());
  return false;
}

// Writes a whole file and reports a failure.
bool writeBytesFile(const Conversion& cv, const std::string& name, const void* data, size_t len) {
  int error = 0;
  bool ok = outWriteBytes(name.c_str(), data, len, &error);
  return reportWrite(cv, ok, name, error);
}

bool writePreview(const Conversion& cv, const char* mode, ImageRef im, int exp) {
  const Settings& s = cv.job->s;
  std::string name = cv.job->base + mode + (s.xpm ? ".xpm" : ".png");
  int error = 0;
  bool ok = s.xpm ? hgrToXPM(name.c_str(), im, exp, &error) == 0
                  : write_png(name.c_str(), im, exp, cv.log, &error);
  return reportWrite(cv, ok, name, error);
}

// The name of a screen or picture file: `suffix` after the base, or with
// -naps the ProDOS type and auxiliary type after '#', as disk-image tools
// read them ("photo#062000").
std::string screenName(const Job& job, const char* suffix, int fileType, int auxType) {
  if (!job.s.naps) return job.base + suffix;
  char tag[16];
  std::snprintf(tag, sizeof tag, "#%02x%04x", fileType & 0xFF, auxType & 0xFFFF);
  return job.base + tag;
}

// The screen file: `len` bytes of `screen`; 0 means packing failed.
bool writeScreen(const Conversion& cv, const std::string& name, const uint8_t* screen,
                 uint32_t len) {
  if (len == 0) return reportWrite(cv, false, name);  // packing ran out of memory
  return writeBytesFile(cv, name, screen, len);
}

ImagePtr workingImage(uint32_t w, uint32_t h, const Conversion& cv) {
  ImagePtr im(imageNew(w, h));
  if (!im) logPrintf(cv.log, "Out of memory\n");
  return im;
}

// The HGR files from the encoded `im`: preview, then screen file.
bool writeHgr(const Conversion& cv, ImageRef im, int exp, const uint8_t* screen, uint32_t len) {
  const Settings& s = cv.job->s;
  bool ok = writePreview(cv, "_hgr", im, exp);
  std::string name = s.pack ? screenName(*cv.job, ".08.4000", 0x08, 0x4000)
                            : screenName(*cv.job, ".hgr", 0x06, 0x2000);
  return writeScreen(cv, name, screen, len) && ok;
}

// The DHGR files from the encoded `im`: preview, then BMP or screen file.
bool writeDhgr(const Conversion& cv, ImageRef im, int exp, const uint8_t* screen, uint32_t len) {
  const Settings& s = cv.job->s;
  bool ok = writePreview(cv, "_dhgr", im, exp);
  if (s.bmp) {
    std::string name = cv.job->base + "_dhgr.bmp";
    int error = 0;
    return reportWrite(cv, write_bmp16(name.c_str(), im, s.pal.dhgr, &error), name, error) && ok;
  }
  std::string name = s.pack ? screenName(*cv.job, ".08.4001", 0x08, 0x4001)
                            : screenName(*cv.job, ".dhgr", 0x06, 0x2000);
  return writeScreen(cv, name, screen, len) && ok;
}

// The encoders below start from the working image the picture was read and
// scaled into (see rasterOf).

// -mono: one pixel per dot (280 or 560 a line), black or the palette's
// white; the preview is 560x384 either way.
bool convertMono(ImageRef dots, const Conversion& cv, bool dhgr) {
  const Settings& s = cv.job->s;
  std::vector<uint8_t> screen(SCREEN_BUF_BYTES);
  uint8_t* out = screen.data();
  if (!dhgr) {
    uint32_t len =
        hgrMonoDither(s.alg, dots, out, s.pack, s.pal.hgr1[0], s.pal.hgr1[3], s.pal.match);
    return writeHgr(cv, dots, 2, out, len);
  }
  uint32_t len =
      dhgrMonoDither(s.alg, dots, out, s.pack, s.pal.dhgr[0], s.pal.dhgr[15], s.pal.match);
  return writeDhgr(cv, dots, 1, out, len);
}

bool convertHgr(ImageRef sm, const Conversion& cv) {
  const Settings& s = cv.job->s;
  if (s.mono) return convertMono(sm, cv, false);
  std::vector<uint8_t> screen(SCREEN_BUF_BYTES);
  uint32_t len = hgrDither(s.alg, sm, screen.data(), s.pack, s.pal);
  return writeHgr(cv, sm, 4, screen.data(), len);
}

bool convertDhgr(ImageRef sm, const Conversion& cv) {
  const Settings& s = cv.job->s;
  if (s.mono) return convertMono(sm, cv, true);
  std::vector<uint8_t> screen(SCREEN_BUF_BYTES);
  uint32_t len = dhgrDither(s.alg, sm, screen.data(), s.pack, s.pal);
  return writeDhgr(cv, sm, 4, screen.data(), len);
}

// How a super hi-res search of this conversion runs: its seed, the threads
// it may borrow and where its progress goes.
ShrEncodeSettings shrSettings(const Conversion& cv) {
  ShrEncodeSettings es;
  es.fixedSeed = cv.job->s.fixedSeed;
  es.seed = cv.job->s.seed;
  es.budget = cv.budget;
  es.log = cv.log;
  return es;
}

// The PNG preview of a -3200 picture, encoded on a spare core while the
// picture is dithered: each row goes to the encoder once it is final, and
// the file is written from memory afterwards, after the picture file. With
// no spare core (every core converting a picture), or for a picture of 16
// colours or fewer, the preview is written afterwards as usual; the bytes are
// the same either way.
struct PreviewFeed {
  ImageRef im;
  ThreadBudget* budget;
  PngRowStreamPtr stream;
  std::thread encoder;
  bool running = false;
  std::mutex lock;
  std::condition_variable more;
  uint32_t ready = 0;   // rows final so far
  bool closed = false;  // no more rows will come
  bool usable = false;  // the stream holds the preview, set by the encoder
};

void encodeFedRows(PreviewFeed* f) {
  for (uint32_t y = 0; y < f->im->h; ++y) {
    {
      std::unique_lock<std::mutex> hold(f->lock);
      f->more.wait(hold, [&] { return f->ready > y || f->closed; });
      if (f->ready <= y) return;
    }
    pngRowStreamAdd(f->stream.get(), imageGetPixelRef(f->im, 0, y));
  }
  f->usable = pngRowStreamFinish(f->stream.get());
}

void feedBegin(void* ctx) {
  PreviewFeed* f = static_cast<PreviewFeed*>(ctx);
  if (!f->budget || threadBudgetTake(f->budget, 1) != 1) return;
  f->stream = pngRowStreamStart(f->im->w, f->im->h, 2);
  if (f->stream) {
    try {
      f->encoder = std::thread(encodeFedRows, f);
      f->running = true;
      return;
    } catch (...) {
      f->stream.reset();  // no thread: written afterwards
    }
  }
  threadBudgetGive(f->budget, 1);
}

void feedRow(void* ctx, uint32_t y) {
  PreviewFeed* f = static_cast<PreviewFeed*>(ctx);
  if (!f->running) return;
  std::lock_guard<std::mutex> hold(f->lock);
  f->ready = y + 1;
  f->more.notify_one();
}

// Waits for the encoder, which stops early when the rows stopped coming.
void feedEnd(PreviewFeed* f) {
  if (!f->running) return;
  {
    std::lock_guard<std::mutex> hold(f->lock);
    f->closed = true;
    f->more.notify_one();
  }
  f->encoder.join();
  f->running = false;
  threadBudgetGive(f->budget, 1);
}

struct FeedEnder {
  PreviewFeed& feed;
  ~FeedEnder() { feedEnd(&feed); }
};

PictureKind pictureKind(InputKind kind) {
  switch (kind) {
    case KIND_XPM:
      return PICTURE_XPM;
    case KIND_JPG:
      return PICTURE_JPG;
    case KIND_GIF:
      return PICTURE_GIF;
    case KIND_BMP:
      return PICTURE_BMP;
    case KIND_TIFF:
      return PICTURE_TIFF;
    case KIND_WEBP:
      return PICTURE_WEBP;
    case KIND_HEIF:
    case KIND_AVIF:
      return PICTURE_HEIF;
    default:
      return PICTURE_PNG;
  }
}

// A picture being read into its working image; `ok` tells how it went.
struct PictureRead {
  const Job* job;
  std::FILE* in;
  ImageRef dst;
  float aspect;
  MessageLog* log;
  bool ok;
  PictureKind kind;  // by the content when the extension lies
};

bool readWhole(PictureRead* r) {
  r->ok = readScaled(r->kind, r->in, r->job->s.limits, r->dst, r->aspect, r->log);
  return r->ok;
}

void rowsToGate(void* ctx, uint32_t rows) { shrRowsFinal(static_cast<ShrRowGate*>(ctx), rows); }

// The super hi-res encoder's source: the line searches start on the rows as
// the scaler finishes them.
bool readIntoGate(void* ctx, ShrRowGate* gate) {
  PictureRead* r = static_cast<PictureRead*>(ctx);
  ScaledRowsWatcher watcher{rowsToGate, gate};
  r->ok = readScaledWatched(r->kind, r->in, r->job->s.limits, r->dst, r->aspect, r->log, watcher);
  return r->ok;
}

// The picture file comes first; a conversion that could not be written gets
// no preview either. The encoder writes into memory, so the file is created
// only once there is something to put in it. The picture is read by the
// encoder, whose searches start while it is read; false with read->ok false
// when it could not be read.
bool convertShr(PictureRead* read, const Conversion& cv) {
  const Settings& s = cv.job->s;
  ImageRef gm = read->dst;
  std::string name = s.raw ? screenName(*cv.job, ".C1.0002", 0xC1, 0x0002)
                           : screenName(*cv.job, ".C0.0002", 0xC0, 0x0002);
  MemOut mem;
  if (!memOpen(mem)) return readWhole(read) && reportWrite(cv, false, name);
  ShrEncodeSettings es = shrSettings(cv);
  const ShrPictureSource source{readIntoGate, read};
  es.source = &source;
  PreviewFeed feed;
  feed.im = gm;
  feed.budget = cv.budget;
  FeedEnder ender{feed};
  const ShrRowWatcher watcher{feedBegin, feedRow, &feed};
  if (!s.xpm) es.watcher = &watcher;
  if (!GS320DitherWith(s.alg, gm, s.quality, s.raw ? FTC10002 : FTC00002, mem.f, es))
    return false;  // the encoder has said why on standard error
  if (!memClose(mem)) return reportWrite(cv, false, name);
  if (!writeBytesFile(cv, name, mem.bytes, mem.len)) return false;
  feedEnd(&feed);
  if (!feed.usable) return writePreview(cv, "_3200", gm, 2);
  std::string preview = cv.job->base + "_3200.png";
  int error = 0;
  bool ok = pngRowStreamWrite(feed.stream.get(), preview.c_str(), cv.log, &error);
  return reportWrite(cv, ok, preview, error);
}

// The standard screen; it too comes before the preview.
bool convertShr16(ImageRef gm, const Conversion& cv) {
  const Settings& s = cv.job->s;
  std::vector<uint8_t> screen(SCREEN_BUF_BYTES);
  uint32_t len = shr16Dither(s.alg, gm, s.quality, s.pack, screen.data(), shrSettings(cv));
  if (len == 0) return false;  // the encoder has said why on standard error
  std::string name = s.pack ? screenName(*cv.job, ".C0.0001", 0xC0, 0x0001)
                            : screenName(*cv.job, ".C1.0000", 0xC1, 0x0000);
  if (!writeScreen(cv, name, screen.data(), len)) return false;
  return writePreview(cv, "_shr", gm, 2);
}

// The working image a job's mode encodes from, and the aspect of its pixels.
struct Raster {
  uint32_t w, h;
  float aspect;
};

Raster rasterOf(const Settings& s) {
  if (s.grt == GS320 || s.grt == SHR16) return Raster{320, 200, SHR_ASPECT};
  if (s.mono && s.grt == DHGR) return Raster{DHGR_MONO_W, 192, DHGR_MONO_ASPECT};
  if (s.mono) return Raster{HGR_MONO_W, 192, HGR_MONO_ASPECT};
  return Raster{140, 192, HIRES_ASPECT};
}


// The per-file pipeline for one picture. True when every file was written.
bool convertJob(const Job& job, MessageLog* log, ThreadBudget* budget) {
  if (job.stop) {
    logPrintf(log, "%s", job.stopMessage.c_str());
    return false;
  }
  if (job.s.outDirMissing) return false;  // said once, where -o was given
  FilePtr in(std::fopen(job.word.c_str(), job.kind == KIND_XPM ? "r" : "rb"));
  if (!in) {
    logPrintf(log, "Failed to open file '%s'\n", job.word.c_str());
    return false;
  }
  Conversion cv{&job, log, budget};
  Raster r = rasterOf(job.s);
  ImagePtr working = workingImage(r.w, r.h, cv);
  if (!working) return false;
  // The picture goes from the file into the working image row by row.
  PictureKind kind = pictureKind(job.kind);
  FilePtr replay;
  std::FILE* src = sniffPicture(in.get(), &kind, job.word.c_str(), &replay);
  PictureRead read{&job, src, working.get(), r.aspect, log, false, kind};
  bool converted = job.s.grt == GS320 ? convertShr(&read, cv) : readWhole(&read);
  replay.reset();
  in.reset();
  if (!read.ok) {
    logPrintf(log, "Can't read %s file '%s'\n", kindName(job.kind), job.word.c_str());
    return false;
  }
  if (job.s.grt == GS320) return converted;
  return job.s.grt == SHR16 ? convertShr16(working.get(), cv)
         : job.s.grt == DHGR  ? convertDhgr(working.get(), cv)
                              : convertHgr(working.get(), cv);
}

// The command line walked into jobs.
struct CommandLine {
  std::vector<Job> jobs;
  int status = 0;
  long workers = 0;   // -j; 0: one per core
  bool did = false;   // a picture was named
  bool exitNow = false;  // --help or --version: nothing to convert
};

// A decimal number that is the whole word, within lo..hi.
bool wholeNumber(const char* word, long long lo, long long hi, long long* out) {
  if (!*word) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(word, &end, 10);
  if (*end || errno == ERANGE || v < lo || v > hi) return false;
  *out = v;
  return true;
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

// The palette word: a built-in name, or else a palette file, read here once
// for all the pictures after it. A bad file ends the run where it stands: its
// message comes after the output of the pictures before it.
bool choosePalette(const char* word, Settings& s, CommandLine& cl) {
  if (hiresPaletteBuiltIn(word, &s.pal)) return true;
  Pixel lores[PALETTE_FILE_COLOURS];
  MessageLog why;
  why.live = false;
  if (!paletteFromFile(word, lores, &why)) {
    Job stop;
    stop.stop = true;
    stop.stopMessage = why.held;
    cl.jobs.push_back(stop);
    return false;
  }
  s.pal = hiresPaletteFromLores(lores);
  return true;
}

void badValue(const char* option, const char* word, const char* what) {
  std::fprintf(stderr, "vorlix: option '%s' needs %s, not '%s'\n", option, what, word);
}

// Takes the value word of the option before it. False when the value is
// wrong, which ends the run.
bool readValue(ArgState ast, const char* word, Settings& s, CommandLine& cl) {
  long long v = 0;
  switch (ast) {
    case QUAL:
      readQuality(word, s);
      return true;
    case PAL:
      return choosePalette(word, s, cl);  // no picture after a bad palette is converted
    case JOBS:
      if (!wholeNumber(word, 1, MAX_JOBS, &v)) {
        badValue("-j", word, "a number of pictures at once from 1 to 1024");
        return false;
      }
      cl.workers = long(v);
      return true;
    case SEED:
      if (!wholeNumber(word, 0, UINT32_MAX, &v)) {
        badValue("-seed", word, "a number from 0 to 4294967295");
        return false;
      }
      s.fixedSeed = true;
      s.seed = uint32_t(v);
      return true;
    case MAXPIX:
      if (!wholeNumber(word, 1, (long long)READ_MAX_PIXELS_CAP, &v)) {
        badValue("-maxpixels", word, "a number of pixels from 1 to 281474976710656");
        return false;
      }
      s.limits.maxPixels = uint64_t(v);
      return true;
    case OUTDIR: {
      struct stat st;
      s.outDir = word;
      const char* why = nullptr;
      if (stat(word, &st) != 0) why = std::strerror(errno);
      else if (!S_ISDIR(st.st_mode)) why = std::strerror(ENOTDIR);
      s.outDirMissing = why != nullptr;
      if (why) {
        std::fprintf(stderr, "vorlix: output folder '%s': %s\n", word, why);
        cl.status = 1;
      }
      return true;
    }
    default:
      return true;
  }
}

// Applies an option word; returns the state for the next word.
ArgState applyOption(const char* word, Settings& s, CommandLine& cl) {
  if (!std::strcmp(word, "-hgr")) s.grt = HGR;
  else if (!std::strcmp(word, "-dhgr")) s.grt = DHGR;
  else if (!std::strcmp(word, "-3200")) s.grt = GS320;
  else if (!std::strcmp(word, "-shr")) s.grt = SHR16;
  else if (!std::strcmp(word, "-raw")) s.raw = 1;
  else if (!std::strcmp(word, "-atkin")) s.alg = ATKIN;
  else if (!std::strcmp(word, "-q")) return QUAL;
  else if (!std::strcmp(word, "-pack")) s.pack = 1;
  else if (!std::strcmp(word, "-xpm")) s.xpm = 1;
  else if (!std::strcmp(word, "-bmp")) s.bmp = 1;
  else if (!std::strcmp(word, "-naps")) s.naps = true;
  else if (!std::strcmp(word, "-mono")) s.mono = 1;
  else if (!std::strcmp(word, "-palette")) return PAL;
  else if (!std::strcmp(word, "-j")) return JOBS;
  else if (!std::strcmp(word, "-o")) return OUTDIR;
  else if (!std::strcmp(word, "-seed")) return SEED;
  else if (!std::strcmp(word, "-maxpixels")) return MAXPIX;
  else if (!std::strcmp(word, "-h") || !std::strcmp(word, "--help")) {
    print_usage();
    cl.exitNow = true;
  } else if (!std::strcmp(word, "--version")) {
    std::printf("vorlix %s\n", VORLIX_VERSION);
    cl.exitNow = true;
  } else {
    std::fprintf(stderr, "vorlix: unknown option '%s' ignored\n", word);
  }
  return BASE;
}

const char* optionOf(ArgState ast) {
  switch (ast) {
    case QUAL: return "-q";
    case JOBS: return "-j";
    case OUTDIR: return "-o";
    case SEED: return "-seed";
    case MAXPIX: return "-maxpixels";
    case PAL: return "-palette";
    default: return "";
  }
}

// Output names keep the whole word up to the extension; -o puts them in its
// folder under the picture's own name.
std::string outputBase(const std::string& word, size_t dot, const Settings& s) {
  std::string stem = word.substr(0, dot);
  if (s.outDir.empty()) return stem;
  size_t slash = stem.rfind('/');
  std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
  std::string dir = s.outDir;
  if (dir.back() != '/') dir += '/';
  return dir + name;
}

// Where a base name's files land, the same however the folder was spelt
// ("./p", "p", "sub/../p"), so that jobs writing the same files can be told.
std::string outputKey(const std::string& base) {
  size_t slash = base.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : base.substr(0, slash);
  std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return base;
  std::string key = std::string(real) + "/" + name;
  std::free(real);
  return key;
}

// Jobs that write the same names run in command-line order, so the files
// left are the ones a one-at-a-time run leaves.
void orderSameOutputs(std::vector<Job>& jobs) {
  std::map<std::string, long> last;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].stop) continue;
    auto [at, fresh] = last.emplace(outputKey(jobs[i].base), long(i));
    if (!fresh) {
      jobs[i].after = at->second;
      at->second = long(i);
    }
  }
}

// Walks the words left to right into the list of pictures, as far as an
// unsupported extension or a wrong option value.
CommandLine walkCommandLine(int argc, char** argv) {
  CommandLine cl;
  Settings s;
  ArgState ast = BASE;
  for (int i = 1; i < argc && !cl.exitNow; ++i) {
    const char* word = argv[i];
    if (ast != BASE) {
      if (!readValue(ast, word, s, cl)) {
        cl.status = 1;
        return cl;
      }
      ast = BASE;
      continue;
    }
    if (word[0] == '-') {
      ast = applyOption(word, s, cl);
      continue;
    }
    std::string w = word;
    size_t slash = w.rfind('/');
    size_t dot = w.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
      continue;  // not a picture name: skipped silently
    Job job;
    job.word = w;
    job.kind = kindOf(word + dot);
    job.s = s;
    if (job.kind == KIND_NONE) {
      job.stop = true;
      cl.jobs.push_back(job);
      return cl;
    }
    cl.did = true;
    job.base = outputBase(w, dot, s);
    cl.jobs.push_back(std::move(job));
  }
  if (ast != BASE && ast != QUAL && !cl.exitNow) {
    std::fprintf(stderr, "vorlix: option '%s' needs a value\n", optionOf(ast));
    cl.status = 1;
  }
  orderSameOutputs(cl.jobs);
  return cl;
}

// One picture's place in a run on several threads.
struct JobSlot {
  MessageLog log;
  bool done = false;
  bool ok = false;
};

// Converts the jobs on `workers` threads. Each picture's messages come out
// as one block in command-line order: the first unfinished picture prints as
// it goes, the others hold theirs until every picture before them is done.
bool convertAll(const std::vector<Job>& jobs, int workers, int cores) {
  size_t n = jobs.size();
  std::unique_ptr<JobSlot[]> slots(new JobSlot[n]);
  for (size_t i = 1; i < n; ++i) slots[i].log.live = false;
  // Threads a super hi-res search may add: the cores its own worker and the
  // other workers leave free, and later those of workers out of pictures.
  ThreadBudget budget;
  budget.spare = (cores > workers ? cores : workers) - workers;
  std::atomic<size_t> next{0};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  auto work = [&]() {
    for (size_t i; (i = next++) < n;) {
      if (jobs[i].after >= 0) {
        // Taken before this one, so it is already being converted.
        std::unique_lock<std::mutex> hold(doneLock);
        doneSignal.wait(hold, [&] { return slots[jobs[i].after].done; });
      }
      bool ok = convertJob(jobs[i], &slots[i].log, &budget);
      std::lock_guard<std::mutex> hold(doneLock);
      slots[i].ok = ok;
      slots[i].done = true;
      doneSignal.notify_all();
    }
    threadBudgetGive(&budget, 1);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  if (threads.empty()) work();  // no thread could start: this one does it all
  bool ok = true;
  for (size_t i = 0; i < n; ++i) {
    {
      std::unique_lock<std::mutex> hold(doneLock);
      doneSignal.wait(hold, [&] { return slots[i].done; });
      ok = slots[i].ok && ok;
    }
    if (i + 1 < n) logGoLive(&slots[i + 1].log);
  }
  for (std::thread& t : threads) t.join();
  return ok;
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
  std::printf("-palette [name] : HGR/DHGR colours of the display: vorlix (default), iigs,\n");
  std::printf("                  ntsc, or a palette file (16 RRGGBB lines, or GIMP .gpl)\n");
  std::printf("-mono  : monochrome HGR/DHGR, black and white dots at full resolution\n");
  std::printf("-o [folder]   : write the outputs of following files into this folder\n");
  std::printf("-naps  : name screen files by ProDOS type, e.g. photo#062000\n");
  std::printf("-seed [integer] : start super hires searches from this seed, not the clock\n");
  std::printf("-j [integer]  : convert this many pictures at once (default = cores)\n");
  std::printf("-maxpixels [integer] : refuse pictures of more pixels (default = 268435456)\n");
  std::printf("-h, --help    : print this text\n");
  std::printf("--version     : print the version\n");
}

int vorlixMain(int argc, char** argv) {
  initGreyPals();
  initBaseAddrs();
  CommandLine cl = walkCommandLine(argc, argv);
  if (cl.exitNow) return 0;
  int status = cl.status;
  if (!cl.jobs.empty()) {
    int cores = int(std::thread::hardware_concurrency());
    if (cores < 1) cores = 1;
    long workers = cl.workers > 0 ? cl.workers : cores;
    if (size_t(workers) > cl.jobs.size()) workers = long(cl.jobs.size());
    if (!convertAll(cl.jobs, int(workers), cores)) status = 1;
  }
  if (!cl.did && cl.jobs.empty() && status == 0) print_usage();
  return status;
}
