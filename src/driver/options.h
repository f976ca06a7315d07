#ifndef VORLIX_DRIVER_OPTIONS_H
#define VORLIX_DRIVER_OPTIONS_H
#include <cstddef>
#include <string>
#include <vector>

#include "driver/job.h"
#include "hires/dither.h"
#include "image/frame.h"

// Every option of the command line, in the order of the usage text.
enum OptionId {
  OPT_HGR,
  OPT_DHGR,
  OPT_GR,
  OPT_DGR,
  OPT_PACK,
  OPT_3200,
  OPT_SHR,
  OPT_SHR640,
  OPT_RAW,
  OPT_QUALITY,
  OPT_ATKIN,
  OPT_DITHER,
  OPT_SERPENTINE,
  OPT_DIFFUSION,
  OPT_FIT,
  OPT_CROP,
  OPT_BRIGHTNESS,
  OPT_CONTRAST,
  OPT_SATURATION,
  OPT_GAMMA,
  OPT_XPM,
  OPT_BMP,
  OPT_NOPREVIEW,
  OPT_PALETTE,
  OPT_MONO,
  OPT_NTSC,
  OPT_LOOKAHEAD,
  OPT_VIEW,
  OPT_OUTDIR,
  OPT_NAPS,
  OPT_SEED,
  OPT_JOBS,
  OPT_QUIET,
  OPT_MAXPIXELS,
  OPT_DISK,
  OPT_DISKSIZE,
  OPT_HELP,
  OPT_VERSION,
};

// One row of the option table: the parser looks words up in it, the usage
// text is printed from it, and a test checks that the manual page lists the
// same options.
struct OptionSpec {
  OptionId id;
  const char* word;   // "-q"
  const char* alias;  // a second word for the same option ("--help"), or null
  bool takesValue;    // the next word is its value
  const char* usage;  // its lines of the usage text, each ending in a line end
  // For a value: what it is when the option is not given, the choices it
  // takes (separated by spaces) and the range of a number, as the parser
  // checks them (-q: the range offered; the parser takes any integer); null
  // where nothing applies. The page's controls are made from these.
  const char* defaultValue = nullptr;
  const char* choices = nullptr;
  const char* min = nullptr;
  const char* max = nullptr;
};

// The table, in usage order; *count receives its length.
const OptionSpec* optionTable(size_t* count);
// The row whose word or alias is `word`, compared whole and case-sensitively;
// null for a word that is no option.
const OptionSpec* optionByWord(const char* word);

// The table as JSON for the page: an array of {"word", "alias" (when
// there is one), "takesValue", "default", "choices" (an array), "min",
// "max" (numbers), "usage"}, with the keys that do not apply left out.
std::string optionsJson();

// Writes the usage text to standard output: the heading, then every row's
// lines in table order.
void print_usage();

// How the pictures after an option are dithered and framed.
struct PictureLook {
  Dither dither;
  Framing framing;
};

// Applies the value `word` of the picture option `id` (-dither, -diffusion,
// -fit, -crop, -brightness, -contrast, -saturation, -gamma) to `look`. False
// for a wrong value, after one line on standard error ("vorlix: option
// '-gamma' needs a number from 0.1 to 10, not 'x'"); `look` is then unchanged.
[[nodiscard]] bool readPictureValue(OptionId id, const char* word, PictureLook* look);

// Walks the words argv[1..argc-1] left to right into the pictures to convert,
// each with the settings in force at its word, as far as an unsupported
// extension, a bad palette file or a wrong option value (said on standard
// error, status 1); --help and --version print and set exitNow. The jobs
// come scheduled (scheduleJobs).
CommandLine walkCommandLine(int argc, char** argv);

// Reads the option words of one picture (no file words, and none of the
// run's own options: -view, -o, -disk, -disksize, -j, -h, --version) into
// *s, over what it holds, as the command line reads the words before a
// picture. False at the first wrong word, with its message in *said (the
// line the command line prints, with its line end); a word the command line
// ignores (an unknown option) is said there too, and true. Prints nothing.
[[nodiscard]] bool settingsFromWords(const std::vector<std::string>& words, Settings* s,
                                     std::string* said);

#endif  // VORLIX_DRIVER_OPTIONS_H
