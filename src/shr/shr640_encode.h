#ifndef VORLIX_SHR_SHR640_ENCODE_H
#define VORLIX_SHR_SHR640_ENCODE_H
#include <cstdint>

#include "hires/dither.h"
#include "image/image.h"
#include "shr/shr_encode.h"

// Super hi-res in 640 mode: 640x200, four 2-bit pixels a byte, every line's
// control byte with the 640 bit. A pixel takes one of the four colours of
// its place's quarter of the line's palette (display/shr_display.h says
// which), and the screen blends neighbouring pixels, so the encoder chooses
// colours for what pairs of them show.

constexpr uint32_t SHR640_W = 640;
constexpr uint32_t SHR640_H = 200;

// The colours of a 640-mode picture: 16 palettes of 16 representable
// colours (multiples of 17), and the palette each of the 200 lines shows.
struct Shr640Palettes {
  Pixel pal[16][16];
  uint8_t palnum[200];
};

// Finds the palettes for the 640x200 `im` (read only): the 16-palette search
// of the standard screen (its progress line printed) on the picture with
// each pair of pixels merged; then for each palette the layout of quarters
// whose blends show its lines best (places 0 and 2 alike, 1 and 3 alike, so
// that every pair blends from the same 16); then rounds of moving lines to
// the palette that serves them best and each colour to what its pairs ask
// of it, while the cost falls (at most 2 + quality / 8 rounds, 8 at most).
// `quality` as shr16FindPalettes takes it. False, after "Out of memory in
// shr640Dither.\n" on standard error, when its working memory could not be
// had. The result depends only on the seed, not on the number of threads.
[[nodiscard]] bool shr640FindPalettes(const Dither& alg, ImageRef im, int quality,
                                      const ShrEncodeSettings& settings, Shr640Palettes* out);

// Dithers the 640x200 `im` (read only) with `alg` in linear light, each line
// to its palette, pair by pair: each pair of pixels (places 0-1 and 2-3)
// takes the two colours whose blend is nearest what it wants, and the
// blend's error goes on by the kernel to the pairs after it. Lays out the
// 32768-byte screen at `screen`, every control byte with SCB_640. False, after
// "Out of memory in shr640Dither.\n" on standard error, when its working
// memory could not be had.
[[nodiscard]] bool shr640DitherScreen(const Dither& alg, ImageRef im, const Shr640Palettes& pals,
                                      uint8_t* screen);

// The whole 640-mode conversion of the 640x200 `im` (read only): finds the
// palettes and leaves the screen at `screen`, which must hold
// SHR_SCREEN_BYTES + 512 bytes; with `pack` the screen is replaced by its
// PackBytes stream (packed by settings.pack). Returns the number of bytes to
// write, or 0 after "Out of memory in shr640Dither.\n" on standard error.
[[nodiscard]] uint32_t shr640Dither(const Dither& alg, ImageRef im, int quality, int pack,
                                    uint8_t* screen, const ShrEncodeSettings& settings);

#endif  // VORLIX_SHR_SHR640_ENCODE_H
