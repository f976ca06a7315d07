// hires/hgr: the HGR trial dithering, the group byte layout and whole
// screens decoded back to the dithered picture.
#include "hires/hgr.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "support/dither_cases.h"
#include "support/screen_decode.h"
#include "support/unpack.h"

namespace {

const Pixel* hgrPal1 = VORLIX_PALETTE.hgr1;
const Pixel* hgrPal2 = VORLIX_PALETTE.hgr2;
const Pixel K{0, 0, 0}, W{255, 255, 255};
const Pixel V = hgrPal1[1], G = hgrPal1[2], B = hgrPal2[1], O = hgrPal2[2];

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

ImagePtr filled(uint32_t w, uint32_t h, Pixel p) {
  ImagePtr im(imageNew(w, h));
  for (uint32_t i = 0; i < w * h; ++i) im->p[i] = p;
  return im;
}

// Entries of a group: 0 black, 1 violet or blue, 2 green or orange, 3 white.
TEST(HgrBytes, GroupLayout) {
  using Idx = std::vector<uint8_t>;
  struct Case {
    const char* name;
    Idx idx;
    int shifted;
    uint8_t b0, b1;
  } cases[] = {
      {"white", Idx(7, 3), 0, 0x7F, 0x7F},
      {"white stays unshifted with blue and orange", Idx(7, 3), 1, 0x7F, 0x7F},
      {"violet", Idx(7, 1), 0, 0x55, 0x2A},
      {"green", Idx(7, 2), 0, 0x2A, 0x55},
      {"blue", Idx(7, 1), 1, 0xD5, 0xAA},
      {"orange", Idx(7, 2), 1, 0xAA, 0xD5},
      {"black", Idx(7, 0), 1, 0x00, 0x00},
      {"violet green", {1, 2, 0, 0, 0, 0, 0}, 0, 0x09, 0x00},
      {"green violet", {2, 1, 0, 0, 0, 0, 0}, 0, 0x06, 0x00},
      {"white first", {3, 0, 0, 0, 0, 0, 0}, 1, 0x03, 0x00},
      {"white last", {0, 0, 0, 0, 0, 0, 3}, 1, 0x00, 0x60},
      {"blue pixel 3 shifts the first byte", {0, 0, 0, 1, 0, 0, 0}, 1, 0xC0, 0x00},
      {"orange pixel 3 shifts the second byte", {0, 0, 0, 2, 0, 0, 0}, 1, 0x00, 0x81},
      {"unknown entries light nothing", {7, 0, 0, 0, 0, 0, 200}, 1, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The next group's entries follow in memory and must not matter.
    Idx row = c.idx;
    row.insert(row.end(), {1, 2, 3});
    uint8_t out[2] = {0xEE, 0xEE};
    hgrBytes(row.data(), c.shifted, out);
    EXPECT_EQ(out[0], c.b0);
    EXPECT_EQ(out[1], c.b1);
  }
}

TEST(Dither7, DecidesSevenSlotsAndSpillsIntoTheSpares) {
  // Slot 6 (60, 60, 60) goes to black; its error reaches only the spares.
  struct Case {
    DitherType alg;
    uint8_t slot7, slot8;
  } cases[] = {{EDIFF, 10 + 26, 0}, {ATKIN, 10 + 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alg " << c.alg);
    Pixel buf[9] = {K, K, K, K, K, K, {60, 60, 60}, {10, 10, 10}, K};
    uint8_t idx[7];
    dither7(c.alg, buf, hgrPal1, idx);
    for (int z = 0; z < 7; ++z) EXPECT_TRUE(samePixel(buf[z], K)) << "slot " << z;
    for (int z = 0; z < 7; ++z) EXPECT_EQ(idx[z], 0) << "slot " << z;
    EXPECT_EQ(buf[7].r, c.slot7);
    EXPECT_EQ(buf[8].r, c.slot8);
  }
}

TEST(Dither7, RowErrorChangesLaterChoices) {
  // Grey 60 is nearest black; Floyd-Steinberg carries 26, then 37, so the
  // third slot (97) turns green, while Atkinson's eighths keep all black.
  Pixel fs[9], atk[9];
  uint8_t fsIdx[7], atkIdx[7];
  for (int z = 0; z < 9; ++z) fs[z] = atk[z] = Pixel{60, 60, 60};
  dither7(EDIFF, fs, hgrPal1, fsIdx);
  dither7(ATKIN, atk, hgrPal1, atkIdx);
  EXPECT_TRUE(samePixel(fs[0], K));
  EXPECT_TRUE(samePixel(fs[1], K));
  EXPECT_TRUE(samePixel(fs[2], G));
  EXPECT_EQ(fsIdx[2], 2);
  for (int z = 0; z < 7; ++z) EXPECT_TRUE(samePixel(atk[z], K)) << "slot " << z;
  const Pixel blacks[7] = {K, K, K, K, K, K, K}, whites[7] = {W, W, W, W, W, W, W};
  EXPECT_EQ(pixelDist7(blacks, whites), 7 * 195075);
}

// A group committed at (gx, 0) of a 16x4 grey image, with an error of +64
// in one pixel: where the error lands.
TEST(DitherFromBuf, SpreadsOnlyTheLastPixelToTheRight) {
  struct Delta {
    uint32_t x, y;
    int d;
  };
  struct Case {
    const char* name;
    DitherType alg;
    uint32_t gx, gy, i;
    std::vector<Delta> deltas;
  } cases[] = {
      {"fs first pixel goes down only", EDIFF, 7, 0, 0, {{6, 1, 12}, {7, 1, 20}, {8, 1, 4}}},
      {"fs last pixel", EDIFF, 7, 0, 6, {{14, 0, 28}, {12, 1, 12}, {13, 1, 20}, {14, 1, 4}}},
      {"atkinson first pixel", ATKIN, 7, 0, 0, {{7, 2, 8}, {6, 1, 8}, {7, 1, 8}, {8, 1, 8}}},
      {"atkinson last pixel", ATKIN, 7, 0, 6,
       {{14, 0, 8}, {15, 0, 8}, {13, 2, 8}, {12, 1, 8}, {13, 1, 8}, {14, 1, 8}}},
      {"fs column 0", EDIFF, 0, 0, 0, {{0, 1, 20}, {1, 1, 4}}},
      {"atkinson last column", ATKIN, 9, 0, 6, {{15, 2, 8}, {14, 1, 8}, {15, 1, 8}}},
      {"atkinson row before last", ATKIN, 0, 2, 3, {{2, 3, 8}, {3, 3, 8}, {4, 3, 8}}},
      {"fs last row", EDIFF, 0, 3, 6, {{7, 3, 28}}},
  };
  const Pixel grey{100, 100, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr im = filled(16, 4, grey);
    Pixel buf[7] = {grey, grey, grey, grey, grey, grey, grey};
    buf[c.i] = Pixel{36, 36, 36};
    ditherFromBuf(c.alg, buf, im.get(), c.gx, c.gy);
    ImagePtr want = filled(16, 4, grey);
    for (uint32_t k = 0; k < 7; ++k) imagePutPixel(want.get(), c.gx + k, c.gy, buf[k]);
    for (const Delta& d : c.deltas) {
      uint8_t v = uint8_t(100 + d.d);
      imagePutPixel(want.get(), d.x, d.y, Pixel{v, v, v});
    }
    for (uint32_t k = 0; k < 64; ++k) {
      EXPECT_TRUE(samePixel(im->p[k], want->p[k])) << "pixel " << k % 16 << "," << k / 16;
    }
  }
}

// The screen for `pic` dithered by `alg` for `pal`; `pic` is dithered in place.
std::vector<uint8_t> encode(const Dither& alg, ImageRef pic, int pack, uint32_t* len,
                            const HiresPalette& pal = VORLIX_PALETTE) {
  std::vector<uint8_t> buf(65536, 0xA5);
  *len = hgrDither(alg, pic, buf.data(), pack, pal);
  buf.resize(*len);
  return buf;
}

// Bit 7 of every line byte from the picture: set when a blue pixel lights an
// even dot or an orange pixel an odd dot of that byte.
void expectShiftBits(const std::vector<uint8_t>& screen, ImageRef pic, const DisplayColours& d) {
  int wrong = 0;
  for (int y = 0; y < SCREEN_H; ++y) {
    for (int b = 0; b < 40; ++b) {
      bool shifted = false;
      for (int dot = 7 * b; dot < 7 * b + 7; ++dot) {
        Pixel p = pic->p[y * SCREEN_W + dot / 2];
        shifted |= samePixel(p, dot % 2 == 0 ? d.blue : d.orange);
      }
      uint8_t byte = screen[hiresLineOffset(y) + b];
      if (((byte & 0x80) != 0) != shifted && wrong++ == 0) {
        ADD_FAILURE() << "bit 7 wrong first at line " << y << " byte " << b;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Every palette: the screen shown in that palette's colours is the picture
// dithered for them, also where colours collide.
TEST(HgrDither, ScreensDecodeToTheDitheredPicture) {
  initBaseAddrs();
  for (const TestPalette& palette : testPalettes()) {
    const HiresPalette& pal = palette.pal;
    const DisplayColours& shownIn = palette.shown;
    for (int kind = 0; kind < PIC_COUNT; ++kind) {
      for (DitherType alg : {EDIFF, ATKIN}) {
        SCOPED_TRACE(testing::Message()
                     << palette.name << " " << screenPictureName(ScreenPicture(kind)) << " alg "
                     << alg);
        ImagePtr pic(makeScreenPicture(ScreenPicture(kind)));
        ImagePtr again(imageCopy(pic.get()));
        uint32_t rawLen = 0, packedLen = 0;
        std::vector<uint8_t> raw = encode(alg, pic.get(), 0, &rawLen, pal);
        std::vector<uint8_t> packed = encode(alg, again.get(), 1, &packedLen, pal);
        ASSERT_EQ(rawLen, HGR_SCREEN_BYTES);
        ASSERT_GT(packedLen, 0u);
        EXPECT_LE(packedLen, 8320u);
        bool ok = false;
        EXPECT_EQ(unpackBytes(packed, &ok), raw);  // also: the same bytes on a second run
        EXPECT_TRUE(ok);
        EXPECT_EQ(nonzeroHoleBytes(raw.data()), 0);
        std::vector<Pixel> shown = decodeHgrScreen(raw.data(), shownIn);
        int mismatches = 0;
        for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) mismatches += !samePixel(shown[i], pic->p[i]);
        EXPECT_EQ(mismatches, 0);
        if (palette.name != "collisions") expectShiftBits(raw, pic.get(), shownIn);
      }
    }
  }
}

TEST(HgrDither, UniformPicturesGiveUniformGroups) {
  initBaseAddrs();
  struct Case {
    const char* name;
    Pixel colour;
    uint8_t b0, b1;
  } cases[] = {{"white", W, 0x7F, 0x7F}, {"violet", V, 0x55, 0x2A}, {"green", G, 0x2A, 0x55},
               {"blue", B, 0xD5, 0xAA},  {"orange", O, 0xAA, 0xD5}, {"black", K, 0x00, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr pic = filled(SCREEN_W, SCREEN_H, c.colour);
    uint32_t len = 0;
    std::vector<uint8_t> screen = encode(EDIFF, pic.get(), 0, &len);
    for (uint32_t off = 0; off < HGR_SCREEN_BYTES; ++off) {
      uint8_t want = off % 128 >= 120 ? 0 : off % 2 == 0 ? c.b0 : c.b1;
      ASSERT_EQ(screen[off], want) << "offset " << off;
    }
  }
}

TEST(HgrDither, ExactBlackAndWhiteStayUnshifted) {
  // Both trials agree on such groups; the tie picks the blue and orange
  // palette, yet no byte may get bit 7.
  initBaseAddrs();
  ImagePtr pic(imageNew(SCREEN_W, SCREEN_H));
  for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) pic->p[i] = (i * 7919 % 13) < 6 ? W : K;
  ImagePtr before(imageCopy(pic.get()));
  for (DitherType alg : {EDIFF, ATKIN}) {
    uint32_t len = 0;
    std::vector<uint8_t> screen = encode(alg, pic.get(), 0, &len);
    int shifted = 0, changed = 0, misshown = 0;
    for (uint32_t off = 0; off < HGR_SCREEN_BYTES; ++off) shifted += (screen[off] & 0x80) != 0;
    std::vector<Pixel> shown = decodeHgrScreen(screen.data());
    for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) {
      changed += !samePixel(pic->p[i], before->p[i]);
      misshown += !samePixel(shown[i], pic->p[i]);
    }
    EXPECT_EQ(shifted, 0) << "alg " << alg;
    EXPECT_EQ(changed, 0) << "alg " << alg;
    EXPECT_EQ(misshown, 0) << "alg " << alg;
  }
}

TEST(HgrDither, EqualScoresChooseBlueAndOrange) {
  // One pixel at the end of a black group: (118, 168, 31) lies exactly as far
  // from green as from orange, one step less red is nearer green.
  initBaseAddrs();
  struct Case {
    const char* name;
    Pixel p;
    Pixel want;
    uint8_t b1;
  } cases[] = {{"tie", {118, 168, 31}, O, 0xC0}, {"nearer green", {117, 168, 31}, G, 0x40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr pic = filled(SCREEN_W, SCREEN_H, K);
    pic->p[6] = c.p;
    uint32_t len = 0;
    std::vector<uint8_t> screen = encode(EDIFF, pic.get(), 0, &len);
    EXPECT_TRUE(samePixel(pic->p[6], c.want));
    EXPECT_EQ(screen[0], 0x00);
    EXPECT_EQ(screen[1], c.b1);
  }
}

TEST(HgrDither, SameInputSameBytes) {
  initBaseAddrs();
  for (DitherType alg : {EDIFF, ATKIN}) {
    ImagePtr a(makeScreenPicture(PIC_NOISE)), b(makeScreenPicture(PIC_NOISE));
    uint32_t la = 0, lb = 0;
    EXPECT_EQ(encode(alg, a.get(), 1, &la), encode(alg, b.get(), 1, &lb)) << "alg " << alg;
  }
}

TEST(HgrDither, KernelsGiveDifferentScreens) {
  initBaseAddrs();
  ImagePtr a(makeScreenPicture(PIC_GRADIENT)), b(makeScreenPicture(PIC_GRADIENT));
  uint32_t la = 0, lb = 0;
  EXPECT_NE(encode(EDIFF, a.get(), 0, &la), encode(ATKIN, b.get(), 0, &lb));
}


// Every dither -dither names, with -serpentine and part of the error: the
// screen decodes to the dithered picture, in RGB and CIELAB palettes.
TEST(HgrDither, EveryDitherDecodesToTheDitheredPicture) {
  initBaseAddrs();
  std::vector<TestPalette> palettes = testPalettes();
  for (const Dither& alg : testDithers())
    for (size_t p = 0; p < 3; p += 2) {  // vorlix (RGB) and ntsc (CIELAB)
      SCOPED_TRACE(ditherLabel(alg) + " " + palettes[p].name);
      ImagePtr pic(makeScreenPicture(PIC_NOISE));
      uint32_t len = 0;
      std::vector<uint8_t> raw = encode(alg, pic.get(), 0, &len, palettes[p].pal);
      ASSERT_EQ(len, HGR_SCREEN_BYTES);
      std::vector<Pixel> shown = decodeHgrScreen(raw.data(), palettes[p].shown);
      int mismatches = 0;
      for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) mismatches += !samePixel(shown[i], pic->p[i]);
      EXPECT_EQ(mismatches, 0);
      ImagePtr fs(makeScreenPicture(PIC_NOISE));
      if (!ditherIsClassic(alg)) {
        EXPECT_NE(encode(EDIFF, fs.get(), 0, &len, palettes[p].pal), raw) << "a screen of its own";
      }
    }
}

// A serpentine line runs its groups right to left: the error of a group
// reaches the group on its left, so a flat grey line ends differently.
TEST(HgrDither, SerpentineOddLinesRunRightToLeft) {
  initBaseAddrs();
  Dither serpentine;
  serpentine.serpentine = true;
  ImagePtr a = filled(140, 192, {90, 90, 90}), b = filled(140, 192, {90, 90, 90});
  uint32_t len = 0;
  std::vector<uint8_t> plain = encode(EDIFF, a.get(), 0, &len);
  std::vector<uint8_t> turned = encode(serpentine, b.get(), 0, &len);
  // Line 0 runs left to right either way; line 1 does not.
  for (int x = 0; x < 140; ++x) EXPECT_TRUE(samePixel(a->p[x], b->p[x])) << x;
  int differ = 0;
  for (int x = 0; x < 140; ++x) differ += !samePixel(a->p[140 + x], b->p[140 + x]);
  EXPECT_GT(differ, 0);
}

}  // namespace
