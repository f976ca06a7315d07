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
struct HgrColours {
  const HiresPalette& pal;
  bool lab;
  LabPixel lab1[4], lab2[4];
};

HgrColours hgrColours(const HiresPalette& pal) {
  HgrColours c{pal, pal.match == MATCH_LAB, {}, {}};
  if (c.lab) {
    for (int k = 0; k < 4; ++k) {
      c.lab1[k] = labOfPixel(pal.hgr1[k]);
      c.lab2[k] = labOfPixel(pal.hgr2[k]);
    }
  }
  return c;
}

// Sum of labDist between the 7 pixels `seen` and the entries idx[0..6] of `lab`.
double labDistToEntries(const LabPixel* seen, const LabPixel* lab, const uint8_t* idx) {
  double sum = 0;
  for (uint32_t k = 0; k < GROUP; ++k) sum += labDist(seen[k], lab[idx[k]]);
  return sum;
}

// Dithers one group: both palettes on trial, the closer one committed.
// Returns whether the blue and orange palette won; idx receives its entries.
bool ditherGroup(DitherType alg, ImageRef src, uint32_t x, uint32_t y, const HgrColours& colours,
                 uint8_t* idx) {
  Pixel fetched[TRIAL], buf1[TRIAL], buf2[TRIAL];
  uint8_t idx1[GROUP], idx2[GROUP];
  for (uint32_t i = 0; i < TRIAL; ++i) {
    fetched[i] = buf1[i] = buf2[i] = imageGetPixel(src, x + i, y);  // black past the edge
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
  ditherFromBuf(alg, shifted ? buf2 : buf1, src, x, y);
  for (uint32_t i = 0; i < GROUP; ++i) {
    // Pixels beyond a smaller image stay black on the screen.
    idx[i] = x + i < src->w && y < src->h ? (shifted ? idx2 : idx1)[i] : 0;
  }
  return shifted;
}

// Dithers and encodes one line. A group's bytes depend only on its own
// pixels, and committing a group changes no pixel already committed, so each
// is encoded as soon as it is decided.
void ditherLine(DitherType alg, ImageRef src, uint32_t y, const HgrColours& colours,
                uint8_t* line) {
  for (uint32_t g = 0; g < GROUPS; ++g) {
    uint8_t idx[GROUP];
    bool shifted = ditherGroup(alg, src, GROUP * g, y, colours, idx);
    hgrBytes(idx, shifted, line + 2 * g);
  }
}

}  // namespace

void dither7(DitherType alg, Pixel* buf, const Pixel* pal, uint8_t* idx, const LabPixel* lab) {
  for (int z = 0; z < int(GROUP); ++z) {
    int k = lab ? labNearest(labOfPixel(buf[z]), lab, 4) : paletteNearest(buf[z], pal, 4);
    Pixel chosen = pal[k];
    idx[z] = uint8_t(k);
    int32_t er = int32_t(buf[z].r) - chosen.r;
    int32_t eg = int32_t(buf[z].g) - chosen.g;
    int32_t eb = int32_t(buf[z].b) - chosen.b;
    if (alg == ATKIN) {
      buf[z + 1] = pixelAddShare(buf[z + 1], 1, 8, er, eg, eb);
      buf[z + 2] = pixelAddShare(buf[z + 2], 1, 8, er, eg, eb);
    } else {
      buf[z + 1] = pixelAddShare(buf[z + 1], 7, 16, er, eg, eb);
    }
    buf[z] = chosen;
  }
}

int32_t pixelDist7(const Pixel* pv1, const Pixel* pv2) {
  int32_t sum = 0;
  for (uint32_t k = 0; k < GROUP; ++k) sum += pixelDist(pv1[k], pv2[k]);
  return sum;
}

void ditherFromBuf(DitherType alg, const Pixel* buf, ImageRef im, uint32_t x, uint32_t y) {
  static const int32_t FS_DOWN[3] = {3, 5, 1};
  for (uint32_t i = 0; i < GROUP; ++i) {
    // The image still holds the fetched value: trial shares do not count here.
    Pixel cur = imageGetPixel(im, x + i, y);
    int32_t er = int32_t(cur.r) - buf[i].r;
    int32_t eg = int32_t(cur.g) - buf[i].g;
    int32_t eb = int32_t(cur.b) - buf[i].b;
    imagePutPixel(im, x + i, y, buf[i]);
    uint32_t px = x + i;
    if (alg == ATKIN) {
      if (i == GROUP - 1) {  // only the last pixel's error crosses into the next group
        imageAddShare(im, px + 1, y, 1, 8, er, eg, eb);
        imageAddShare(im, px + 2, y, 1, 8, er, eg, eb);
      }
      imageAddShare(im, px, y + 2, 1, 8, er, eg, eb);
      for (uint32_t d = 0; d < 3; ++d) imageAddShare(im, px - 1 + d, y + 1, 1, 8, er, eg, eb);
    } else {
      if (i == GROUP - 1) imageAddShare(im, px + 1, y, 7, 16, er, eg, eb);
      for (uint32_t d = 0; d < 3; ++d) {
        imageAddShare(im, px - 1 + d, y + 1, FS_DOWN[d], 16, er, eg, eb);
      }
    }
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

uint32_t hgrDither(DitherType alg, ImageRef src, uint8_t* hgr, int pack, const HiresPalette& pal) {
  std::memset(hgr, 0, HGR_SCREEN_BYTES);  // the holes stay zero
  HgrColours colours = hgrColours(pal);
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) {
    ditherLine(alg, src, y, colours, hgr + baseaddr[y]);
  }
  if (!pack) return HGR_SCREEN_BYTES;
  return packBytesInPlace(hgr, HGR_SCREEN_BYTES);
}
