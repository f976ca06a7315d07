#include "hires/hgr.h"

#include <cstring>

#include "hires/packbytes.h"
#include "hires/screen.h"

const Pixel hgrPal1[4] = {{0, 0, 0}, {232, 44, 248}, {29, 214, 9}, {255, 255, 255}};
const Pixel hgrPal2[4] = {{0, 0, 0}, {52, 133, 252}, {208, 129, 1}, {255, 255, 255}};

namespace {

constexpr uint32_t GROUP = 7;    // pixels per group, two screen bytes
constexpr uint32_t TRIAL = 9;    // a group plus two spare slots for the row share
constexpr uint32_t GROUPS = 20;  // groups per 140-pixel line

// Red channels of the lit colours; the six colours differ in red alone.
constexpr uint8_t RED_VIOLET = 232, RED_GREEN = 29, RED_WHITE = 255;
constexpr uint8_t RED_BLUE = 52, RED_ORANGE = 208;

// Dithers one group: both palettes on trial, the closer one committed.
void ditherGroup(DitherType alg, ImageRef src, uint32_t x, uint32_t y) {
  Pixel fetched[TRIAL], buf1[TRIAL], buf2[TRIAL];
  for (uint32_t i = 0; i < TRIAL; ++i) {
    fetched[i] = buf1[i] = buf2[i] = imageGetPixel(src, x + i, y);  // black past the edge
  }
  dither7(alg, buf1, hgrPal1);
  dither7(alg, buf2, hgrPal2);
  int32_t d1 = pixelDist7(fetched, buf1);
  int32_t d2 = pixelDist7(fetched, buf2);
  ditherFromBuf(alg, d1 < d2 ? buf1 : buf2, src, x, y);  // ties go to blue and orange
}

bool evenDotLit(uint8_t red) { return red == RED_VIOLET || red == RED_BLUE || red == RED_WHITE; }
bool oddDotLit(uint8_t red) { return red == RED_GREEN || red == RED_ORANGE || red == RED_WHITE; }

// Bytes of one line: each group read through the bounded accessor, so
// pixels beyond a smaller image encode as black.
void encodeLine(ImageRef src, uint32_t y, uint8_t* line) {
  for (uint32_t g = 0; g < GROUPS; ++g) {
    Pixel group[GROUP];
    for (uint32_t k = 0; k < GROUP; ++k) group[k] = imageGetPixel(src, GROUP * g + k, y);
    hgrBytes(group, line + 2 * g);
  }
}

}  // namespace

void dither7(DitherType alg, Pixel* buf, const Pixel* pal) {
  for (int z = 0; z < int(GROUP); ++z) {
    Pixel chosen = pal[paletteNearest(buf[z], pal, 4)];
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

void hgrBytes(const Pixel* p, uint8_t* hgr) {
  // Dot 2k is pixel k's even dot, 2k + 1 its odd dot; 7 dots per byte, bit 0
  // leftmost. Bit 7 shifts the byte's colours to blue and orange.
  hgr[0] = hgr[1] = 0;
  for (int dot = 0; dot < 2 * int(GROUP); ++dot) {
    uint8_t red = p[dot / 2].r;
    bool even = dot % 2 == 0;
    if (!(even ? evenDotLit(red) : oddDotLit(red))) continue;
    uint8_t& byte = hgr[dot / 7];
    byte = uint8_t(byte | (1 << (dot % 7)));
    if (red == (even ? RED_BLUE : RED_ORANGE)) byte |= 0x80;
  }
}

uint32_t hgrDither(DitherType alg, ImageRef src, uint8_t* hgr, int pack) {
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) {
    for (uint32_t x = 0; x < GROUPS * GROUP; x += GROUP) ditherGroup(alg, src, x, y);
  }
  std::memset(hgr, 0, HGR_SCREEN_BYTES);  // the holes stay zero
  for (uint32_t y = 0; y < uint32_t(SCREEN_LINES); ++y) encodeLine(src, y, hgr + baseaddr[y]);
  if (!pack) return HGR_SCREEN_BYTES;
  return packBytesInPlace(hgr, HGR_SCREEN_BYTES);
}
