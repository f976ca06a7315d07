#include "driver/driver.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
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

#include "disk/disk_image.h"
#include "files/bmp_write.h"
#include "files/file_ptr.h"
#include "files/out_file.h"
#include "files/palette_read.h"
#include "files/picture_read.h"
#include "files/png_write.h"
#include "files/read_limits.h"
#include "files/xpm_write.h"
#include "display/display.h"
#include "hires/dhgr.h"
#include "hires/dither.h"
#include "hires/hgr.h"
#include "hires/lookahead.h"
#include "hires/mono.h"
#include "hires/packbytes.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/image.h"
#include "image/message_log.h"
#include "shr/shr16_encode.h"
#include "shr/shr_encode.h"
#include "view/view.h"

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
// The look-ahead -ntsc searches with when -lookahead does not say. Measured
// on three photos (mean blurred CIEDE2000 averaged as light): DHGR 8.95 at
// look-ahead 4, 5.80 at 6, 6.02 at 8, 5.74 at 12; HGR about 10.1 at all of
// them. 6 gets nearly all of it in about half the time of 8.
constexpr int NTSC_DEFAULT_LOOKAHEAD = 6;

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
  int lookahead = 0;  // -lookahead: 0 the one-pass dither, else the search depth
  bool lookaheadGiven = false;
  bool ntsc = false;  // -ntsc: the display is composite
  bool view = false;  // the files are Apple II pictures to show, not pictures to convert
  HiresPalette pal = VORLIX_PALETTE;  // what the hi-res colours are matched for
  bool naps = false;        // name screen files by their ProDOS type
  std::string outDir;       // empty: outputs go beside the picture
  bool outDirMissing = false;  // -o named no folder: pictures are not converted
  bool fixedSeed = false;
  uint32_t seed = 0;
  ReadLimits limits;  // -maxpixels
  std::string disk;         // -disk: the image the Apple II files go into; empty: the folder
  uint32_t diskBlocks = 0;  // -disksize; 0: the smallest size that holds the files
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
  KIND_AVIF,
  KIND_VIEW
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
  // A -naps screen name that an earlier picture of another name writes, and
  // that picture's word: this one is then refused.
  std::string clash, clashWith;
};

