#include "driver/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The usage text's lines are the documentation users see first: every
// option has its row here, and nowhere else.
const OptionSpec OPTIONS[] = {
    {OPT_HGR, "-hgr", nullptr, false, "-hgr   : convert following files to hires images\n"},
    {OPT_DHGR, "-dhgr", nullptr, false, "-dhgr  : convert following files to double hires images\n"},
    {OPT_PACK, "-pack", nullptr, false, "-pack  : produce packed HGR/DHGR files (Filetype $08)\n"},
    {OPT_3200, "-3200", nullptr, false,
     "-3200  : convert following files to 320x200 super hires 3200 color images\n"},
    {OPT_SHR, "-shr", nullptr, false,
     "-shr   : convert following files to 320x200 super hires images with 16 palettes\n"},
    {OPT_RAW, "-raw", nullptr, false,
     "-raw   : write super hires 3200 color files unpacked (Filetype $C1)\n"},
    {OPT_QUALITY, "-q", nullptr, true,
     "-q [integer]  : quality value for super hires conversion (default = 16)\n"},
    {OPT_ATKIN, "-atkin", nullptr, false,
     "-atkin : use Atkinson dithering instead of Floyd-Steinberg dithering\n"},
    {OPT_DITHER, "-dither", nullptr, true,
     "-dither [name] : fs (default), atkinson, jarvis, stucki, burkes, sierra,\n"
     "                 sierra2, sierralite, none, bayer4, bayer8 or bluenoise\n"},
    {OPT_SERPENTINE, "-serpentine", nullptr, false,
     "-serpentine : diffuse every other row right to left\n"},
    {OPT_DIFFUSION, "-diffusion", nullptr, true,
     "-diffusion [0..1] : share of the error passed on (default = 1)\n"},
    {OPT_FIT, "-fit", nullptr, true,
     "-fit [mode]   : letterbox (default), fill (crop to cover) or stretch\n"},
    {OPT_CROP, "-crop", nullptr, true,
     "-crop WxH+X+Y : convert this rectangle of each picture (source pixels)\n"},
    {OPT_BRIGHTNESS, "-brightness", nullptr, true,
     "-brightness [-100..100] : brighter or darker (default = 0)\n"},
    {OPT_CONTRAST, "-contrast", nullptr, true,
     "-contrast [-100..100]   : more or less contrast (default = 0)\n"},
    {OPT_SATURATION, "-saturation", nullptr, true,
     "-saturation [0..400]    : colour saturation in percent (default = 100)\n"},
    {OPT_GAMMA, "-gamma", nullptr, true,
     "-gamma [0.1..10] : gamma correction, above 1 brightens (default = 1)\n"},
    {OPT_XPM, "-xpm", nullptr, false, "-xpm   : output preview files in XPM format instead of PNG\n"},
    {OPT_BMP, "-bmp", nullptr, false, "-bmp   : output DHGR file in BMP format\n"},
    {OPT_PALETTE, "-palette", nullptr, true,
     "-palette [name] : HGR/DHGR colours of the display: vorlix (default), iigs,\n"
     "                  ntsc, or a palette file (16 RRGGBB lines, or GIMP .gpl)\n"},
    {OPT_MONO, "-mono", nullptr, false,
     "-mono  : monochrome HGR/DHGR, black and white dots at full resolution\n"},
    {OPT_NTSC, "-ntsc", nullptr, false,
     "-ntsc  : HGR/DHGR for a composite (NTSC) display, 560 points a line\n"},
    {OPT_LOOKAHEAD, "-lookahead", nullptr, true,
     "-lookahead [0-12] : HGR/DHGR dots chosen by a search this many dots ahead\n"
     "                    (default 0: one-pass dither; 6 with -ntsc)\n"},
    {OPT_OUTDIR, "-o", nullptr, true,
     "-o [folder]   : write the outputs of following files into this folder\n"},
    {OPT_NAPS, "-naps", nullptr, false,
     "-naps  : name screen files by ProDOS type, e.g. photo#062000\n"},
    {OPT_SEED, "-seed", nullptr, true,
     "-seed [integer] : start super hires searches from this seed, not the clock\n"},
    {OPT_JOBS, "-j", nullptr, true,
     "-j [integer]  : convert this many pictures at once (default = cores)\n"},
    {OPT_MAXPIXELS, "-maxpixels", nullptr, true,
     "-maxpixels [integer] : refuse pictures of more pixels (default = 268435456)\n"},
    {OPT_DISK, "-disk", nullptr, true,
     "-disk [image] : put the Apple II files of following files into this ProDOS\n"
     "                disk image (.po, .hdv or .2mg), made or added to; - : files again\n"},
    {OPT_DISKSIZE, "-disksize", nullptr, true,
     "-disksize [integer] : blocks of a new disk image (default: 280, 1600 or what fits)\n"},
    {OPT_HELP, "-h", "--help", false, "-h, --help    : print this text\n"},
    {OPT_VERSION, "--version", nullptr, false, "--version     : print the version\n"},
};

void badValue(const char* option, const char* word, const char* what) {
  std::fprintf(stderr, "vorlix: option '%s' needs %s, not '%s'\n", option, what, word);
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

bool readDither(const char* word, PictureLook* look) {
  DitherKernel k;
  if (!ditherKernelFromName(word, &k)) {
    badValue("-dither", word, ("one of " + ditherNames()).c_str());
    return false;
  }
  look->dither.kernel = k;
  return true;
}

// The tone options: whole numbers within their ranges, gamma a decimal.
bool readTone(OptionId id, const char* word, ToneSettings* tone) {
  double g = 1;
  switch (id) {
    case OPT_BRIGHTNESS:
      if (wholeInt(word, -100, 100, &tone->brightness)) return true;
      badValue("-brightness", word, "a whole number from -100 to 100");
      return false;
    case OPT_CONTRAST:
      if (wholeInt(word, -100, 100, &tone->contrast)) return true;
      badValue("-contrast", word, "a whole number from -100 to 100");
      return false;
    case OPT_SATURATION:
      if (wholeInt(word, 0, TONE_MAX_SATURATION, &tone->saturation)) return true;
      badValue("-saturation", word, "a percentage from 0 to 400");
      return false;
    default:
      if (!wholeDecimal(word, TONE_MIN_GAMMA, TONE_MAX_GAMMA, &g)) {
        badValue("-gamma", word, "a number from 0.1 to 10");
        return false;
      }
      tone->gamma = g;
      return true;
  }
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
  double f = 0;
  switch (id) {
    case OPT_DITHER:
      return readDither(word, look);
    case OPT_DIFFUSION:
      if (!wholeDecimal(word, 0, 1, &f)) {
        badValue("-diffusion", word, "a number from 0 to 1");
        return false;
      }
      look->dither.diffusion = int32_t(std::lround(f * DIFFUSION_FULL));
      return true;
    case OPT_FIT:
      if (scaleFitFromName(word, &look->framing.fit)) return true;
      badValue("-fit", word, "letterbox, fill or stretch");
      return false;
    case OPT_CROP:
      if (cropGeometryFromText(word, &look->framing.crop)) return true;
      badValue("-crop", word, "a rectangle WxH+X+Y in pixels, such as 640x400+0+40");
      return false;
    default:
      return readTone(id, word, &look->framing.tone);
  }
}
