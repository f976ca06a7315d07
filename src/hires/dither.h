#ifndef VORLIX_HIRES_DITHER_H
#define VORLIX_HIRES_DITHER_H
#include <cstdint>

#include "hires/colour_match.h"
#include "image/image.h"

// The error-diffusion kernel. Any value other than ATKIN means Floyd-Steinberg
// (the fixed underlying type makes other values representable).
enum DitherType : int { EDIFF = 0, ATKIN = 1 };

// Every dither -dither can name: eight error-diffusion kernels, plain
// nearest-colour matching, and three ordered dithers (a threshold per screen
// position, no error passed on).
enum DitherKernel : int {
  KERNEL_FS = 0,
  KERNEL_ATKINSON,
  KERNEL_JARVIS,
  KERNEL_STUCKI,
  KERNEL_BURKES,
  KERNEL_SIERRA,
  KERNEL_SIERRA2,
  KERNEL_SIERRA_LITE,
  KERNEL_NONE,
  KERNEL_BAYER4,
  KERNEL_BAYER8,
  KERNEL_BLUE_NOISE,
  KERNEL_COUNT
};

// The share of the error passed on, in 1/4096: DIFFUSION_FULL passes it all,
// the shares exactly as the kernel's weights give them.
constexpr int32_t DIFFUSION_FULL = 4096;

// How a picture is dithered. Built from a DitherType it is that kernel with
// the whole error, rows left to right: what EDIFF and ATKIN always meant.
struct Dither {
  DitherKernel kernel = KERNEL_FS;
  bool serpentine = false;             // odd rows right to left, the kernel mirrored
  int32_t diffusion = DIFFUSION_FULL;  // 0..DIFFUSION_FULL
  Dither() = default;
  Dither(DitherType alg) : kernel(alg == ATKIN ? KERNEL_ATKINSON : KERNEL_FS) {}  // NOLINT
};

// One neighbour of an error-diffusion kernel, for a row scanned left to
// right: (dx, dy) from the pixel just decided, and its weight.
struct KernelTap {
  int dx;
  int dy;
  int32_t weight;
};
// A kernel's neighbours in the order they are updated, and the divisor of
// their weights; `count` is 0 for the dithers that pass no error on.
struct DiffusionKernel {
  const KernelTap* taps;
  int count;
  int32_t divisor;
};

namespace dither_kernels {
// Neighbours in the order they are updated. Only pixels later in the scan
// order are touched, so a single pass leaves every pixel decided. The weights
// are the published ones, each kernel's divisor their sum (Atkinson's 8 is
// more than its six weights: it passes on only 6/8 of the error). Defined
// here so that an encoder given a kernel when compiled can unroll its taps.
inline constexpr KernelTap FLOYD_STEINBERG[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
inline constexpr KernelTap ATKINSON[] = {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1},
                                         {0, 1, 1}, {1, 1, 1}, {0, 2, 1}};
inline constexpr KernelTap JARVIS[] = {{1, 0, 7},  {2, 0, 5},  {-2, 1, 3}, {-1, 1, 5},
                                       {0, 1, 7},  {1, 1, 5},  {2, 1, 3},  {-2, 2, 1},
                                       {-1, 2, 3}, {0, 2, 5},  {1, 2, 3},  {2, 2, 1}};
inline constexpr KernelTap STUCKI[] = {{1, 0, 8},  {2, 0, 4},  {-2, 1, 2}, {-1, 1, 4},
                                       {0, 1, 8},  {1, 1, 4},  {2, 1, 2},  {-2, 2, 1},
                                       {-1, 2, 2}, {0, 2, 4},  {1, 2, 2},  {2, 2, 1}};
inline constexpr KernelTap BURKES[] = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4},
                                       {0, 1, 8}, {1, 1, 4}, {2, 1, 2}};
inline constexpr KernelTap SIERRA[] = {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5},
                                       {1, 1, 4}, {2, 1, 2}, {-1, 2, 2}, {0, 2, 3},  {1, 2, 2}};
inline constexpr KernelTap SIERRA2[] = {{1, 0, 4}, {2, 0, 3}, {-2, 1, 1}, {-1, 1, 2},
                                        {0, 1, 3}, {1, 1, 2}, {2, 1, 1}};
inline constexpr KernelTap SIERRA_LITE[] = {{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}};

template <int N>
constexpr DiffusionKernel of(const KernelTap (&taps)[N], int32_t divisor) {
  return DiffusionKernel{taps, N, divisor};
}

// Indexed by DitherKernel.
inline constexpr DiffusionKernel ALL[KERNEL_COUNT] = {
    of(FLOYD_STEINBERG, 16), of(ATKINSON, 8), of(JARVIS, 48),     of(STUCKI, 42),
    of(BURKES, 32),          of(SIERRA, 32),  of(SIERRA2, 16),    of(SIERRA_LITE, 4),
    {nullptr, 0, 1},         {nullptr, 0, 1}, {nullptr, 0, 1},    {nullptr, 0, 1},
};
}  // namespace dither_kernels

// The taps of `kernel` (Floyd-Steinberg's for a value that names none).
constexpr DiffusionKernel diffusionKernel(DitherKernel kernel) {
  return dither_kernels::ALL[kernel >= 0 && kernel < KERNEL_COUNT ? kernel : KERNEL_FS];
}

