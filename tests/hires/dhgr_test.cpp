// hires/dhgr: DHGR group bytes, the grey code rule and whole screens
// decoded back to the dithered picture.
#include "hires/dhgr.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "support/dither_cases.h"
#include "support/screen_decode.h"
#include "support/unpack.h"

namespace {

using Codes = std::array<uint8_t, 7>;
constexpr int GREY = 5;  // codes 5 and 10 are the same colour

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

const Pixel* dhgrPal = VORLIX_PALETTE.dhgr;

// The group's bytes for a palette whose greys are alike (or not).
std::array<uint8_t, 4> groupBytes(const Codes& codes, int greysAlike = 1) {
  std::array<uint8_t, 4> out{};
  dhgrBytes(codes.data(), greysAlike, out.data());
  return out;
}

TEST(DhgrBytes, GroupLayout) {
  struct Case {
    const char* name;
    Codes codes;
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {"white", {15, 15, 15, 15, 15, 15, 15}, {0x7F, 0x7F, 0x7F, 0x7F}},
      {"black", {0, 0, 0, 0, 0, 0, 0}, {0x00, 0x00, 0x00, 0x00}},
      {"code 1 first", {1, 0, 0, 0, 0, 0, 0}, {0x01, 0x00, 0x00, 0x00}},
      {"code 8 second starts the main byte", {0, 8, 0, 0, 0, 0, 0}, {0x00, 0x01, 0x00, 0x00}},
      {"code 15 last", {0, 0, 0, 0, 0, 0, 15}, {0x00, 0x00, 0x00, 0x78}},
      {"all grey", {GREY, GREY, GREY, GREY, GREY, GREY, GREY}, {0x55, 0x2A, 0x55, 0x2A}},
      {"white then grey", {15, GREY, GREY, GREY, GREY, GREY, GREY}, {0x5F, 0x34, 0x69, 0x52}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(groupBytes(c.codes), c.bytes);
  }
}

// Grey takes code 10 only when the pixel two places left has a code of 8 or
// more, greys that took 10 included.
TEST(DhgrBytes, GreyRule) {
  const int g = GREY;
  struct Case {
    const char* name;
    Codes in;
    Codes want;
  } cases[] = {
      {"8, 0, grey", {8, 0, g, 0, 0, 0, 0}, {8, 0, 10, 0, 0, 0, 0}},
      {"0, 8, grey", {0, 8, g, 0, 0, 0, 0}, {0, 8, 5, 0, 0, 0, 0}},
      {"first two pixels always 5", {g, g, 0, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 0, 0}},
      {"chain through greys", {15, g, g, g, g, g, g}, {15, 5, 10, 5, 10, 5, 10}},
      {"code 7 has bit 3 clear", {7, 0, g, 0, 0, 0, 0}, {7, 0, 5, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 4> bytes = groupBytes(c.in);
    EXPECT_EQ(dhgrGroupCodes(bytes.data()), c.want);
  }
}

// Where the two greys show differently, matching chose one: it stays.
TEST(DhgrBytes, DistinctGreysKeepTheirCodes) {
  const Codes in = {8, 0, 5, 10, 5, 8, 10};
  EXPECT_EQ(dhgrGroupCodes(groupBytes(in, 0).data()), in);
}

// The screen for `pic` dithered by `alg` for `pal`; `pic` is dithered in place.
std::vector<uint8_t> encode(const Dither& alg, ImageRef pic, int pack, uint32_t* len,
                            const HiresPalette& pal = VORLIX_PALETTE) {
  std::vector<uint8_t> buf(65536, 0xA5);
  *len = dhgrDither(alg, pic, buf.data(), pack, pal);
  buf.resize(*len);
  return buf;
}

// Every palette: the screen shown in that palette's colours is the picture
// dithered for them.
TEST(DhgrDither, ScreensDecodeToTheDitheredPicture) {
  initBaseAddrs();
  for (const TestPalette& palette : testPalettes()) {
    for (int kind = 0; kind < PIC_COUNT; ++kind) {
      for (DitherType alg : {EDIFF, ATKIN}) {
        SCOPED_TRACE(testing::Message()
                     << palette.name << " " << screenPictureName(ScreenPicture(kind)) << " alg "
                     << alg);
        ImagePtr pic(makeScreenPicture(ScreenPicture(kind)));
        ImagePtr again(imageCopy(pic.get()));
        uint32_t rawLen = 0, packedLen = 0;
        std::vector<uint8_t> raw = encode(alg, pic.get(), 0, &rawLen, palette.pal);
        std::vector<uint8_t> packed = encode(alg, again.get(), 1, &packedLen, palette.pal);
        ASSERT_EQ(rawLen, DHGR_SCREEN_BYTES);
        ASSERT_GT(packedLen, 0u);
        EXPECT_LE(packedLen, 16640u);
        bool ok = false;
        EXPECT_EQ(unpackBytes(packed, &ok), raw);  // also: the same bytes on a second run
        EXPECT_TRUE(ok);
        EXPECT_EQ(nonzeroHoleBytes(raw.data()), 0);
        EXPECT_EQ(nonzeroHoleBytes(raw.data() + 8192), 0);
        int shifted = 0, misshown = 0;
        for (uint8_t b : raw) shifted += (b & 0x80) != 0;
        std::vector<Pixel> shown = decodeDhgrScreen(raw.data(), palette.shown);
        for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) misshown += !samePixel(shown[i], pic->p[i]);
        EXPECT_EQ(shifted, 0);
        EXPECT_EQ(misshown, 0);
      }
    }
  }
}

// Codes of whole lines follow the grey rule within each group: a grey is 10
// exactly when the pixel two to its left in the same group has bit 3 set.
TEST(DhgrDither, GreyCodesFollowTheGroupRule) {
  initBaseAddrs();
  int tens = 0, atGroupStart = 0;  // cases seen, so the pictures do exercise the rule
  for (int kind = 0; kind < PIC_COUNT; ++kind) {
    SCOPED_TRACE(screenPictureName(ScreenPicture(kind)));
    ImagePtr pic(makeScreenPicture(ScreenPicture(kind)));
    uint32_t len = 0;
    std::vector<uint8_t> codes = decodeDhgrCodes(encode(EDIFF, pic.get(), 0, &len).data());
    int wrong = 0;
    for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) {
      if (codes[i] != 5 && codes[i] != 10) continue;
      int k = i % SCREEN_W % 7;
      bool leftHasBit3 = i % SCREEN_W >= 2 && (codes[i - 2] & 8);
      bool ten = k >= 2 && leftHasBit3;
      wrong += codes[i] != (ten ? 10 : 5);
      tens += ten;
      atGroupStart += k < 2 && leftHasBit3;
    }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_GT(tens, 0);
  EXPECT_GT(atGroupStart, 0);
}

TEST(DhgrDither, BanksInterleaveAuxThenMain) {
  // Exact palette colours carry no error; one white group on line 1.
  initBaseAddrs();
  ImagePtr pic(imageNew(SCREEN_W, SCREEN_H));
  for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) pic->p[i] = dhgrPal[0];
  for (int k = 0; k < 7; ++k) pic->p[SCREEN_W + k] = dhgrPal[15];
  for (int k = 0; k < 7; ++k) pic->p[k] = dhgrPal[k == 1 ? 8 : 0];  // line 0: code 8 second
  uint32_t len = 0;
  std::vector<uint8_t> raw = encode(ATKIN, pic.get(), 0, &len);
  std::vector<uint8_t> want(DHGR_SCREEN_BYTES, 0);
  want[8192] = 0x01;
  for (uint32_t off : {1024u, 1025u, 9216u, 9217u}) want[off] = 0x7F;
  EXPECT_EQ(raw, want);
}

TEST(DhgrDither, SameInputSameBytes) {
  initBaseAddrs();
  for (DitherType alg : {EDIFF, ATKIN}) {
    ImagePtr a(makeScreenPicture(PIC_NOISE)), b(makeScreenPicture(PIC_NOISE));
    uint32_t la = 0, lb = 0;
    EXPECT_EQ(encode(alg, a.get(), 1, &la), encode(alg, b.get(), 1, &lb)) << "alg " << alg;
  }
}


// Every dither -dither names, with -serpentine and part of the error: the
// screen decodes to the dithered picture, in RGB and CIELAB palettes.
TEST(DhgrDither, EveryDitherDecodesToTheDitheredPicture) {
  initBaseAddrs();
  std::vector<TestPalette> palettes = testPalettes();
  for (const Dither& alg : testDithers())
    for (size_t p = 0; p < 3; p += 2) {  // vorlix (RGB) and ntsc (CIELAB)
      SCOPED_TRACE(ditherLabel(alg) + " " + palettes[p].name);
      ImagePtr pic(makeScreenPicture(PIC_NOISE));
      uint32_t len = 0;
      std::vector<uint8_t> raw = encode(alg, pic.get(), 0, &len, palettes[p].pal);
      ASSERT_EQ(len, DHGR_SCREEN_BYTES);
      std::vector<Pixel> shown = decodeDhgrScreen(raw.data(), palettes[p].shown);
      int misshown = 0;
      for (int i = 0; i < SCREEN_W * SCREEN_H; ++i) misshown += !samePixel(shown[i], pic->p[i]);
      EXPECT_EQ(misshown, 0);
      ImagePtr fs(makeScreenPicture(PIC_NOISE));
      if (!ditherIsClassic(alg)) {
        EXPECT_NE(encode(EDIFF, fs.get(), 0, &len, palettes[p].pal), raw) << "a screen of its own";
      }
    }
}

}  // namespace
