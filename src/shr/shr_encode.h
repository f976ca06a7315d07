#ifndef VORLIX_SHR_SHR_ENCODE_H
#define VORLIX_SHR_SHR_ENCODE_H
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "hires/dither.h"
#include "hires/packbytes.h"
#include "image/image.h"
#include "image/message_log.h"
#include "shr/apf_write.h"

// The 15 grey palettes of the MAIN block, as levels x 17 per entry.
extern const uint8_t lumiVals[15][16];
extern Pixel greyPals[15][16];

// Fills greyPals from lumiVals. Called once at start-up.
void initGreyPals();
// Luminance 77r + 151g + 28b (a grey v gives 256v).
int32_t pixelLumi(Pixel p);
// Ascending luminance of two Pixels given by address (for qsort).
int comparePixelLumi(const void* a, const void* b);
// Sorts the n Pixels by ascending luminance, Pixels of equal luminance
// keeping their order (as a stable sort does, whatever qsort does).
void sortPixelsOnLumi(Pixel* pal, int n);
// Sum over the 16 entries of the absolute luminance differences, index by index.
int32_t paletteLumiDistance(const Pixel* p1, const Pixel* p2);

// Finds a palette per line of the 320x200 `im`, dithers it in place and writes
// the picture of kind `ft` to `f`. Prints the progress line to standard output.
// Returns false, after "Out of memory in GS320Dither.\n" on standard error and
// with nothing written, when packing a line ran out of memory. The line
// searches try palettes with the row form of ditherSearchForm(alg); the
// picture is then dithered with `alg` itself.
[[nodiscard]] bool GS320Dither(const Dither& alg, ImageRef im, int quality, fileType ft,
                               std::FILE* f);

// Threads that may start besides those already at work. Pictures converted
// side by side share one, so that their line searches together never keep
// more threads busy than it allows.
struct ThreadBudget {
  std::mutex lock;
  int spare = 0;
};
// Takes up to `want` threads from `budget`; returns how many it granted.
int threadBudgetTake(ThreadBudget* budget, int want);
// Hands `n` threads back to `budget`.
void threadBudgetGive(ThreadBudget* budget, int n);

// How GS320Dither works: the number of threads that search line palettes (0:
// one per core; 1: only the calling thread), the line packer (a failing one
// can be given to try the out-of-memory path) and, when not null, another
// line search to run line by line in the calling thread instead of the fast
// one (to compare the two); the seed of every line search (the clock in
// seconds unless `fixedSeed`); the budget that threads besides the calling
// one are taken from (none: `threads` as given); where the progress goes.
using LinePacker = bool (*)(const void* vp, uint32_t len, obuf* out);
using LineSearch = void (*)(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality,
                            uint32_t seed);
// Told how the dithering of a super hi-res picture goes, so that work on its
// finished rows (a preview) can start before the whole picture is done:
// `begin` once the line palettes are found and the search's threads are
// back in the budget, then `row` with each row y of the picture once it is
// final, in order; both on the thread that dithers.
struct ShrRowWatcher {
  void (*begin)(void* ctx);
  void (*row)(void* ctx, uint32_t y);
  void* ctx;
};

// A picture still being read when its encoding starts. `read` fills the
// working picture on the encoding's own thread and calls
// shrRowsFinal(gate, n) whenever its first n rows will not change any more;
// line searches on other threads start on those rows meanwhile. It returns
// false when the picture could not be read.
struct ShrRowGate;
void shrRowsFinal(ShrRowGate* gate, uint32_t rows);
struct ShrPictureSource {
  bool (*read)(void* ctx, ShrRowGate* gate);
  void* ctx;
};

struct ShrEncodeSettings {
  int threads = 0;
  LinePacker pack = packBytes;
  LineSearch search = nullptr;
  bool fixedSeed = false;
  uint32_t seed = 0;
  ThreadBudget* budget = nullptr;
  MessageLog* log = nullptr;
  const ShrRowWatcher* watcher = nullptr;
  const ShrPictureSource* source = nullptr;  // GS320DitherWith only
  // Told with each progress line (lines begun, of `total`), under the
  // search's lock; null: nobody.
  void (*progress)(void* ctx, int done, int total) = nullptr;
  void* progressCtx = nullptr;
};
// GS320Dither with its settings given. The file is the same for any number of
// threads when the seed source gives the same seeds. With settings.source,
// `im` is filled by the source first thing, and the line searches start on
// its rows while it is read; when the source fails, returns false having
// printed nothing.
[[nodiscard]] bool GS320DitherWith(const Dither& alg, ImageRef im, int quality, fileType ft,
                                   std::FILE* f, const ShrEncodeSettings& settings);

// The first step of GS320DitherWith: a palette per line of the 320x200 `im`
// (read only; settings.source is not used), found on every core, each
// sorted by ascending luminance. Prints the progress line and then a line end.
void GS320FindPalettes(DitherType alg, ImageRef im, int quality, Pixel bpal[200][16],
                       const ShrEncodeSettings& settings);
// Dithers row y of the 320-wide `im` in place to `pal` (16 entries) with
// ditherRow and `alg`; leaves the 160 bytes of 4-bit codes in `line` (pixel
// 2k in the high nibble of byte k).
void GS320DitherLine(const Dither& alg, ImageRef im, uint32_t y, const Pixel* pal, uint8_t* line);

#endif  // VORLIX_SHR_SHR_ENCODE_H