// What one conversion owns besides its picture: where its messages go and
// the threads its super hi-res search may borrow.
struct Conversion {
  const Job* job;
  MessageLog* log;
  ThreadBudget* budget;
  std::vector<DiskFile>* disk;  // with -disk, the job's Apple II files for the image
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

// The display the job's screens are made for: monochrome wins over composite.
DisplaySettings displayOf(const Settings& s) {
  DisplaySettings ds;
  ds.kind = s.mono ? DISPLAY_MONO : s.ntsc ? DISPLAY_COMPOSITE : DISPLAY_COLOUR;
  ds.pal = s.pal;
  return ds;
}

// The search depth, or 0 for the one-pass dither. The composite display has
// no one-pass dither: there -lookahead 0 decides each dot alone.
int lookaheadOf(const Settings& s) {
  if (s.ntsc && !s.mono) {
    if (!s.lookaheadGiven) return NTSC_DEFAULT_LOOKAHEAD;
    return s.lookahead > 0 ? s.lookahead : 1;
  }
  return s.lookahead;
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
// read them ("photo#062000"), after the suffix too when `keepSuffix` is set.
std::string screenName(const Job& job, const char* suffix, int fileType, int auxType,
                       bool keepSuffix = false) {
  if (!job.s.naps) return job.base + suffix;
  char tag[16];
  std::snprintf(tag, sizeof tag, "#%02x%04x", fileType & 0xFF, auxType & 0xFFFF);
  return job.base + (keepSuffix ? suffix : "") + tag;
}

// The picture's name without its folder and extension: what its ProDOS name is made from.
std::string pictureStem(const Job& job) {
  size_t slash = job.word.rfind('/');
  std::string name = slash == std::string::npos ? job.word : job.word.substr(slash + 1);
  return name.substr(0, name.rfind('.'));
}

// A screen or picture file of the given ProDOS type: `len` bytes of `screen`
// (0 means packing failed), written as `suffix` after the base name, or kept
// for the disk image with -disk.
bool writeScreen(const Conversion& cv, const char* suffix, int fileType, int auxType,
                 const uint8_t* screen, size_t len, bool keepSuffix = false) {
  std::string name = screenName(*cv.job, suffix, fileType, auxType, keepSuffix);
  if (len == 0) return reportWrite(cv, false, name);  // packing ran out of memory
  if (cv.job->s.disk.empty()) return writeBytesFile(cv, name, screen, len);
  cv.disk->push_back(DiskFile{pictureStem(*cv.job), uint8_t(fileType), uint16_t(auxType),
                              std::vector<uint8_t>(screen, screen + len)});
  return true;
}

ImagePtr workingImage(uint32_t w, uint32_t h, const Conversion& cv) {
  ImagePtr im(imageNew(w, h));
  if (!im) logPrintf(cv.log, "Out of memory\n");
  return im;
}

// The screen as the job's display shows it (560x192); null, said, when
// memory ran out.
ImagePtr shownScreen(const Conversion& cv, const uint8_t* screen, bool dhgr,
                     const DisplaySettings& ds) {
  ImagePtr shown(dhgr ? displayDhgrScreen(screen, ds) : displayHgrScreen(screen, ds));
  if (!shown) logPrintf(cv.log, "Out of memory\n");
  return shown;
}

// The preview is the display's rendering of the screen, each line twice.
bool writeScreenPreview(const Conversion& cv, const char* mode, const uint8_t* screen, bool dhgr,
                        const DisplaySettings& ds) {
  ImagePtr shown = shownScreen(cv, screen, dhgr, ds);
  return shown && writePreview(cv, mode, shown.get(), 1);
}

// The raw screen in `screen` packed in place when the job packs: the bytes
// to write, 0 when packing failed.
uint32_t screenLength(const Settings& s, uint8_t* screen, uint32_t raw) {
  return s.pack ? packBytesInPlace(screen, raw) : raw;
}

// The HGR files from the raw screen: preview, then screen file.
bool writeHgr(const Conversion& cv, uint8_t* screen, const DisplaySettings& ds) {
  const Settings& s = cv.job->s;
  bool ok = writeScreenPreview(cv, "_hgr", screen, false, ds);
  uint32_t len = screenLength(s, screen, HGR_SCREEN_BYTES);
  return (s.pack ? writeScreen(cv, ".08.4000", 0x08, 0x4000, screen, len)
                 : writeScreen(cv, ".hgr", 0x06, 0x2000, screen, len)) &&
         ok;
}

// The BMP of a DHGR screen: the 140-pixel colour view (also of a screen made
// for the composite display), or with -mono its 560 dots.
bool writeDhgrBmp(const Conversion& cv, const uint8_t* screen, const DisplaySettings& ds) {
  const Settings& s = cv.job->s;
  std::string name = cv.job->base + "_dhgr.bmp";
  DisplaySettings view = ds;
  if (view.kind == DISPLAY_COMPOSITE) view.kind = DISPLAY_COLOUR;
  ImagePtr shown = shownScreen(cv, screen, true, view);
  if (!shown) return false;
  if (view.kind == DISPLAY_COLOUR) {  // every pixel is 4 equal points
    shown->w = DISPLAY_POINTS / 4;
    for (uint32_t i = 0; i < shown->w * shown->h; ++i) shown->p[i] = shown->p[4 * i];
  }
  int error = 0;
  bool written = write_bmp16(name.c_str(), shown.get(), s.pal.dhgr, &error);  // sets error first
  return reportWrite(cv, written, name, error);
}

// The DHGR files from the raw screen: preview, then BMP or screen file.
bool writeDhgr(const Conversion& cv, uint8_t* screen, const DisplaySettings& ds) {
  const Settings& s = cv.job->s;
  bool ok = writeScreenPreview(cv, "_dhgr", screen, true, ds);
  if (s.bmp) return writeDhgrBmp(cv, screen, ds) && ok;
  uint32_t len = screenLength(s, screen, DHGR_SCREEN_BYTES);
  // A DHGR screen has the HGR screen's type, $06/$2000: with -naps it keeps
  // ".dhgr" in its name ("photo.dhgr#062000"), so the two never share a name.
  return (s.pack ? writeScreen(cv, ".08.4001", 0x08, 0x4001, screen, len)
                 : writeScreen(cv, ".dhgr", 0x06, 0x2000, screen, len, true)) &&
         ok;
}

// The encoders below start from the working image the picture was read and
// scaled into (see rasterOf): 140 pixels a line, one pixel per dot with
// -mono (280 or 560), or 560 points with -ntsc. Each fills the raw screen.

// The screen chosen by search against the display; false, said, when memory ran out.
bool searchScreen(ImageRef im, const Conversion& cv, bool dhgr, const DisplaySettings& ds,
                  uint8_t* screen) {
  const Settings& s = cv.job->s;
  LookaheadSettings ls;
  ls.alg = s.alg;
  ls.depth = lookaheadOf(s);
  ls.display = ds;
  bool ok = dhgr ? dhgrLookahead(ls, im, screen) : hgrLookahead(ls, im, screen);
  if (!ok) logPrintf(cv.log, "Out of memory\n");
  return ok;
}

// The one-pass dither: with -mono the picture's lightness, one pixel per
// dot, black or the palette's white.
void ditherScreen(ImageRef im, const Settings& s, bool dhgr, uint8_t* screen) {
  if (s.mono && dhgr) {
    dhgrMonoDither(s.alg, im, screen, 0, s.pal.dhgr[0], s.pal.dhgr[15], s.pal.match);
  } else if (s.mono) {
    hgrMonoDither(s.alg, im, screen, 0, s.pal.hgr1[0], s.pal.hgr1[3], s.pal.match);
  } else if (dhgr) {
    dhgrDither(s.alg, im, screen, 0, s.pal);
  } else {
    hgrDither(s.alg, im, screen, 0, s.pal);
  }
}

bool convertHires(ImageRef im, const Conversion& cv, bool dhgr) {
  const Settings& s = cv.job->s;
  DisplaySettings ds = displayOf(s);
  std::vector<uint8_t> screen(SCREEN_BUF_BYTES);
  if (lookaheadOf(s) > 0) {
    if (!searchScreen(im, cv, dhgr, ds, screen.data())) return false;
  } else {
    ditherScreen(im, s, dhgr, screen.data());
  }
  return dhgr ? writeDhgr(cv, screen.data(), ds) : writeHgr(cv, screen.data(), ds);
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
  const char* suffix = s.raw ? ".C1.0002" : ".C0.0002";
  int fileType = s.raw ? 0xC1 : 0xC0;
  std::string name = screenName(*cv.job, suffix, fileType, 0x0002);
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
  if (!writeScreen(cv, suffix, fileType, 0x0002, reinterpret_cast<const uint8_t*>(mem.bytes),
                   mem.len))
    return false;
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
  if (!(s.pack ? writeScreen(cv, ".C0.0001", 0xC0, 0x0001, screen.data(), len)
               : writeScreen(cv, ".C1.0000", 0xC1, 0x0000, screen.data(), len)))
    return false;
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
  if (s.ntsc) return Raster{DISPLAY_POINTS, 192, HIRES_ASPECT / 4};  // 4 points a pixel
  return Raster{140, 192, HIRES_ASPECT};
}


// The whole of a file to view, read up to one byte past the largest the
// viewer takes. False after a message when it can't be read or is too big.
bool readViewed(const std::string& name, std::vector<uint8_t>* bytes, MessageLog* log) {
  FilePtr in(std::fopen(name.c_str(), "rb"));
  if (!in) {
    logPrintf(log, "Failed to open file '%s'\n", name.c_str());
    return false;
  }
  bytes->resize(VIEW_MAX_FILE_BYTES + 1);
  size_t len = std::fread(bytes->data(), 1, bytes->size(), in.get());
  if (std::ferror(in.get())) {
    logPrintf(log, "Can't view '%s': %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  if (len > VIEW_MAX_FILE_BYTES) {
    logPrintf(log, "Can't view '%s': it is larger than any Apple II picture (4 MiB)\n",
              name.c_str());
    return false;
  }
  bytes->resize(len);
  return true;
}

// The two-file double hi-res form: a hi-res sized "x.BIN" (main bank) whose
// "x.AUX" (auxiliary bank) is there too, or the other way round.
bool viewedAsTwoFiles(const std::string& word, const std::vector<uint8_t>& bytes,
                      ViewScreen* screen, std::string* why, bool* isTwo) {
  std::string other;
  bool otherIsAux = false;
  *isTwo = false;
  if (bytes.size() > HGR_SCREEN_BYTES || !viewCompanionName(word, &other, &otherIsAux)) return true;
  struct stat st;
  if (stat(other.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < off_t(HGR_SCREEN_BYTES - 8) || st.st_size > off_t(HGR_SCREEN_BYTES))
    return true;  // no bank beside it: the file is viewed on its own
  std::vector<uint8_t> second;
  MessageLog quiet;
  quiet.live = false;
  if (!readViewed(other, &second, &quiet) || second.size() < HGR_SCREEN_BYTES - 8) return true;
  *isTwo = true;
  const std::vector<uint8_t>& aux = otherIsAux ? second : bytes;
  const std::vector<uint8_t>& main = otherIsAux ? bytes : second;
  return viewDecodeTwoFiles(aux.data(), aux.size(), main.data(), main.size(), screen, why);
}

// -view: one Apple II picture file decoded and shown as the display shows
// it, written as the file's whole name plus ".png" (or ".xpm").
bool viewJob(const Job& job, MessageLog* log) {
  std::vector<uint8_t> bytes;
  if (!readViewed(job.word, &bytes, log)) return false;
  ViewScreen screen;
  std::string why;
  bool two = false;
  bool ok = viewedAsTwoFiles(job.word, bytes, &screen, &why, &two);
  const char* what = "double hi-res screen (two files)";
  if (ok && !two) {
    ViewFormat f = viewFormatOf(job.word, bytes.data(), bytes.size(), &why);
    what = viewFormatName(f);
    ok = f != VIEW_UNKNOWN && viewDecode(f, bytes.data(), bytes.size(), &screen, &why);
  }
  if (!ok) {
    logPrintf(log, "Can't view '%s': %s\n", job.word.c_str(), why.c_str());
    return false;
  }
  logPrintf(log, "Viewing '%s': %s\n", job.word.c_str(), what);
  ImagePtr im(viewRender(screen, displayOf(job.s)));
  if (!im) {
    logPrintf(log, "Out of memory\n");
    return false;
  }
  Conversion cv{&job, log, nullptr, nullptr};
  return writePreview(cv, "", im.get(), 1);
}

// The per-file pipeline for one picture. True when every file was written.
bool convertJob(const Job& job, MessageLog* log, ThreadBudget* budget,
                std::vector<DiskFile>* disk) {
  if (job.stop) {
    logPrintf(log, "%s", job.stopMessage.c_str());
    return false;
  }
  if (job.s.outDirMissing) return false;  // said once, where -o was given
  if (job.kind == KIND_VIEW) return viewJob(job, log);
  if (!job.clash.empty()) {
    logPrintf(log, "Can't write file '%s'\n", job.clash.c_str());
    std::fprintf(stderr, "vorlix: %s: written by an earlier picture of this run ('%s')\n",
                 job.clash.c_str(), job.clashWith.c_str());
    return false;
  }
  FilePtr in(std::fopen(job.word.c_str(), job.kind == KIND_XPM ? "r" : "rb"));
  if (!in) {
    logPrintf(log, "Failed to open file '%s'\n", job.word.c_str());
    return false;
  }
  Conversion cv{&job, log, budget, disk};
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
  if (job.s.grt == SHR16) return convertShr16(working.get(), cv);
  return convertHires(working.get(), cv, job.s.grt == DHGR);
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
    case LOOKAHEAD:
      if (!wholeNumber(word, 0, LOOKAHEAD_MAX, &v)) {
        badValue("-lookahead", word, "a look-ahead from 0 to 12");
        return false;
      }
      s.lookahead = int(v);
      s.lookaheadGiven = true;
      return true;
    case MAXPIX:
      if (!wholeNumber(word, 1, (long long)READ_MAX_PIXELS_CAP, &v)) {
        badValue("-maxpixels", word, "a number of pixels from 1 to 281474976710656");
        return false;
      }
      s.limits.maxPixels = uint64_t(v);
      return true;
    case DISK:
      if (!std::strcmp(word, "-")) {
        s.disk.clear();
        return true;
      }
      if (diskContainerOf(word) == DISK_NONE) {
        badValue("-disk", word, "an image name ending in .po, .hdv or .2mg, or -");
        return false;
      }
      s.disk = word;
      return true;
    case DISKSIZE:
      if (!wholeNumber(word, DISK_MIN_BLOCKS, PRODOS_MAX_BLOCKS, &v)) {
        badValue("-disksize", word, "a number of 512-byte blocks from 7 to 65535");
        return false;
      }
      s.diskBlocks = uint32_t(v);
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
  bool mode = !std::strcmp(word, "-hgr") || !std::strcmp(word, "-dhgr") ||
              !std::strcmp(word, "-3200") || !std::strcmp(word, "-shr");
  if (mode) s.view = false;  // a conversion mode ends -view
  if (!std::strcmp(word, "-hgr")) s.grt = HGR;
  else if (!std::strcmp(word, "-dhgr")) s.grt = DHGR;
  else if (!std::strcmp(word, "-3200")) s.grt = GS320;
  else if (!std::strcmp(word, "-shr")) s.grt = SHR16;
  else if (!std::strcmp(word, "-view")) s.view = true;
  else if (!std::strcmp(word, "-raw")) s.raw = 1;
  else if (!std::strcmp(word, "-atkin")) s.alg = ATKIN;
  else if (!std::strcmp(word, "-q")) return QUAL;
  else if (!std::strcmp(word, "-pack")) s.pack = 1;
  else if (!std::strcmp(word, "-xpm")) s.xpm = 1;
  else if (!std::strcmp(word, "-bmp")) s.bmp = 1;
  else if (!std::strcmp(word, "-naps")) s.naps = true;
  else if (!std::strcmp(word, "-mono")) s.mono = 1;
  else if (!std::strcmp(word, "-ntsc")) s.ntsc = true;
  else if (!std::strcmp(word, "-lookahead")) return LOOKAHEAD;
  else if (!std::strcmp(word, "-palette")) return PAL;
  else if (!std::strcmp(word, "-j")) return JOBS;
  else if (!std::strcmp(word, "-o")) return OUTDIR;
  else if (!std::strcmp(word, "-seed")) return SEED;
  else if (!std::strcmp(word, "-maxpixels")) return MAXPIX;
  else if (!std::strcmp(word, "-disk")) return DISK;
  else if (!std::strcmp(word, "-disksize")) return DISKSIZE;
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
    case DISK: return "-disk";
    case DISKSIZE: return "-disksize";
    case LOOKAHEAD: return "-lookahead";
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

// The name, without its "#062000", of the $06/$2000 screen a -naps job
// writes ("photo" for HGR, "photo.dhgr" for DHGR), or "" when it writes none.
std::string napsBinaryStem(const Job& job) {
  if (job.stop || !job.s.naps || job.s.pack || !job.s.disk.empty()) return "";
  if (job.s.grt == HGR) return job.base;
  if (job.s.grt == DHGR && !job.s.bmp) return job.base + ".dhgr";
  return "";
}

// A -naps DHGR screen of "photo" and the HGR screen of a picture called
// "photo.dhgr" would both be photo.dhgr#062000: the later picture is not
// converted, so that no file of the run silently replaces another. (Jobs of
// the same base name are ordered instead, as for every output.)
void refuseNapsClashes(std::vector<Job>& jobs) {
  std::map<std::string, size_t> first;
  for (size_t i = 0; i < jobs.size(); ++i) {
    std::string stem = napsBinaryStem(jobs[i]);
    if (stem.empty()) continue;
    auto [at, fresh] = first.emplace(outputKey(stem), i);
    const Job& earlier = jobs[at->second];
    if (fresh || outputKey(earlier.base) == outputKey(jobs[i].base)) continue;
    jobs[i].clash = stem + "#062000";
    jobs[i].clashWith = earlier.word;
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
    if (s.view) {
      // Any word names a file to view; its outputs keep the whole name.
      Job job;
      job.word = w;
      job.kind = KIND_VIEW;
      job.s = s;
      job.base = outputBase(w, w.size(), s);
      cl.did = true;
      cl.jobs.push_back(std::move(job));
      continue;
    }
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
  refuseNapsClashes(cl.jobs);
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
bool convertAll(const std::vector<Job>& jobs, int workers, int cores,
                std::vector<std::vector<DiskFile>>& disk) {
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
      bool ok = convertJob(jobs[i], &slots[i].log, &budget, &disk[i]);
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

// With -disk: each image named gets the Apple II files of its pictures, in
// command-line order, once every picture is converted; its size is the
// -disksize in force at its first picture. True when every image was written.
bool writeDiskImages(const std::vector<Job>& jobs, std::vector<std::vector<DiskFile>>& disk) {
  std::vector<std::string> keys;  // the images, in the order first named
  std::vector<size_t> firstJob;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].stop || jobs[i].s.disk.empty()) continue;
    std::string key = outputKey(jobs[i].s.disk);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    firstJob.push_back(i);
  }
  ProdosTime now = prodosNow();
  bool ok = true;
  for (size_t k = 0; k < keys.size(); ++k) {
    std::vector<DiskFile> files;
    for (size_t i = firstJob[k]; i < jobs.size(); ++i) {
      if (jobs[i].stop || jobs[i].s.disk.empty() || outputKey(jobs[i].s.disk) != keys[k]) continue;
      for (DiskFile& f : disk[i]) files.push_back(std::move(f));
    }
    const Settings& s = jobs[firstJob[k]].s;
    if (!files.empty() && !diskImageWrite(s.disk, s.diskBlocks, files, now)) ok = false;
  }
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
  std::printf("-ntsc  : HGR/DHGR for a composite (NTSC) display, 560 points a line\n");
  std::printf("-lookahead [0-12] : HGR/DHGR dots chosen by a search this many dots ahead\n");
  std::printf("                    (default 0: one-pass dither; 6 with -ntsc)\n");
  std::printf("-view  : show following Apple II picture files as name.png (until a mode option)\n");
  std::printf("-o [folder]   : write the outputs of following files into this folder\n");
  std::printf("-naps  : name screen files by ProDOS type, e.g. photo#062000\n");
  std::printf("-seed [integer] : start super hires searches from this seed, not the clock\n");
  std::printf("-j [integer]  : convert this many pictures at once (default = cores)\n");
  std::printf("-maxpixels [integer] : refuse pictures of more pixels (default = 268435456)\n");
  std::printf("-disk [image] : put the Apple II files of following files into this ProDOS\n");
  std::printf("                disk image (.po, .hdv or .2mg), made or added to; - : files again\n");
  std::printf("-disksize [integer] : blocks of a new disk image (default: 280, 1600 or what fits)\n");
  std::printf("-h, --help    : print this text\n");
  std::printf("--version     : print the version\n");
}

namespace {

int runCommandLine(int argc, char** argv) {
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
    std::vector<std::vector<DiskFile>> disk(cl.jobs.size());
    if (!convertAll(cl.jobs, int(workers), cores, disk)) status = 1;
    if (!writeDiskImages(cl.jobs, disk)) status = 1;
  }
  if (!cl.did && cl.jobs.empty() && status == 0) print_usage();
  return status;
}

// What was printed must have reached standard output: a full disk or a
// closed pipe there is a failed run, as for any file.
int finishStandardOutput(int status) {
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  if (!flushed && errno)
    std::fprintf(stderr, "vorlix: can't write standard output: %s\n", std::strerror(errno));
  else
    std::fprintf(stderr, "vorlix: can't write standard output\n");
  return 1;
}

}  // namespace

int vorlixMain(int argc, char** argv) { return finishStandardOutput(runCommandLine(argc, argv)); }
