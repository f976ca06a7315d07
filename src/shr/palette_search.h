#ifndef VORLIX_SHR_PALETTE_SEARCH_H
#define VORLIX_SHR_PALETTE_SEARCH_H
#include <cstdint>

#include "hires/dither.h"
#include "image/image.h"

// One colour of the working palette with its statistics from the latest trial.
struct paletteEntry {
  Pixel p;
  int32_t cnt;
  uint32_t smr, smg, smb;
};

// The seed a line search takes unless one is given: the clock in seconds.
uint32_t shrClockSeed();

// The platform's pseudo-random sequence (the additive-feedback generator
// behind srand/rand), held per search so that searches can run side by side.
struct ShrRandom {
  uint32_t s[31];
  int f, r;
};
// Starts the sequence that srand(seed) starts.
void shrRandomSeed(ShrRandom* g, uint32_t seed);
// The next value, 0..RAND_MAX, as rand() gives it.
int32_t shrRandomNext(ShrRandom* g);

// Ascending order of use: a's cnt minus b's cnt.
int comparePaletteOnCount(const void* a, const void* b);
// Sorts the n entries by ascending cnt, entries of equal cnt keeping their
// order: the one order a stable sort gives, whatever the C library's qsort
// does with ties.
void sortPaletteOnCount(paletteEntry* pal, int n);

// Finds the 16 representable colours that reproduce row `y` of `im` (at least
// 320 wide) best when it is dithered with them; writes them to `bpal`.
// quality <= 0 counts as 1. Seeds its generator from the clock. Never fails;
// reads `im` only.
void GS320DitherPalette(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality);
// The same search with its seed given.
void GS320DitherPaletteSeeded(Pixel* bpal, DitherType alg, ImageRef im, uint32_t y, int quality,
                              uint32_t seed);

// One line's search as handed out to a worker.
struct LineJob {
  Pixel* bpal;
  uint32_t y;
  uint32_t seed;
};
// Hands out the next line to search; false when none is left.
using NextLineJob = bool (*)(void* ctx, LineJob* job);
// Searches every line that `next` hands out, each exactly as
// GS320DitherPaletteSeeded would, four at a time side by side in this thread so
// that the others' work fills the waits of each line's serial error chain;
// when fewer than three are left, each trial's line is split into segments run
// side by side instead.
void GS320DitherPaletteLines(NextLineJob next, void* ctx, DitherType alg, ImageRef im,
                             int quality);
// Which build of the search runs: SEARCH_FASTEST the fastest this processor
// can run (on x86-64 with AVX2, 8 palette entries per vector), SEARCH_BASELINE
// the one for any processor. Both give the same palettes.
enum SearchKernel : int { SEARCH_FASTEST = 0, SEARCH_BASELINE = 1 };
void GS320DitherPaletteLinesWith(NextLineJob next, void* ctx, DitherType alg, ImageRef im,
                                 int quality, SearchKernel kernel);

#endif  // VORLIX_SHR_PALETTE_SEARCH_H
