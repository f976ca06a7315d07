// hires/dither: nearest-colour search, error shares and the two kernels.
#include "hires/dither.h"

#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"

namespace {

ImagePtr filled(uint32_t w, uint32_t h, Pixel p) {
  ImagePtr im(imageNew(w, h));
  for (uint32_t i = 0; i < w * h; ++i) im->p[i] = p;
  return im;
}

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(PaletteNearest, PicksNearestLowestIndexOnTies) {
  const Pixel grey{126, 126, 126};
  const Pixel pal[] = {{0, 0, 0}, {100, 0, 0}, grey, {200, 0, 0}, grey};
  struct Case {
    const char* name;
    Pixel p;
    int n;
    int want;
  } cases[] = {
      {"exact entry", {200, 0, 0}, 5, 3},
      {"halfway between two entries", {50, 0, 0}, 5, 0},
      {"same colour twice", grey, 5, 2},
      {"single entry is always taken", {255, 255, 255}, 1, 0},
      {"nearest by the sum of squares", {120, 120, 130}, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paletteNearest(c.p, pal, c.n), c.want);
  }
}

// The diffused pixel sits at (1, 0) of a 4x4 mid-grey image; each entry lists
// the share its kernel neighbours receive, in kernel order.
TEST(DiffuseError, SharesTruncateTowardZero) {
  using Pos = std::pair<uint32_t, uint32_t>;
  const std::vector<Pos> fsTaps = {{2, 0}, {0, 1}, {1, 1}, {2, 1}};
  const std::vector<Pos> atkTaps = {{2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}};
  struct Case {
    DitherType alg;
    int32_t err;
    std::vector<int> shares;
  } cases[] = {
      {EDIFF, 100, {43, 18, 31, 6}}, {ATKIN, 100, {12, 12, 12, 12, 12, 12}},
      {EDIFF, -5, {-2, 0, -1, 0}},   {ATKIN, -5, {0, 0, 0, 0, 0, 0}},
      {ATKIN, -7, {0, 0, 0, 0, 0, 0}}, {ATKIN, -8, {-1, -1, -1, -1, -1, -1}},
      {EDIFF, -15, {-6, -2, -4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alg " << c.alg << " error " << c.err);
    ImagePtr im = filled(4, 4, {128, 128, 128});
    diffuseError(c.alg, im.get(), 1, 0, c.err, 0, -c.err);
    const std::vector<Pos>& taps = c.alg == ATKIN ? atkTaps : fsTaps;
    for (size_t i = 0; i < taps.size(); ++i) {
      Pixel got = imageGetPixel(im.get(), taps[i].first, taps[i].second);
      EXPECT_EQ(got.r, 128 + c.shares[i]) << "tap " << i;
      EXPECT_EQ(got.g, 128) << "tap " << i;
      EXPECT_EQ(got.b, 128 - c.shares[i]) << "tap " << i;
    }
  }
}

TEST(DiffuseError, ClampsEachChannelSeparately) {
  ImagePtr im = filled(4, 4, {250, 3, 77});
  diffuseError(ATKIN, im.get(), 0, 0, 160, -80, 0);  // shares +20, -10, 0
  Pixel got = imageGetPixel(im.get(), 1, 0);
  EXPECT_EQ(got.r, 255);
  EXPECT_EQ(got.g, 0);
  EXPECT_EQ(got.b, 77);
}

// Which pixels a kernel touches near the edges of a 4x4 image: shares that
// would land outside vanish and never wrap into another row.
TEST(DiffuseError, SkipsNeighboursOutsideTheImage) {
  using Pos = std::pair<uint32_t, uint32_t>;
  struct Case {
    const char* name;
    DitherType alg;
    uint32_t x, y;
    std::set<Pos> touched;
  } cases[] = {
      {"fs column 0", EDIFF, 0, 0, {{1, 0}, {0, 1}, {1, 1}}},
      {"fs last column", EDIFF, 3, 0, {{2, 1}, {3, 1}}},
      {"fs last row", EDIFF, 1, 3, {{2, 3}}},
      {"fs last pixel", EDIFF, 3, 3, {}},
      {"atkinson column 0", ATKIN, 0, 0, {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}},
      {"atkinson column before last", ATKIN, 2, 0, {{3, 0}, {1, 1}, {2, 1}, {3, 1}, {2, 2}}},
      {"atkinson last column", ATKIN, 3, 0, {{2, 1}, {3, 1}, {3, 2}}},
      {"atkinson row before last", ATKIN, 1, 2, {{2, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}}},
      {"atkinson last row", ATKIN, 0, 3, {{1, 3}, {2, 3}}},
      {"other selector values are floyd-steinberg", DitherType(2), 1, 1,
       {{2, 1}, {0, 2}, {1, 2}, {2, 2}}},
      {"negative selector is floyd-steinberg", DitherType(-1), 1, 1,
       {{2, 1}, {0, 2}, {1, 2}, {2, 2}}},
  };
  const Pixel base{100, 100, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr im = filled(4, 4, base);
    diffuseError(c.alg, im.get(), c.x, c.y, 64, 64, 64);
    std::set<Pos> touched;
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 4; ++x) {
        if (!samePixel(imageGetPixel(im.get(), x, y), base)) touched.insert({x, y});
      }
    }
    EXPECT_EQ(touched, c.touched);
  }
}

TEST(DitherImage, CarriesErrorAlongTheRowByKernel) {
  // 100 goes to black with error 100; Floyd-Steinberg passes 43 on (143 is
  // nearer white), Atkinson only 12 (112 stays black).
  const Pixel pal[] = {{0, 0, 0}, {255, 255, 255}};
  struct Case {
    DitherType alg;
    uint8_t second;
  } cases[] = {{EDIFF, 255}, {ATKIN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alg " << c.alg);
    ImagePtr im = filled(2, 1, {100, 100, 100});
    ditherImage(c.alg, im.get(), pal, 2);
    EXPECT_EQ(im->p[0].r, 0);
    EXPECT_EQ(im->p[1].r, c.second);
  }
}

TEST(DitherImage, LeavesOnlyPaletteColours) {
  const Pixel pal[] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (DitherType alg : {EDIFF, ATKIN}) {
    SCOPED_TRACE(testing::Message() << "alg " << alg);
    ImagePtr im(imageNew(37, 23));
    for (uint32_t y = 0; y < 23; ++y) {
      for (uint32_t x = 0; x < 37; ++x) {
        im->p[y * 37 + x] = Pixel{uint8_t(x * 7), uint8_t(y * 11), uint8_t((x * y) & 255)};
      }
    }
    ditherImage(alg, im.get(), pal, 5);
    for (uint32_t i = 0; i < 37 * 23; ++i) {
      EXPECT_TRUE(samePixel(pal[paletteNearest(im->p[i], pal, 5)], im->p[i])) << "pixel " << i;
    }
  }
}

TEST(DitherImage, PaletteColoursStayUnchanged) {
  const Pixel pal[] = {{1, 4, 8}, {248, 250, 244}, {126, 126, 126}};
  ImagePtr im(imageNew(9, 5));
  for (uint32_t i = 0; i < 45; ++i) im->p[i] = pal[(i * 7) % 3];
  for (DitherType alg : {EDIFF, ATKIN}) {
    ImagePtr copy(imageCopy(im.get()));
    ditherImage(alg, copy.get(), pal, 3);
    for (uint32_t i = 0; i < 45; ++i) EXPECT_TRUE(samePixel(copy->p[i], im->p[i])) << i;
  }
}

}  // namespace
