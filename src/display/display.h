#ifndef VORLIX_DISPLAY_DISPLAY_H
#define VORLIX_DISPLAY_DISPLAY_H
#include <cstdint>

#include "hires/palette.h"
#include "image/image.h"

// What an HGR or DHGR screen looks like. This module alone decides it: the
// encoders search against it, and previews, the viewer and the tests render
// screens with it.
//
// Every screen is shown as 560 points by 192 lines, one point per 560-dot
// clock of the video signal (a DHGR dot, or half an HGR dot). A preview is
// this rendering with every line written twice (560x384). Three displays:
//
// - DISPLAY_COLOUR: the 140-pixel colour display with the palette's colours,
//   each pixel 4 points wide. DHGR pixel x is the colour code of dots
//   4x..4x+3 (bit 0 leftmost), shown as pal.dhgr[code]. HGR pixel x is dots
//   2x (even) and 2x+1 (odd): both lit white, the even one alone violet, or
//   blue when bit 7 of its byte is set, the odd one alone green, or orange
//   when bit 7 of its byte is set, none black (pal.hgr1 / pal.hgr2).
// - DISPLAY_COMPOSITE: the colour a composite monitor decodes from the
//   signal, point by point (see compositeColour). Its colours do not depend
//   on the palette.
// - DISPLAY_MONO: a monochrome monitor: a point is white where the signal is
//   on, black elsewhere (pal.dhgr[15] and pal.dhgr[0] for DHGR, pal.hgr1[3]
//   and pal.hgr1[0] for HGR).

enum DisplayKind : int { DISPLAY_COLOUR = 0, DISPLAY_COMPOSITE = 1, DISPLAY_MONO = 2 };

// The display a screen is shown on. `pal` gives the colours of the colour
// display and the black and white of the monochrome one.
struct DisplaySettings {
  DisplayKind kind = DISPLAY_COLOUR;
  HiresPalette pal = VORLIX_PALETTE;
  int decoder = 0;  // DISPLAY_COMPOSITE: which composite decoder (see below)
};

constexpr uint32_t DISPLAY_POINTS = 560;  // points a line: the 560-dot clock
constexpr uint32_t DISPLAY_LINES = 192;

// Renders the 8192-byte HGR screen `screen` into a new 560x192 image; null
// when memory ran out. The caller releases it with imageFree. Prints nothing.
ImageRef displayHgrScreen(const uint8_t* screen, const DisplaySettings& ds);

// Renders the 16384-byte DHGR screen `screen` (auxiliary bank, then main
// bank) into a new 560x192 image; null when memory ran out. The caller
// releases it with imageFree. Prints nothing.
ImageRef displayDhgrScreen(const uint8_t* screen, const DisplaySettings& ds);

// The same screens at the fewest pixels a line that show them exactly: on the
// colour display each pixel stands for 4 equal points (140x192), on the
// others for one (560x192); displayLineWidth tells which. What a preview and
// the 140-pixel BMP are written from. Null when memory ran out; the caller
// releases the image with imageFree. Prints nothing.
ImageRef displayHgrScreenPixels(const uint8_t* screen, const DisplaySettings& ds);
ImageRef displayDhgrScreenPixels(const uint8_t* screen, const DisplaySettings& ds);
// Pixels a line of display `ds` is rendered at: 140 or DISPLAY_POINTS.
uint32_t displayLineWidth(const DisplaySettings& ds);

// Line level: the 40 bytes of one HGR line at `line`, or of one DHGR line at
// `aux` and `main`, shown as 560 points into out[0..559].
void displayHgrLine(const uint8_t* line, const DisplaySettings& ds, Pixel* out);
void displayDhgrLine(const uint8_t* aux, const uint8_t* main, const DisplaySettings& ds,
                     Pixel* out);
// The same lines at displayLineWidth(ds) pixels into out[0..width-1].
void displayHgrPixels(const uint8_t* line, const DisplaySettings& ds, Pixel* out);
void displayDhgrPixels(const uint8_t* aux, const uint8_t* main, const DisplaySettings& ds,
                       Pixel* out);

