#include "driver/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "disk/disk_image.h"
#include "display/display.h"
#include "driver/jobs.h"
#include "files/palette_read.h"
#include "hires/lookahead.h"
#include "image/message_log.h"

#ifndef VORLIX_VERSION
#define VORLIX_VERSION "unknown"
#endif

namespace {

constexpr long MAX_JOBS = 1024;

// The usage text's lines are the documentation users see first: every
// option has its row here, and nowhere else.
const OptionSpec OPTIONS[] = {
    {OPT_HGR, "-hgr", nullptr, false, "-hgr   : convert following files to hires images\n"},
    {OPT_DHGR, "-dhgr", nullptr, false,
     "-dhgr  : convert following files to double hires images\n"},
    {OPT_GR, "-gr", nullptr, false,
     "-gr    : convert following files to lores images (40x48 blocks, 16 colours)\n"},
    {OPT_DGR, "-dgr", nullptr, false,
     "-dgr   : convert following files to double lores images (80x48 blocks)\n"},
    {OPT_PACK, "-pack", nullptr, false, "-pack  : produce packed HGR/DHGR files (Filetype $08)\n"},
    {OPT_3200, "-3200", nullptr, false,
     "-3200  : convert following files to 320x200 super hires 3200 color images\n"},
    {OPT_SHR, "-shr", nullptr, false,
     "-shr   : convert following files to 320x200 super hires images with 16 palettes\n"},
    {OPT_SHR640, "-shr640", nullptr, false,
     "-shr640 : convert following files to 640x200 super hires images (640 mode)\n"},
    {OPT_RAW, "-raw", nullptr, false,
     "-raw   : write super hires 3200 color files unpacked (Filetype $C1)\n"},
    {OPT_QUALITY, "-q", nullptr, true,
     "-q [integer]  : quality value for super hires conversion (default = 16)\n",
     "16", nullptr, "1", "64"},
    {OPT_ATKIN, "-atkin", nullptr, false,
     "-atkin : use Atkinson dithering instead of Floyd-Steinberg dithering\n"},
    {OPT_DITHER, "-dither", nullptr, true,
     "-dither [name] : fs (default), atkinson, jarvis, stucki, burkes, sierra,\n"
     "                 sierra2, sierralite, none, bayer4, bayer8 or bluenoise\n",
     "fs",
     "fs atkinson jarvis stucki burkes sierra sierra2 sierralite none bayer4 bayer8 bluenoise"},
    {OPT_SERPENTINE, "-serpentine", nullptr, false,
     "-serpentine : diffuse every other row right to left\n"},
    {OPT_DIFFUSION, "-diffusion", nullptr, true,
     "-diffusion [0..1] : share of the error passed on (default = 1)\n",
     "1", nullptr, "0", "1"},
    {OPT_FIT, "-fit", nullptr, true,
     "-fit [mode]   : letterbox (default), fill (crop to cover) or stretch\n",
     "letterbox", "letterbox fill stretch"},
    {OPT_CROP, "-crop", nullptr, true,
     "-crop WxH+X+Y : convert this rectangle of each picture (source pixels)\n"},
    {OPT_BRIGHTNESS, "-brightness", nullptr, true,
     "-brightness [-100..100] : brighter or darker (default = 0)\n",
     "0", nullptr, "-100", "100"},
    {OPT_CONTRAST, "-contrast", nullptr, true,
     "-contrast [-100..100]   : more or less contrast (default = 0)\n",
     "0", nullptr, "-100", "100"},
    {OPT_SATURATION, "-saturation", nullptr, true,
     "-saturation [0..400]    : colour saturation in percent (default = 100)\n",
     "100", nullptr, "0", "400"},
    {OPT_GAMMA, "-gamma", nullptr, true,
     "-gamma [0.1..10] : gamma correction, above 1 brightens (default = 1)\n",
     "1", nullptr, "0.1", "10"},
    {OPT_XPM, "-xpm", nullptr, false,
     "-xpm   : output preview files in XPM format instead of PNG\n"},
    {OPT_BMP, "-bmp", nullptr, false, "-bmp   : output DHGR file in BMP format\n"},
    {OPT_NOPREVIEW, "-nopreview", nullptr, false,
     "-nopreview : write no preview files (-view still writes its pictures)\n"},
    {OPT_PALETTE, "-palette", nullptr, true,
     "-palette [name] : HGR/DHGR colours of the display: vorlix (default), iigs,\n"
     "                  ntsc, or a palette file (16 RRGGBB lines, or GIMP .gpl)\n",
     "vorlix", "vorlix iigs ntsc"},
    {OPT_MONO, "-mono", nullptr, false,
     "-mono  : monochrome HGR/DHGR, black and white dots at full resolution\n"},
    {OPT_NTSC, "-ntsc", nullptr, false,
     "-ntsc [decoder] : HGR/DHGR for a composite (NTSC) display, 560 points a line;\n"
     "                  previews and -view decoded by centred (default), causal,\n"
     "                  wide, notch, comb or slow (a word that is no decoder is\n"
     "                  not taken)\n"},
    {OPT_LOOKAHEAD, "-lookahead", nullptr, true,
     "-lookahead [0-12] : HGR/DHGR dots chosen by a search this many dots ahead\n"
     "                    (default 0: one-pass dither; -ntsc: 8, DHGR 12)\n",
     "0", nullptr, "0", "12"},
    {OPT_VIEW, "-view", nullptr, false,
     "-view  : show following Apple II picture files as name.png (until a mode option)\n"},
    {OPT_OUTDIR, "-o", nullptr, true,
     "-o [folder]   : write the outputs of following files into this folder\n"},
    {OPT_NAPS, "-naps", nullptr, false,
     "-naps  : name screen files by ProDOS type, e.g. photo#062000\n"},
    {OPT_SEED, "-seed", nullptr, true,
     "-seed [integer] : start super hires searches from this seed, not the clock\n",
     nullptr, nullptr, "0", "4294967295"},
    {OPT_JOBS, "-j", nullptr, true,
     "-j [integer]  : convert this many pictures at once (default = cores)\n",
     nullptr, nullptr, "1", "1024"},
    {OPT_QUIET, "-quiet", nullptr, false,
     "-quiet : print no scaling or progress lines (failures are still reported)\n"},
    {OPT_MAXPIXELS, "-maxpixels", nullptr, true,
     "-maxpixels [integer] : refuse pictures of more pixels (default = 268435456)\n",
     "268435456", nullptr, "1", "281474976710656"},
    {OPT_DISK, "-disk", nullptr, true,
     "-disk [image] : put the Apple II files of following files into this ProDOS\n"
     "                disk image (.po, .hdv or .2mg), made or added to; - : files again\n"},
    {OPT_DISKSIZE, "-disksize", nullptr, true,
     "-disksize [integer] : blocks of a new disk image (default: 280, 1600 or what fits)\n",
     nullptr, nullptr, "7", "65535"},
    {OPT_HELP, "-h", "--help", false, "-h, --help    : print this text\n"},
    {OPT_VERSION, "--version", nullptr, false, "--version     : print the version\n"},
};

// A line for standard error: printed, or kept in *said when it is given.
void say(std::string* said, const std::string& line) {
  if (said)
    *said += line;
  else
    std::fputs(line.c_str(), stderr);
}

void badValue(const char* option, const char* word, const char* what, std::string* said) {
  say(said, std::string("vorlix: option '") + option + "' needs " + what + ", not '" + word +
                "'\n");
}

// A decimal integer that is the whole word, within lo..hi.
bool wholeInt(const char* word, long lo, long hi, int* out) {
  if (!*word) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(word, &end, 10);
  if (*end || errno == ERANGE || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// A decimal number (no exponent, no hexadecimal, no inf or nan) that is the
// whole word, within lo..hi.
bool wholeDecimal(const char* word, double lo, double hi, double* out) {
  if (!*word || std::strspn(word, "+-.0123456789") != std::strlen(word)) return false;
  char* end = nullptr;
  double v = std::strtod(word, &end);
  if (*end || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

std::string ditherNames() {
  std::string names;
  for (int k = 0; k < KERNEL_COUNT; ++k) {
    names += k == 0 ? "" : k + 1 == KERNEL_COUNT ? " or " : ", ";
    names += ditherKernelName(DitherKernel(k));
  }
  return names;
}

bool readDither(const char* word, PictureLook* look, std::string* said) {
  DitherKernel k;
  if (!ditherKernelFromName(word, &k)) {
    badValue("-dither", word, ("one of " + ditherNames()).c_str(), said);
    return false;
  }
  look->dither.kernel = k;
  return true;
}

// The tone options: whole numbers within their ranges, gamma a decimal.
bool readTone(OptionId id, const char* word, ToneSettings* tone, std::string* said) {
  double g = 1;
  switch (id) {
    case OPT_BRIGHTNESS:
      if (wholeInt(word, -100, 100, &tone->brightness)) return true;
      badValue("-brightness", word, "a whole number from -100 to 100", said);
      return false;
    case OPT_CONTRAST:
      if (wholeInt(word, -100, 100, &tone->contrast)) return true;
      badValue("-contrast", word, "a whole number from -100 to 100", said);
      return false;
    case OPT_SATURATION:
      if (wholeInt(word, 0, TONE_MAX_SATURATION, &tone->saturation)) return true;
      badValue("-saturation", word, "a percentage from 0 to 400", said);
      return false;
    default:
      if (!wholeDecimal(word, TONE_MIN_GAMMA, TONE_MAX_GAMMA, &g)) {
        badValue("-gamma", word, "a number from 0.1 to 10", said);
        return false;
      }
      tone->gamma = g;
      return true;
  }
}

// readPictureValue, its message kept in *said when that is given.
bool pictureValue(OptionId id, const char* word, PictureLook* look, std::string* said) {
  double f = 0;
  switch (id) {
    case OPT_DITHER:
      return readDither(word, look, said);
    case OPT_DIFFUSION:
      if (!wholeDecimal(word, 0, 1, &f)) {
        badValue("-diffusion", word, "a number from 0 to 1", said);
        return false;
      }
      look->dither.diffusion = int32_t(std::lround(f * DIFFUSION_FULL));
      return true;
    case OPT_FIT:
      if (scaleFitFromName(word, &look->framing.fit)) return true;
      badValue("-fit", word, "letterbox, fill or stretch", said);
      return false;
    case OPT_CROP:
      if (cropGeometryFromText(word, &look->framing.crop)) return true;
      badValue("-crop", word, "a rectangle WxH+X+Y in pixels, such as 640x400+0+40", said);
      return false;
    default:
      return readTone(id, word, &look->framing.tone, said);
  }
}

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

// Takes the value word of the option before it. False when the value is
// wrong, which ends the run.
bool readValue(OptionId option, const char* word, Settings& s, CommandLine& cl,
               std::string* said = nullptr) {
  long long v = 0;
  PictureLook look{s.alg, s.framing};
  switch (option) {
    case OPT_DITHER:
    case OPT_DIFFUSION:
    case OPT_FIT:
    case OPT_CROP:
    case OPT_BRIGHTNESS:
    case OPT_CONTRAST:
    case OPT_SATURATION:
    case OPT_GAMMA:
      if (!pictureValue(option, word, &look, said)) return false;
      s.alg = look.dither;
      s.framing = look.framing;
      return true;
    case OPT_QUALITY:
      readQuality(word, s);
      return true;
    case OPT_PALETTE:
      return choosePalette(word, s, cl);  // no picture after a bad palette is converted
    case OPT_JOBS:
      if (!wholeNumber(word, 1, MAX_JOBS, &v)) {
        badValue("-j", word, "a number of pictures at once from 1 to 1024", said);
        return false;
      }
      cl.workers = long(v);
      return true;
    case OPT_SEED:
      if (!wholeNumber(word, 0, UINT32_MAX, &v)) {
        badValue("-seed", word, "a number from 0 to 4294967295", said);
        return false;
      }
      s.fixedSeed = true;
      s.seed = uint32_t(v);
      return true;
    case OPT_LOOKAHEAD:
      if (!wholeNumber(word, 0, LOOKAHEAD_MAX, &v)) {
        badValue("-lookahead", word, "a look-ahead from 0 to 12", said);
        return false;
      }
      s.lookahead = int(v);
      s.lookaheadGiven = true;
      return true;
    case OPT_MAXPIXELS:
      if (!wholeNumber(word, 1, (long long)READ_MAX_PIXELS_CAP, &v)) {
        badValue("-maxpixels", word, "a number of pixels from 1 to 281474976710656", said);
        return false;
      }
      s.limits.maxPixels = uint64_t(v);
      return true;
    case OPT_DISK:
      if (!std::strcmp(word, "-")) {
        s.disk.clear();
        return true;
      }
      if (diskContainerOf(word) == DISK_NONE) {
        badValue("-disk", word, "an image name ending in .po, .hdv or .2mg, or -", said);
        return false;
      }
      s.disk = word;
      return true;
    case OPT_DISKSIZE:
      if (!wholeNumber(word, DISK_MIN_BLOCKS, PRODOS_MAX_BLOCKS, &v)) {
        badValue("-disksize", word, "a number of 512-byte blocks from 7 to 65535", said);
        return false;
      }
      s.diskBlocks = uint32_t(v);
      return true;
    case OPT_OUTDIR: {
      struct stat st;
      s.outDir = word;
      const char* why = nullptr;
      if (stat(word, &st) != 0)
        why = std::strerror(errno);
      else if (!S_ISDIR(st.st_mode))
        why = std::strerror(ENOTDIR);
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

// Applies an option that takes no value.
void applyFlag(OptionId option, Settings& s, CommandLine& cl) {
  switch (option) {
    // A conversion mode ends -view.
    case OPT_HGR:
      s.grt = HGR;
      s.view = false;
      break;
    case OPT_DHGR:
      s.grt = DHGR;
      s.view = false;
      break;
    case OPT_GR:
      s.grt = GR;
      s.view = false;
      break;
    case OPT_DGR:
      s.grt = DGR;
      s.view = false;
      break;
    case OPT_3200:
      s.grt = GS320;
      s.view = false;
      break;
    case OPT_SHR:
      s.grt = SHR16;
      s.view = false;
      break;
    case OPT_SHR640:
      s.grt = GS640;
      s.view = false;
      break;
    case OPT_VIEW:
      s.view = true;
      break;
    case OPT_RAW:
      s.raw = 1;
      break;
    case OPT_ATKIN:
      s.alg.kernel = KERNEL_ATKINSON;
      break;
    case OPT_SERPENTINE:
      s.alg.serpentine = true;
      break;
    case OPT_PACK:
      s.pack = 1;
      break;
    case OPT_XPM:
      s.xpm = 1;
      break;
    case OPT_BMP:
      s.bmp = 1;
      break;
    case OPT_NAPS:
      s.naps = true;
      break;
    case OPT_QUIET:
      s.quiet = true;
      break;
    case OPT_NOPREVIEW:
      s.noPreview = true;
      break;
    case OPT_MONO:
      s.mono = 1;
      break;
    case OPT_NTSC:
      s.ntsc = true;
      break;
    case OPT_HELP:
      print_usage();
      cl.exitNow = true;
      break;
    case OPT_VERSION:
      std::printf("vorlix %s\n", VORLIX_VERSION);
      cl.exitNow = true;
      break;
    default:
      break;
  }
}

// -ntsc's optional value: `word`, following -ntsc, names a composite
// decoder; then it is taken as the decoder and is no file name.
bool takeNtscDecoder(const char* word, Settings& s) {
  int decoder = compositeDecoderByName(word);
  if (decoder < 0) return false;
  s.ntscDecoder = decoder;
  return true;
}

// Applies an option word; returns the option whose value the next word is,
// or null.
const OptionSpec* applyOption(const char* word, Settings& s, CommandLine& cl) {
  const OptionSpec* option = optionByWord(word);
  if (!option) {
    std::fprintf(stderr, "vorlix: unknown option '%s' ignored\n", word);
    return nullptr;
  }
  if (option->takesValue) return option;
  applyFlag(option->id, s, cl);
  return nullptr;
}

// Whether `word` names a folder (or a link to one).
bool isFolder(const std::string& word) {
  struct stat st;
  return stat(word.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The line on standard error for a word that names a folder: vorlix reads
// no folder, so it shows how to name the pictures in it.
std::string folderNote(const std::string& word) {
  std::string dir = word;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir == "/") dir.clear();
  return "vorlix: " + word + ": a folder; name its pictures, for example " + dir + "/*";
}

// The standard-error line of a file word: why a folder or an unknown kind
// is not converted; empty for a picture name.
std::string wordNote(const std::string& word, InputKind kind) {
  if (isFolder(word)) return folderNote(word);
  if (kind == KIND_NONE)
    return "vorlix: " + word + ": not a picture kind vorlix reads; the run ends here";
  return "";
}

// Output names keep the whole word up to the extension; -o puts them in its
// folder under the picture's own name, and so does -disk (without -o) in the
// image's folder: what is left of a picture going onto a disk, its preview,
// is kept with the disk, never added to the folder the pictures came from.
std::string outputBase(const std::string& word, size_t dot, const Settings& s) {
  std::string stem = word.substr(0, dot);
  bool besideImage = s.outDir.empty() && !s.disk.empty() && !s.view;
  if (s.outDir.empty() && !besideImage) return stem;
  size_t slash = stem.rfind('/');
  std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
  if (besideImage) {
    size_t end = s.disk.rfind('/');
    return (end == std::string::npos ? "" : s.disk.substr(0, end + 1)) + name;
  }
  std::string dir = s.outDir;
  if (dir.back() != '/') dir += '/';
  return dir + name;
}

}  // namespace

const OptionSpec* optionTable(size_t* count) {
  *count = sizeof OPTIONS / sizeof OPTIONS[0];
  return OPTIONS;
}

const OptionSpec* optionByWord(const char* word) {
  for (const OptionSpec& o : OPTIONS) {
    if (!std::strcmp(word, o.word) || (o.alias && !std::strcmp(word, o.alias))) return &o;
  }
  return nullptr;
}

void print_usage() {
  std::printf("\nUsage: vorlix [options] a.xpm [options] b.png ... [options] z.jpg \n\n");
  std::printf("Options accepted:\n\n");
  for (const OptionSpec& o : OPTIONS) std::fputs(o.usage, stdout);
}

bool readPictureValue(OptionId id, const char* word, PictureLook* look) {
  return pictureValue(id, word, look, nullptr);
}

// Walks the words left to right into the list of pictures, as far as an
// unsupported extension or a wrong option value.
CommandLine walkCommandLine(int argc, char** argv) {
  CommandLine cl;
  Settings s;
  const OptionSpec* pending = nullptr;  // the option whose value the next word is
  bool afterNtsc = false;               // the word before was -ntsc
  for (int i = 1; i < argc && !cl.exitNow; ++i) {
    const char* word = argv[i];
    bool ntscValue = afterNtsc && takeNtscDecoder(word, s);
    afterNtsc = !pending && !ntscValue && !std::strcmp(word, "-ntsc");
    if (ntscValue) continue;
    if (pending) {
      if (!readValue(pending->id, word, s, cl)) {
        cl.status = 1;
        return cl;
      }
      pending = nullptr;
      continue;
    }
    if (word[0] == '-') {
      pending = applyOption(word, s, cl);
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
      if (isFolder(w)) job.note = folderNote(w);
      cl.did = true;
      cl.jobs.push_back(std::move(job));
      continue;
    }
    size_t slash = w.rfind('/');
    size_t dot = w.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
      // Not a picture name: skipped, with a word on a folder.
      if (isFolder(w)) std::fprintf(stderr, "%s\n", folderNote(w).c_str());
      continue;
    }
    Job job;
    job.word = w;
    job.kind = kindOf(word + dot);
    job.s = s;
    job.note = wordNote(w, job.kind);
    if (job.kind == KIND_NONE) {
      job.stop = true;
      cl.jobs.push_back(job);
      return cl;
    }
    cl.did = true;
    job.base = outputBase(w, dot, s);
    cl.jobs.push_back(std::move(job));
  }
  if (pending && pending->id != OPT_QUALITY && !cl.exitNow) {
    std::fprintf(stderr, "vorlix: option '%s' needs a value\n", pending->word);
    cl.status = 1;
  }
  scheduleJobs(cl.jobs);
  return cl;
}

namespace {

// `text` as a JSON string, quotes included.
std::string jsonString(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    if (*c == '\n') {
      out += "\\n";
      continue;
    }
    out += *c;
  }
  return out + "\"";
}

// The choices "a b c" as the JSON array ["a","b","c"].
std::string jsonChoices(const char* choices) {
  std::string out = "[", word;
  for (const char* c = choices;; ++c) {
    if (*c && *c != ' ') {
      word += *c;
      continue;
    }
    out += (out.size() > 1 ? "," : "") + jsonString(word.c_str());
    word.clear();
    if (!*c) return out + "]";
  }
}

// Options that concern the run or its files, not how one picture is converted.
bool runOption(OptionId id) {
  switch (id) {
    case OPT_VIEW:
    case OPT_OUTDIR:
    case OPT_DISK:
    case OPT_DISKSIZE:
    case OPT_JOBS:
    case OPT_HELP:
    case OPT_VERSION:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string optionsJson() {
  std::string out = "[";
  for (const OptionSpec& o : OPTIONS) {
    out += out.size() > 1 ? ",\n{" : "{";
    out += "\"word\":" + jsonString(o.word);
    if (o.alias) out += ",\"alias\":" + jsonString(o.alias);
    out += std::string(",\"takesValue\":") + (o.takesValue ? "true" : "false");
    if (o.defaultValue) out += ",\"default\":" + jsonString(o.defaultValue);
    if (o.choices) out += ",\"choices\":" + jsonChoices(o.choices);
    if (o.min) out += std::string(",\"min\":") + o.min;
    if (o.max) out += std::string(",\"max\":") + o.max;
    if (o.id == OPT_NTSC) {
      // The word -ntsc may take: the decoders, the first the default.
      std::string names;
      for (int d = 0; d < COMPOSITE_DECODERS; ++d)
        names += std::string(d ? " " : "") + compositeDecoderName(d);
      out += ",\"decoders\":" + jsonChoices(names.c_str());
    }
    out += ",\"usage\":" + jsonString(o.usage) + "}";
  }
  return out + "]";
}

bool settingsFromWords(const std::vector<std::string>& words, Settings* s, std::string* said) {
  CommandLine cl;  // takes what a palette file's failure would stop the run with
  const OptionSpec* pending = nullptr;
  bool afterNtsc = false;  // the word before was -ntsc
  for (const std::string& w : words) {
    const char* word = w.c_str();
    bool ntscValue = afterNtsc && takeNtscDecoder(word, *s);
    afterNtsc = !pending && !ntscValue && !std::strcmp(word, "-ntsc");
    if (ntscValue) continue;
    if (pending) {
      bool ok = readValue(pending->id, word, *s, cl, said);
      if (!ok && !cl.jobs.empty()) *said += cl.jobs.back().stopMessage;
      if (!ok) return false;
      pending = nullptr;
      continue;
    }
    const OptionSpec* option = word[0] == '-' ? optionByWord(word) : nullptr;
    if (word[0] == '-' && !option) {
      say(said, std::string("vorlix: unknown option '") + word + "' ignored\n");
      continue;
    }
    if (!option || runOption(option->id)) {
      say(said, std::string("vorlix: '") + word + "' is not an option for one picture\n");
      return false;
    }
    if (option->takesValue)
      pending = option;
    else
      applyFlag(option->id, *s, cl);
  }
  if (pending && pending->id != OPT_QUALITY) {
    say(said, std::string("vorlix: option '") + pending->word + "' needs a value\n");
    return false;
  }
  return true;
}
