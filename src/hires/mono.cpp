#include "hires/mono.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "hires/packbytes.h"
#include "hires/screen.h"

namespace {

constexpr uint32_t DOTS_PER_BYTE = 7;

// A colour's linear-light luminance: the light a monochrome monitor sends
// out for it, so saturated blue is dark and yellow light. The error is
// carried in it, as the look-ahead search carries it: dots averaged by the
// eye send out the mean of their light, so half the dots lit is a grey of
// half the light (sRGB 188), not of half the lightness.
float luminanceOf(Pixel p) {
  return float(0.2126729 * linearOfChannel(p.r) + 0.7151522 * linearOfChannel(p.g) +
               0.0721750 * linearOfChannel(p.b));
}

// Adds `share` to the luminance at (x, y); nothing happens outside the picture.
void addLuminance(std::vector<float>& l, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                  float share) {
  if (x < w && y < h) l[size_t(y) * w + x] += share;
}

// The error of dot (x, y) spread by the kernel of `alg`, at full precision
// (weight * err / divisor, the kernel mirrored on a reversed row).
void diffuseLuminance(const Dither& alg, std::vector<float>& l, uint32_t w, uint32_t h,
                      uint32_t x, uint32_t y, float err, bool reverse) {
  const DiffusionKernel k = diffusionKernel(alg.kernel);
  if (alg.diffusion != DIFFUSION_FULL) err = err * float(alg.diffusion) / float(DIFFUSION_FULL);
  for (int t = 0; t < k.count; ++t) {
    const KernelTap& tap = k.taps[t];
    uint32_t tx = reverse ? x - uint32_t(tap.dx) : x + uint32_t(tap.dx);
    addLuminance(l, w, h, tx, y + uint32_t(tap.dy), err * float(tap.weight) / float(k.divisor));
  }
}

// The picture's luminance, dithered dot by dot to the luminance of black
// and white.
struct LuminanceDither {
  Dither alg;
  ImageRef dots;
  Pixel pal[2];
  float black, white;
  std::vector<float> l;
};

LuminanceDither luminanceDither(const Dither& alg, ImageRef dots, Pixel black, Pixel white) {
  LuminanceDither d{alg, dots, {black, white}, luminanceOf(black), luminanceOf(white), {}};
  d.l.resize(size_t(dots->w) * dots->h);
  for (size_t i = 0; i < d.l.size(); ++i) d.l[i] = luminanceOf(dots->p[i]);
  return d;
}

// Dithers line y of the picture (its dots become black or white) and
// returns its lit dots in lit[0..DHGR_MONO_W-1]; columns beyond the picture
// stay dark, and dots beyond a screen's width are not encoded.
// With -serpentine odd lines run right to left; an ordered dither moves each
// dot's luminance by its threshold times the black-to-white distance. Each
// dot is the nearer of the two in luminance.
void ditherDots(LuminanceDither& d, uint32_t y, uint8_t* lit) {
  std::memset(lit, 0, DHGR_MONO_W);
  uint32_t w = d.dots->w;
  const bool reverse = d.alg.serpentine && (y & 1);
  for (uint32_t k = 0; k < w && y < d.dots->h; ++k) {
    uint32_t x = reverse ? w - 1 - k : k;
    float v = d.l[size_t(y) * w + x];
    float probe = v + ditherThresholdShare(d.alg.kernel, x, y) * (d.white - d.black);
    bool on = std::fabs(probe - d.white) < std::fabs(probe - d.black);  // a tie stays black
    d.dots->p[size_t(y) * w + x] = d.pal[on];
    if (x < DHGR_MONO_W) lit[x] = on;
    diffuseLuminance(d.alg, d.l, w, d.dots->h, x, y, v - (on ? d.white : d.black), reverse);
  }
}

// The byte holding the 7 dots from `lit`, bit 0 leftmost, bit 7 clear.
uint8_t dotByte(const uint8_t* lit) {
  uint8_t byte = 0;
  for (uint32_t k = 0; k < DOTS_PER_BYTE; ++k) byte = uint8_t(byte | (lit[k] & 1) << k);
  return byte;
}

uint32_t finish(uint8_t* screen, uint32_t len, int pack) {
  return pack ? packBytesInPlace(screen, len) : len;
}

}  // namespace

uint32_t hgrMonoDither(const Dither& alg, ImageRef dots, uint8_t* hgr, int pack, Pixel black,
                       Pixel white, ColourMatch) {
  LuminanceDither d = luminanceDither(alg, dots, black, white);
  uint8_t lit[DHGR_MONO_W];
  std::memset(hgr, 0, HGR_SCREEN_BYTES);  // the holes stay zero
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) {
    ditherDots(d, y, lit);
    uint8_t* line = hgr + baseaddr[y];
    for (uint32_t b = 0; b < HGR_MONO_W / DOTS_PER_BYTE; ++b) line[b] = dotByte(lit + 7 * b);
  }
  return finish(hgr, HGR_SCREEN_BYTES, pack);
}

uint32_t dhgrMonoDither(const Dither& alg, ImageRef dots, uint8_t* dhgr, int pack, Pixel black,
                        Pixel white, ColourMatch) {
  LuminanceDither d = luminanceDither(alg, dots, black, white);
  uint8_t lit[DHGR_MONO_W];
  std::memset(dhgr, 0, DHGR_SCREEN_BYTES);  // the holes of both banks stay zero
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) {
    ditherDots(d, y, lit);
    uint8_t* aux = dhgr + baseaddr[y];
    uint8_t* main = aux + HGR_SCREEN_BYTES;  // the main bank follows the auxiliary one
    for (uint32_t b = 0; b < DHGR_MONO_W / DOTS_PER_BYTE; ++b) {
      (b % 2 == 0 ? aux : main)[b / 2] = dotByte(lit + 7 * b);
    }
  }
  return finish(dhgr, DHGR_SCREEN_BYTES, pack);
}