// The signal of a line, one value (0 or 1) per point into points[0..559].
// DHGR: dot n of the line is point n; the line runs aux byte 0, main byte 0,
// aux byte 1, ... 7 dots each, bit 0 first. HGR: dot n of the line (bit n % 7
// of byte n / 7) is points 2n and 2n + 1; a byte with bit 7 set is delayed by
// one point, so its first point holds the level before it and the second
// half of its last dot is cut off by the next byte, unless that byte is
// delayed as well.
void hgrLineSignal(const uint8_t* line, uint8_t* points);
void dhgrLineSignal(const uint8_t* aux, const uint8_t* main, uint8_t* points);

// The composite colour decoder. A point's colour comes from the 7 points
// around it, window bit k (k = 0..6) being the signal at point p + k - 3 (0
// beyond the line). The dot clock is four times the colour carrier, so a
// point's phase is its position in the carrier cycle: (p + phase) % 4, with
// COMPOSITE_PHASE_DHGR for DHGR lines and COMPOSITE_PHASE_HGR for HGR lines
// (HGR's dots lie one point later on the carrier than DHGR's).
// Luma (brightness) follows the dots closely: taps 1 2 2 2 1 (/8) over
// points p-2..p+2. Chroma (hue) is demodulated over one carrier cycle with
// taps 1 2 3 4 3 2 1 (/16) over p-3..p+3; each phase has the same total
// weight in both filters, so a steady 4-point pattern b0..b3 (by phase)
// decodes to Y = (b0+b1+b2+b3)/4, I = ((b2+b3)-(b0+b1))/pi and
// Q = ((b0+b3)-(b1+b2))/pi: exactly the `ntsc` palette's colour of the DHGR
// code b0 + 2 b1 + 4 b2 + 8 b3. Then the FCC YIQ to RGB matrix, channels
// clipped to 0..1 and scaled to 0..255, rounded.
constexpr int COMPOSITE_PHASE_DHGR = 0;
constexpr int COMPOSITE_PHASE_HGR = 3;
constexpr int COMPOSITE_WINDOW = 7;
// `phase` is the carrier phase of the point itself, (p + COMPOSITE_PHASE_*) % 4.
Pixel compositeColour(uint32_t window, int phase);

// The colour a steady 4-dot pattern shows: DHGR code `code` (dots b0..b3,
// bit 0 first) repeated along a DHGR line, away from its ends. These are the
// `ntsc` palette's colours (hires/palette.h takes them from here).
Pixel compositePatternColour(int code);

// All 4 x 128 composite colours, by [phase][window], for callers that decode
// many points; fill it with compositeTableFill.
struct CompositeTable {
  Pixel colour[4][1 << COMPOSITE_WINDOW];
};
void compositeTableFill(CompositeTable* table);

// The family of composite decoders a composite display may be shown with,
// numbered 0..COMPOSITE_DECODERS-1. Decoder 0 is the one above (the default
// preview; the search weighs a few members, hires/lookahead.h); the others
// differ only in their filter windows, each keeping equal weight per carrier
// phase, so a steady 4-point pattern decodes to the same colour in every
// member.
constexpr int COMPOSITE_DECODERS = 6;
// The name of decoder `decoder` (0..COMPOSITE_DECODERS-1), e.g. "centred".
const char* compositeDecoderName(int decoder);
// The decoder called `name`, or -1 when no decoder has that name.
int compositeDecoderByName(const char* name);
// The colour decoder `decoder` shows at point p of the `count`-point signal
// `points` (0 beyond its ends), the line's phase being `phase`
// (COMPOSITE_PHASE_*). For decoder 0 it equals compositeColour of the
// point's window.
Pixel compositeDecode(const uint8_t* points, uint32_t count, uint32_t p, int phase, int decoder);

// The points decoder `decoder` reads around a point: offsets first..last
// from it (last - first < 32).
struct CompositeReach {
  int first, last;
};
CompositeReach compositeDecoderReach(int decoder);
// The colour decoder `decoder` shows at a point of carrier phase `phase`
// (the point's own, as for compositeColour) when the signal at offset
// first + k from it is bit k of `window`, for k = 0..31 (0 beyond).
Pixel compositeDecodeWindow(uint32_t window, int first, int phase, int decoder);

#endif  // VORLIX_DISPLAY_DISPLAY_H
