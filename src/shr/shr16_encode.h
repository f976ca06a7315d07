#ifndef VORLIX_SHR_SHR16_ENCODE_H
#define VORLIX_SHR_SHR16_ENCODE_H
#include <cstdint>

#include "hires/dither.h"
#include "image/image.h"
#include "shr/shr_encode.h"

// The colours of a standard super hi-res picture: 16 palettes of 16
// representable colours, and the palette each of the 200 lines shows.
struct Shr16Palettes {
  Pixel pal[16][16];
  uint8_t palnum[200];
};

// Finds the palettes for the 320x200 `im` (read only). Starts from the line
// palettes of the 3200-colour search (its progress line is printed), picks 16
// of them that serve all lines best, then moves each line to the palette that
// serves it best and gives each palette the line palette (or, where clearly
// better, a merge of its lines' palettes) that serves its lines best, while
// the total cost falls. A line's cost under a palette is the error of the
// line dithered with it. `quality` (<= 0 counts as 1) is the line search's
// and bounds the rounds and the palettes tried. The result depends only on
// the seeds, not on the number of threads.
// False, after "Out of memory in shr16Dither.\n" on standard error, when its
// working memory could not be had.
[[nodiscard]] bool shr16FindPalettes(DitherType alg, ImageRef im, int quality,
                                     const ShrEncodeSettings& settings, Shr16Palettes* out);

// Dithers `im` in place, each line to its palette with `alg` (error flows into
// the next line whatever its palette), and lays out the 32768-byte screen at
// `screen`.
void shr16DitherScreen(const Dither& alg, ImageRef im, const Shr16Palettes& pals, uint8_t* screen);

// The whole standard super hi-res conversion of the 320x200 `im`: finds the
// palettes, dithers `im` in place and leaves the screen at `screen`, which
// must hold SHR_SCREEN_BYTES + 512 bytes; with `pack` the screen is replaced
// by its PackBytes stream (packed by settings.pack). The palettes are found
// with the row form of ditherSearchForm(alg). Returns the number of
// bytes to write, or 0 after "Out of memory in shr16Dither.\n" on standard
// error.
[[nodiscard]] uint32_t shr16Dither(const Dither& alg, ImageRef im, int quality, int pack,
                                   uint8_t* screen, const ShrEncodeSettings& settings);

#endif  // VORLIX_SHR_SHR16_ENCODE_H
