#ifndef VORLIX_HIRES_MONO_H
#define VORLIX_HIRES_MONO_H
#include <cstdint>

#include "hires/dither.h"
#include "image/image.h"

// Monochrome hi-res: every dot of the screen is a pixel of its own, black or
// white, as a monochrome monitor shows it.
constexpr uint32_t HGR_MONO_W = 280;   // HGR dots per line, 7 per byte
constexpr uint32_t DHGR_MONO_W = 560;  // DHGR dots per line, aux and main bytes in turn

// Pixel aspects (width / height of one dot) that keep a picture's proportions
// on a 4:3 screen: 192 lines fill its height 3, so a line is 1/64 high, and
// the dots fill its width 4, so a dot is 4/280 or 4/560 wide; the aspect is
// 256/280 (about 0.914) for HGR and 256/560 (about 0.457) for DHGR.
constexpr float HGR_MONO_ASPECT = 256.0f / 280.0f;
constexpr float DHGR_MONO_ASPECT = 256.0f / 560.0f;

// Dithers the 280x192 `dots` in place to `black` and `white` and encodes it.
// What is dithered is the picture's linear-light luminance, the light a
// monochrome monitor sends out, by `alg` at full dot resolution and full
// precision, each dot the nearer of the two luminances (`match` is not used:
// luminance decides), so that the dots average to the picture's light; an
// ordered dither first moves a dot's luminance by its threshold times the
// black-to-white distance.
// The result is encoded
// into `hgr`: 7 dots a byte, bit 0 leftmost, bit 7 clear. `hgr` takes 8192
// bytes, or the packed stream when `pack`. Returns 8192, the stream length,
// or 0 when packing failed.
uint32_t hgrMonoDither(const Dither& alg, ImageRef dots, uint8_t* hgr, int pack, Pixel black,
                       Pixel white, ColourMatch match);

// The same for the 560x192 `dots` of a DHGR screen (`dhgr`, 16384 bytes,
// auxiliary bank first): each line's bytes alternate aux, main, aux, ...
// Returns 16384, the stream length, or 0 when packing failed.
uint32_t dhgrMonoDither(const Dither& alg, ImageRef dots, uint8_t* dhgr, int pack, Pixel black,
                        Pixel white, ColourMatch match);

#endif  // VORLIX_HIRES_MONO_H
