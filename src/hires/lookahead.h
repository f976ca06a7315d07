#ifndef VORLIX_HIRES_LOOKAHEAD_H
#define VORLIX_HIRES_LOOKAHEAD_H
#include <cstdint>

#include "display/display.h"
#include "hires/dither.h"
#include "image/image.h"

// Search-based dithering: the screen's bits are chosen against the display
// model (display/display.h). Lines are decided top to bottom, each left to
// right, one step at a time: at each step every sequence of choices over the
// next `depth` steps is tried, each with its error diffused along the line,
// and the first choice of the cheapest sequence is kept (on the composite
// display at look-ahead 8 or more, its first depth / 3 choices); its error
// then goes to the unvisited neighbours by the kernel of `alg`.
//
// A step is one DHGR pixel (16 codes; `depth` counts dots, so depth / 4
// pixels, rounded up) on the 140-pixel colour display, and one dot
// elsewhere; an HGR byte's palette bit is chosen at its first dot together
// with the dots that follow. The cost of a sequence is the perceptual
// distance between what the display shows and the picture with the error
// carried so far: on DHGR's colour display CIELAB with the chroma and (less)
// hue differences weighted down as saturation grows (by the mean of both
// colours' chroma);
// on HGR's colour display and the composite display CIELAB with a* and b*
// at half weight; on a monochrome display lightness alone.
// Errors are carried in linear light at full precision. On the colour and
// composite displays a colour of the picture the display's colours can't
// average to (outside the hull of their linear light: the colour display's
// colours, the steady composite ones for the composite display) is first
// moved into it keeping its CIELAB hue, toward the mid grey, so that the
// error the search carries is one it can pay back and flat colours keep
// their hue.

constexpr int LOOKAHEAD_MAX = 12;

// The composite decoders (display/display.h) the search weighs on the
// composite display: a point costs the mean of its distances as each of
// them shows it, and passes on the error of the mean of their light. A
// decoder may be named twice (twice the weight). Together the decoders may
// read at most LOOKAHEAD_MIX_REACH points around a point. count 0 is the
// mode's own mix (lookaheadDefaultMix).
constexpr int LOOKAHEAD_MIX_REACH = 14;
constexpr int LOOKAHEAD_MIX_MAX = 4;
struct CompositeMix {
  int count = 0;
  int decoders[LOOKAHEAD_MIX_MAX] = {0, 0, 0, 0};
};
// The mix the search uses for DHGR (`dhgr`) or HGR, chosen by measurement
// on half of the family (README).
CompositeMix lookaheadDefaultMix(bool dhgr);
// The look-ahead the composite display is searched with unless told: 8 for
// HGR, 12 for DHGR (README: measured with the mixes above).
int lookaheadCompositeDepth(bool dhgr);

// `alg`'s error-diffusion kernel and share of the error apply: the kernel's
// weights along the line carry the error through the sequences tried, and
// its whole kernel takes a decided step's error. Rows always run left to
// right (alg.serpentine is not used); none and the ordered dithers pass no
// error on.
struct LookaheadSettings {
  Dither alg;
  int depth = 8;  // 1..LOOKAHEAD_MAX
  DisplaySettings display;
  CompositeMix mix;  // the composite display's decoders (display.decoder is the preview's)
};

// The working raster the picture is scaled into for a display: 140 wide
// for the colour display, 560 for composite, 280 (HGR) or 560 (DHGR) for
// monochrome; 192 lines.
uint32_t lookaheadWidth(bool dhgr, DisplayKind kind);

// Chooses the 8192-byte HGR screen `hgr` for the picture `im` (its width
// lookaheadWidth(false, kind), 192 lines; it is left as it was), unpacked.
// The holes are zero. Returns false when memory ran out, the picture is
// not the raster's width or the mix reads too far. Prints nothing.
[[nodiscard]] bool hgrLookahead(const LookaheadSettings& ls, ImageRef im, uint8_t* hgr);

// The same for the 16384-byte DHGR screen `dhgr` (auxiliary bank first).
[[nodiscard]] bool dhgrLookahead(const LookaheadSettings& ls, ImageRef im, uint8_t* dhgr);

// On the colour display each pixel (but a line's first) costs half its own
// distance and half the distance between the mean of it and its left
// neighbour: the wanted colours' mean against the shown ones' (linear
// light, 0.5 (a + b)). The error passed on is the kernel's shares cut to
// alg.diffusion and then to lookaheadCarried: 85 % on the colour display,
// 90 % on the composite one, all of it on monochrome ones. What is wanted
// is bounded to -0.5..1.1 in each channel.
//
// The search's measure for a mode (`dhgr` or HGR) and display, for checking
// it: the distance between the wanted linear-light colour want[0..2] (as the
// search bounds it) and the displayed `shown`, whose linear-light value (its
// luminance in all three on a monochrome display) goes to shownLinear[0..2].
float lookaheadDistance(const float* want, Pixel shown, bool dhgr, DisplayKind kind,
                        float* shownLinear);
// The same against linear light shownLinear[0..2] (a mean of two shown
// colours), for the pairs of the colour display.
float lookaheadMeanDistance(const float* want, const float* shownLinear, bool dhgr,
                            DisplayKind kind);
// The composite display's measure, for checking it: the mean over `count`
// decoders of the distance between `want` (as above) and shown[k], the
// colour decoder k shows; the mean of their linear light goes to
// shownLinear[0..2].
float lookaheadMixDistance(const float* want, const Pixel* shown, int count, float* shownLinear);
// The part of the kernel's shares the search passes on for a mode and display.
float lookaheadCarried(bool dhgr, DisplayKind kind);
// What the search aims for where a picture of a mode (`dhgr` or HGR) has
// the linear light lin[0..2], shown on `ds`: moved into the hull of what
// the display's colours can average to (above), in place; unchanged on a
// monochrome display and inside the hull.
void lookaheadAim(bool dhgr, const DisplaySettings& ds, float* lin);

#endif  // VORLIX_HIRES_LOOKAHEAD_H