// The name -dither takes for `kernel` ("fs", "atkinson", ..., "bluenoise").
const char* ditherKernelName(DitherKernel kernel);
// The kernel called `name`; false for a name that is none of them.
[[nodiscard]] bool ditherKernelFromName(const char* name, DitherKernel* out);
// Whether `kernel` is an ordered dither (bayer4, bayer8, bluenoise).
bool ditherIsOrdered(DitherKernel kernel);
// The row form the super hi-res line searches try palettes with: Atkinson's
// for atkinson, Floyd-Steinberg's for every other dither.
DitherType ditherSearchForm(const Dither& d);
// Whether `d` is exactly EDIFF or ATKIN as they always were.
bool ditherIsClassic(const Dither& d);
// The error of one channel as `d` passes it on: err * diffusion / 4096,
// truncated toward zero (err itself with the full share).
inline int32_t ditherPassedOn(const Dither& d, int32_t err) {
  return d.diffusion == DIFFUSION_FULL ? err : err * d.diffusion / DIFFUSION_FULL;
}

// Index of the entry of `pal` (n >= 1 entries) nearest to `p` by pixelDist;
// the lowest index wins ties. Inline and choosing without a branch: it runs
// for every pixel (twice in HGR), and on photographs the winner changes
// unpredictably.
inline int paletteNearest(Pixel p, const Pixel* pal, int n) {
  int best = 0;
  int32_t bestDist = pixelDist(p, pal[0]);
  for (int i = 1; i < n; ++i) {
    int32_t d = pixelDist(p, pal[i]);
    bool closer = d < bestDist;  // strictly less: equal distances keep the lower index
    best = closer ? i : best;
    bestDist = closer ? d : bestDist;
  }
  return best;
}

// The share helpers run several times for every pixel dithered, so they are
// defined here where the encoders can inline them.

// One share of a channel error: weight * err / divisor, truncated toward zero.
inline int32_t errorShare(int32_t weight, int32_t err, int32_t divisor) {
  return weight * err / divisor;  // C division truncates toward zero; the remainder is dropped
}

// `p` plus the shares weight/divisor of the error (dr, dg, db), clamped per channel.
inline Pixel pixelAddShare(Pixel p, int32_t weight, int32_t divisor, int32_t dr, int32_t dg,
                           int32_t db) {
  return alterPixel(p, errorShare(weight, dr, divisor), errorShare(weight, dg, divisor),
                    errorShare(weight, db, divisor));
}

// Adds the shares weight/divisor of the error to the image pixel at (x, y);
// nothing happens outside the image (x - 1 at column 0 wraps to a huge column).
inline void imageAddShare(ImageRef im, uint32_t x, uint32_t y, int32_t weight, int32_t divisor,
                          int32_t dr, int32_t dg, int32_t db) {
  if (PixelRef p = imageGetPixelRef(im, x, y)) *p = pixelAddShare(*p, weight, divisor, dr, dg, db);
}

// Spreads the error (dr, dg, db) of the pixel just decided at (x, y) over its
// unvisited neighbours with the two-dimensional kernel of `alg`, clamping each
// channel; with `reverse` (a row scanned right to left) the kernel is
// mirrored. The error is first cut to alg.diffusion. Neighbours outside the
// image are skipped; an ordered dither or none passes nothing on.
void diffuseError(const Dither& alg, ImageRef im, uint32_t x, uint32_t y, int32_t dr, int32_t dg,
                  int32_t db, bool reverse = false);

// Dithers the whole image in place to the n colours of `pal`, rows top to
// bottom, with ditherRow.
void ditherImage(const Dither& alg, ImageRef im, const Pixel* pal, int n);
// Dithers row y (its error reaches the rows below), left to right, or right
// to left on odd rows with alg.serpentine: each pixel becomes its nearest
// entry by paletteNearest (labNearest with MATCH_LAB) and its error goes out
// by diffuseError. An ordered dither first moves the pixel's channels by its
// threshold at (x, y) times the palette's spread (ditherThresholdOffset). When
// `idx` is not null, idx[x] receives the entry chosen for column x (im->w
// entries; n <= 256). Palettes of up to 16 entries are matched by RGB distance
// several entries at a time.
void ditherRow(const Dither& alg, ImageRef im, uint32_t y, const Pixel* pal, int n, uint8_t* idx,
               ColourMatch match = MATCH_RGB);

// How far apart the n entries of `pal` typically lie, per channel: the mean,
// over entries, of the RGB distance to the nearest different entry, divided
// by sqrt(3) (a grey step of that size moves that far). 0 when all entries are
// the same. An ordered dither moves pixels by up to half of it either way, so
// that black and white alone reproduce every grey.
int32_t paletteSpread(const Pixel* pal, int n);
// The amount an ordered dither adds to each channel of the pixel at (x, y)
// for a palette of spread `spread`: (rank + 1/2) / levels - 1/2 of it, rank
// being the mask's value there; 0 for every other dither.
int32_t ditherThresholdOffset(DitherKernel kernel, uint32_t x, uint32_t y, int32_t spread);
// The same threshold as a fraction of the spread, (rank + 1/2) / levels - 1/2,
// for dithers that work on other scales (the lightness of -mono).
float ditherThresholdShare(DitherKernel kernel, uint32_t x, uint32_t y);

#endif  // VORLIX_HIRES_DITHER_H
