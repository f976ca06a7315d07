#include "hires/hgr.h"

#include <cstring>

#include "hires/packbytes.h"
#include "hires/screen.h"

namespace {

constexpr uint32_t GROUP = 7;    // pixels per group, two screen bytes
constexpr uint32_t TRIAL = 9;    // a group plus two spare slots for the row share
constexpr uint32_t GROUPS = 20;  // groups per 140-pixel line

// Entries of both palettes: the lit dots and, for the blue and orange
// palette, bit 7 follow from the entry alone.
constexpr uint8_t IDX_EVEN = 1, IDX_ODD = 2, IDX_WHITE = 3;

// The two HGR palettes and, when they are matched perceptually, their
// entries in CIELAB, worked out once per screen.
// With an ordered dither, the spread of each palette as well.
struct HgrColours {
  const HiresPalette& pal;
  bool lab;
  LabPixel lab1[4], lab2[4];
  int32_t spread1, spread2;
};

HgrColours hgrColours(const HiresPalette& pal, const Dither& alg) {
  HgrColours c{pal, pal.match == MATCH_LAB, {}, {}, 0, 0};
  if (c.lab) {
    for (int k = 0; k < 4; ++k) {
      c.lab1[k] = labOfPixel(pal.hgr1[k]);
      c.lab2[k] = labOfPixel(pal.hgr2[k]);
    }
  }
  if (ditherIsOrdered(alg.kernel)) {
    c.spread1 = paletteSpread(pal.hgr1, 4);
    c.spread2 = paletteSpread(pal.hgr2, 4);
  }
  return c;
}

// The column of slot i of a group at x: slots run left to right, or right to
// left on a reversed row (slots 7 and 8, the spare ones, lie beyond the group
// in the direction of the scan).
uint32_t slotColumn(uint32_t x, uint32_t i, bool reverse) {
  return reverse ? x + (GROUP - 1) - i : x + i;
}

// An ordered dither's trial values: each slot moved by its threshold.
void offsetSlots(const Dither& alg, Pixel* buf, uint32_t x, uint32_t y, bool reverse,
                 int32_t spread) {
  for (uint32_t i = 0; i < TRIAL; ++i) {
    int32_t o = ditherThresholdOffset(alg.kernel, slotColumn(x, i, reverse), y, spread);
    buf[i] = alterPixel(buf[i], o, o, o);
  }
}

// Sum of labDist between the 7 pixels `seen` and the entries idx[0..6] of `lab`.
double labDistToEntries(const LabPixel* seen, const LabPixel* lab, const uint8_t* idx) {
  double sum = 0;
  for (uint32_t k = 0; k < GROUP; ++k) sum += labDist(seen[k], lab[idx[k]]);
  return sum;
}

// Dithers one group: both palettes on trial, the closer one committed.
// Returns whether the blue and orange palette won; idx receives its entries,
// idx[0] the leftmost pixel's.
bool ditherGroup(const Dither& alg, ImageRef src, uint32_t x, uint32_t y,
                 const HgrColours& colours, bool reverse, uint8_t* idx) {
  Pixel fetched[TRIAL], buf1[TRIAL], buf2[TRIAL];
  uint8_t idx1[GROUP], idx2[GROUP];
  for (uint32_t i = 0; i < TRIAL; ++i) {
    // Black past the edge (x - 1 at column 0 wraps to a huge column).
    fetched[i] = buf1[i] = buf2[i] = imageGetPixel(src, slotColumn(x, i, reverse), y);
  }
  if (ditherIsOrdered(alg.kernel)) {
    offsetSlots(alg, buf1, x, y, reverse, colours.spread1);
    offsetSlots(alg, buf2, x, y, reverse, colours.spread2);
  }
  const HiresPalette& pal = colours.pal;
  bool closer1;
  if (colours.lab) {
    dither7(alg, buf1, pal.hgr1, idx1, colours.lab1);
    dither7(alg, buf2, pal.hgr2, idx2, colours.lab2);
    LabPixel seen[GROUP];
    for (uint32_t k = 0; k < GROUP; ++k) seen[k] = labOfPixel(fetched[k]);
    closer1 = labDistToEntries(seen, colours.lab1, idx1) <
              labDistToEntries(seen, colours.lab2, idx2);
  } else {
    dither7(alg, buf1, pal.hgr1, idx1);
    dither7(alg, buf2, pal.hgr2, idx2);
    closer1 = pixelDist7(fetched, buf1) < pixelDist7(fetched, buf2);
  }
  bool shifted = !closer1;  // ties go to blue and orange
  ditherFromBuf(alg, shifted ? buf2 : buf1, src, x, y, reverse);
  for (uint32_t i = 0; i < GROUP; ++i) {
    // Pixels beyond a smaller image stay black on the screen.
    uint32_t col = slotColumn(x, i, reverse);
    idx[col - x] = col < src->w && y < src->h ? (shifted ? idx2 : idx1)[i] : 0;
  }
  return shifted;
}

// Dithers and encodes one line, its groups left to right, or right to left
// on the odd lines of a serpentine dither. A group's bytes depend only on its
// own pixels, and committing a group changes no pixel already committed, so
// each is encoded as soon as it is decided.
void ditherLine(const Dither& alg, ImageRef src, uint32_t y, const HgrColours& colours,
                uint8_t* line) {
  const bool reverse = alg.serpentine && (y & 1);
  for (uint32_t k = 0; k < GROUPS; ++k) {
    uint32_t g = reverse ? GROUPS - 1 - k : k;
    uint8_t idx[GROUP];
    bool shifted = ditherGroup(alg, src, GROUP * g, y, colours, reverse, idx);
    hgrBytes(idx, shifted, line + 2 * g);
  }
}

// The kernel of `alg`, or FIXED's when it is one (KERNEL_COUNT: none is):
// the two dithers every picture gets by default run with their taps known
// when compiled, unrolled into constant shares, and the whole error passed on.
template <DitherKernel FIXED>
DiffusionKernel kernelFor(const Dither& alg) {
  if constexpr (FIXED == KERNEL_COUNT) {
    return diffusionKernel(alg.kernel);
  } else {
    constexpr DiffusionKernel k = diffusionKernel(FIXED);
    return k;
  }
}

template <DitherKernel FIXED>
int32_t passedOn(const Dither& alg, int32_t err) {
  return FIXED == KERNEL_COUNT ? ditherPassedOn(alg, err) : err;
}

// The kernel a group's loops can be compiled for: KERNEL_FS or
// KERNEL_ATKINSON with the whole error, else KERNEL_COUNT.
DitherKernel fixedKernel(const Dither& alg) {
  bool whole = alg.diffusion == DIFFUSION_FULL;
  if (whole && alg.kernel == KERNEL_FS) return KERNEL_FS;
  if (whole && alg.kernel == KERNEL_ATKINSON) return KERNEL_ATKINSON;
  return KERNEL_COUNT;
}

template <DitherKernel FIXED>
void dither7With(const Dither& alg, Pixel* buf, const Pixel* pal, uint8_t* idx,
                 const LabPixel* lab) {
  const DiffusionKernel k = kernelFor<FIXED>(alg);
  for (int z = 0; z < int(GROUP); ++z) {
    int e = lab ? labNearest(labOfPixel(buf[z]), lab, 4) : paletteNearest(buf[z], pal, 4);
    Pixel chosen = pal[e];
    idx[z] = uint8_t(e);
    int32_t er = passedOn<FIXED>(alg, int32_t(buf[z].r) - chosen.r);
    int32_t eg = passedOn<FIXED>(alg, int32_t(buf[z].g) - chosen.g);
    int32_t eb = passedOn<FIXED>(alg, int32_t(buf[z].b) - chosen.b);
    // Unrolled, a fixed kernel's taps become constants.
#pragma GCC unroll 12
    for (int t = 0; t < k.count; ++t) {
      const KernelTap& tap = k.taps[t];
      if (tap.dy != 0) continue;  // the row form keeps the error on the row
      Pixel& next = buf[z + tap.dx];
      next = pixelAddShare(next, tap.weight, k.divisor, er, eg, eb);
    }
    buf[z] = chosen;
  }
}

template <DitherKernel FIXED>
void ditherFromBufWith(const Dither& alg, const Pixel* buf, ImageRef im, uint32_t x, uint32_t y,
                       bool reverse) {
  const DiffusionKernel k = kernelFor<FIXED>(alg);
  for (uint32_t i = 0; i < GROUP; ++i) {
    uint32_t px = slotColumn(x, i, reverse);
    // The image still holds the fetched value: trial shares do not count here.
    Pixel cur = imageGetPixel(im, px, y);
    int32_t er = passedOn<FIXED>(alg, int32_t(cur.r) - buf[i].r);
    int32_t eg = passedOn<FIXED>(alg, int32_t(cur.g) - buf[i].g);
    int32_t eb = passedOn<FIXED>(alg, int32_t(cur.b) - buf[i].b);
    imagePutPixel(im, px, y, buf[i]);
#pragma GCC unroll 12
    for (int t = 0; t < k.count; ++t) {
      const KernelTap& tap = k.taps[t];
      // Only the last pixel's error crosses into the next group.
      if (tap.dy == 0 && i != GROUP - 1) continue;
      uint32_t tx = reverse ? px - uint32_t(tap.dx) : px + uint32_t(tap.dx);
      imageAddShare(im, tx, y + uint32_t(tap.dy), tap.weight, k.divisor, er, eg, eb);
    }
  }
}

}  // namespace

