#ifndef VORLIX_DRIVER_JOB_H
#define VORLIX_DRIVER_JOB_H
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "files/read_limits.h"
#include "hires/dither.h"
#include "hires/palette.h"
#include "image/frame.h"

// The records the command line is turned into: the driver's options module
// makes them, the jobs module schedules them, the convert module converts
// each one.

// The options in force at a file word; each picture keeps a copy.
struct Settings {
  GRType grt = HGR;
  Dither alg;       // -dither, -atkin, -serpentine, -diffusion
  Framing framing;  // -crop, -fit and the tone options
  int quality = 16;
  int pack = 0;
  int xpm = 0;
  int bmp = 0;
  int raw = 0;  // 3200 colours: the unpacked screen instead of the packed file
  int mono = 0;
  int lookahead = 0;  // -lookahead: 0 the one-pass dither, else the search depth
  bool lookaheadGiven = false;
  bool ntsc = false;  // -ntsc: the display is composite
  int ntscDecoder = 0;  // -ntsc NAME: the composite decoder previews and -view show
  bool view = false;  // the files are Apple II pictures to show, not pictures to convert
  bool quiet = false;                 // -quiet: no scaler or progress lines
  bool noPreview = false;             // -nopreview: no preview beside the converted files
  HiresPalette pal = VORLIX_PALETTE;  // what the hi-res colours are matched for
  bool naps = false;                  // name screen files by their ProDOS type
  std::string outDir;                 // empty: outputs go beside the picture
  bool outDirMissing = false;         // -o named no folder: pictures are not converted
  bool fixedSeed = false;
  uint32_t seed = 0;
  ReadLimits limits;        // -maxpixels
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

// The kind of picture an extension names, in any case: ".png", ".PNG" and
// ".Png" alike; KIND_NONE for any other.
inline InputKind kindOf(const char* ext) {
  static const struct {
    const char* ext;
    InputKind kind;
  } kinds[] = {{".xpm", KIND_XPM},   {".jpg", KIND_JPG},   {".jpeg", KIND_JPG},
               {".jpe", KIND_JPG},   {".jfif", KIND_JPG},  {".png", KIND_PNG},
               {".gif", KIND_GIF},   {".bmp", KIND_BMP},   {".tif", KIND_TIFF},
               {".tiff", KIND_TIFF}, {".webp", KIND_WEBP}, {".heic", KIND_HEIF},
               {".heif", KIND_HEIF}, {".avif", KIND_AVIF}};
  for (const auto& k : kinds)
    if (!strcasecmp(ext, k.ext)) return k.kind;
  return KIND_NONE;
}

// "XPM", "JPG", "PNG", ..., for messages.
inline const char* kindName(InputKind kind) {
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
  std::string note;  // a line said on standard error when the job's turn comes
  long after = -1;  // an earlier job writing the same names: it must finish first
  // A -naps screen name that an earlier picture of another name writes, and
  // that picture's word: this one is then refused.
  std::string clash, clashWith;
};

// The command line walked into jobs.
struct CommandLine {
  std::vector<Job> jobs;
  int status = 0;
  long workers = 0;      // -j; 0: one per core
  bool did = false;      // a picture was named
  bool exitNow = false;  // --help or --version: nothing to convert
};

#endif  // VORLIX_DRIVER_JOB_H
