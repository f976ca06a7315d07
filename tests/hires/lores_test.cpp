// hires/lores: the text-page layout, the auxiliary page's rotation, and
// lo-res and double lo-res screens of hand-made pictures decoded back.
#include "hires/lores.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "hires/palette.h"
#include "support/apf_walk.h"
#include "view/view.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Lores, TextLineOffsets) {
  const struct {
    uint32_t line, at;
  } cases[] = {{0, 0},    {1, 128}, {7, 896},  {8, 40},  {9, 168},
               {15, 936}, {16, 80}, {17, 208}, {23, 976}};
  for (const auto& c : cases) EXPECT_EQ(loresLineOffset(c.line), c.at) << "text line " << c.line;
}

// The auxiliary page holds each colour rotated left by one bit: the table
// of all 16, written out, and its inverse.
TEST(Lores, AuxiliaryNibbleOfEveryColour) {
  const int aux[16] = {0x0, 0x2, 0x4, 0x6, 0x8, 0xA, 0xC, 0xE,
                       0x1, 0x3, 0x5, 0x7, 0x9, 0xB, 0xD, 0xF};
  for (int n = 0; n < 16; ++n) {
    SCOPED_TRACE("colour " + std::to_string(n));
    EXPECT_EQ(dloresAuxNibble(n), aux[n]);
    EXPECT_EQ(dloresAuxColour(aux[n]), n);
  }
}

HiresPalette iigs() {
  HiresPalette pal;
  EXPECT_TRUE(hiresPaletteBuiltIn("iigs", &pal));  // 16 different colours
  return pal;
}

// The colour the hand-made picture has at block (x, y).
int blockColour(uint32_t x, uint32_t y) { return int((x + 3 * y + y / 16) % 16); }

// A picture of w x 48 blocks, each exactly one lo-res colour of `pal`.
ImagePtr blockPicture(uint32_t w, const HiresPalette& pal) {
  Pixel colours[16];
  loresColours(pal, colours);
  ImagePtr im(imageNew(w, LORES_ROWS));
  for (uint32_t y = 0; y < LORES_ROWS; ++y)
    for (uint32_t x = 0; x < w; ++x) im->p[y * w + x] = colours[blockColour(x, y)];
  return im;
}

int nibbleAt(const uint8_t* page, uint32_t x, uint32_t y) {
  uint8_t b = page[loresLineOffset(y / 2) + x];
  return y % 2 ? b >> 4 : b & 15;
}

void expectHolesZero(const uint8_t* page) {
  for (uint32_t at = 0; at < LORES_SCREEN_BYTES; ++at) {
    if (at % 128 >= 120) {
      ASSERT_EQ(page[at], 0) << "hole byte " << at;
    }
  }
}

// Blocks already in the palette's colours are written as they are, each
// in its nibble of the text page, whatever the dither.
TEST(Lores, KnownBlocksLandInTheirNibbles) {
  const HiresPalette pal = iigs();
  for (DitherKernel k : {KERNEL_FS, KERNEL_ATKINSON, KERNEL_BAYER8}) {
    SCOPED_TRACE(ditherKernelName(k));
    Dither alg;
    alg.kernel = k;
    ImagePtr gr = blockPicture(LORES_W, pal);
    Bytes screen(LORES_SCREEN_BYTES, 0xEE);
    loresDither(alg, gr.get(), screen.data(), pal);
    for (uint32_t y = 0; y < LORES_ROWS; ++y)
      for (uint32_t x = 0; x < LORES_W; ++x)
        ASSERT_EQ(nibbleAt(screen.data(), x, y), blockColour(x, y)) << x << "," << y;
    expectHolesZero(screen.data());

    ImagePtr dgr = blockPicture(DLORES_W, pal);
    Bytes dscreen(DLORES_SCREEN_BYTES, 0xEE);
    dloresDither(alg, dgr.get(), dscreen.data(), pal);
    const uint8_t* aux = dscreen.data();
    const uint8_t* main = aux + LORES_SCREEN_BYTES;
    for (uint32_t y = 0; y < LORES_ROWS; ++y)
      for (uint32_t k2 = 0; k2 < LORES_W; ++k2) {
        ASSERT_EQ(nibbleAt(aux, k2, y), dloresAuxNibble(blockColour(2 * k2, y))) << k2 << "," << y;
        ASSERT_EQ(nibbleAt(main, k2, y), blockColour(2 * k2 + 1, y)) << k2 << "," << y;
      }
    expectHolesZero(aux);
    expectHolesZero(main);
  }
}

// What was written, rendered by the viewer, shows the picture: every block
// over its 14 (double lo-res: 7) points and 4 lines.
TEST(Lores, WrittenScreensRenderToThePicture) {
  const HiresPalette pal = iigs();
  DisplaySettings ds;
  ds.pal = pal;
  for (bool dlores : {false, true}) {
    SCOPED_TRACE(dlores ? "double lo-res" : "lo-res");
    uint32_t w = dlores ? DLORES_W : LORES_W, points = 560 / w;
    ImagePtr picture = blockPicture(w, pal);
    ImagePtr im(imageCopy(picture.get()));
    ViewScreen s;
    s.kind = ViewScreen::LORES;
    s.dlores = dlores;
    s.lores.assign(dlores ? DLORES_SCREEN_BYTES : LORES_SCREEN_BYTES, 0);
    if (dlores)
      dloresDither(Dither(), im.get(), s.lores.data(), pal);
    else
      loresDither(Dither(), im.get(), s.lores.data(), pal);
    ImagePtr shown(viewRender(s, ds));
    ASSERT_EQ(shown->w, 560u);
    ASSERT_EQ(shown->h, 192u);
    for (uint32_t y = 0; y < 192; ++y)
      for (uint32_t x = 0; x < 560; ++x)
        ASSERT_EQ(shown->p[y * 560 + x], picture->p[(y / 4) * w + x / points]) << x << "," << y;
  }
}

// A picture smaller than the screen fills its own blocks and leaves the
// rest black.
TEST(Lores, SmallerPictureLeavesTheRestBlack) {
  ImagePtr im(imageNew(10, 5));
  for (uint32_t i = 0; i < 50; ++i) im->p[i] = Pixel{255, 255, 255};
  Bytes screen(LORES_SCREEN_BYTES, 0xEE);
  loresDither(Dither(), im.get(), screen.data(), VORLIX_PALETTE);
  for (uint32_t y = 0; y < LORES_ROWS; ++y)
    for (uint32_t x = 0; x < LORES_W; ++x)
      ASSERT_EQ(nibbleAt(screen.data(), x, y), x < 10 && y < 5 ? 15 : 0) << x << "," << y;
  expectHolesZero(screen.data());
}

}  // namespace