void dither7(const Dither& alg, Pixel* buf, const Pixel* pal, uint8_t* idx,
             const LabPixel* lab) {
  switch (fixedKernel(alg)) {
    case KERNEL_FS: return dither7With<KERNEL_FS>(alg, buf, pal, idx, lab);
    case KERNEL_ATKINSON: return dither7With<KERNEL_ATKINSON>(alg, buf, pal, idx, lab);
    default: return dither7With<KERNEL_COUNT>(alg, buf, pal, idx, lab);
  }
}

int32_t pixelDist7(const Pixel* pv1, const Pixel* pv2) {
  int32_t sum = 0;
  for (uint32_t k = 0; k < GROUP; ++k) sum += pixelDist(pv1[k], pv2[k]);
  return sum;
}

void ditherFromBuf(const Dither& alg, const Pixel* buf, ImageRef im, uint32_t x, uint32_t y,
                   bool reverse) {
  switch (fixedKernel(alg)) {
    case KERNEL_FS: return ditherFromBufWith<KERNEL_FS>(alg, buf, im, x, y, reverse);
    case KERNEL_ATKINSON: return ditherFromBufWith<KERNEL_ATKINSON>(alg, buf, im, x, y, reverse);
    default: return ditherFromBufWith<KERNEL_COUNT>(alg, buf, im, x, y, reverse);
  }
}

void hgrBytes(const uint8_t* idx, int shifted, uint8_t* hgr) {
  // Dot 2k is pixel k's even dot, 2k + 1 its odd dot; 7 dots per byte, bit 0
  // leftmost. Bit 7 shifts the byte's colours to blue and orange: it is set
  // only where a blue or orange dot is lit, so black and white stay unshifted.
  hgr[0] = hgr[1] = 0;
  for (int dot = 0; dot < 2 * int(GROUP); ++dot) {
    uint8_t k = idx[dot / 2];
    bool even = dot % 2 == 0;
    if (k != IDX_WHITE && k != (even ? IDX_EVEN : IDX_ODD)) continue;
    uint8_t& byte = hgr[dot / 7];
    byte = uint8_t(byte | (1 << (dot % 7)));
    if (shifted && k != IDX_WHITE) byte |= 0x80;
  }
}

uint32_t hgrDither(const Dither& alg, ImageRef src, uint8_t* hgr, int pack,
                   const HiresPalette& pal) {
  std::memset(hgr, 0, HGR_SCREEN_BYTES);  // the holes stay zero
  HgrColours colours = hgrColours(pal, alg);
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) {
    ditherLine(alg, src, y, colours, hgr + baseaddr[y]);
  }
  if (!pack) return HGR_SCREEN_BYTES;
  return packBytesInPlace(hgr, HGR_SCREEN_BYTES);
}
