// Aspect-correcting scaler: the diagnostic lines, placement, edge darkening,
// small and extreme sources.
#include "image/scale.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/reference_scale.h"

namespace {

constexpr float HIRES_ASPECT = 1.904762f;
constexpr float SHR_ASPECT = 0.8333333f;

ImageRef filled(uint32_t w, uint32_t h, Pixel p) {
  ImageRef im = imageNew(w, h);
  for (uint64_t i = 0; i < uint64_t(w) * h; ++i) im->p[i] = p;
  return im;
}

struct ScaleCase {
  const char* name;
  uint32_t srcw, srch, dstw, dsth;
  float asprat;
  const char* lines;
};

const ScaleCase kPrinted[] = {
    {"280x192 hi-res", 280, 192, 140, 192, HIRES_ASPECT,
     "xfact:2 yfact:1\nsrcw:280 srch:192 sw:139 sh:182\ndstw:140 dsth:192 sx:0 sy:5\n"},
    {"640x480 hi-res", 640, 480, 140, 192, HIRES_ASPECT,
     "xfact:4.76191 yfact:2.5\nsrcw:640 srch:480 sw:134 sh:192\ndstw:140 dsth:192 sx:3 sy:0\n"},
    {"321x200 super hi-res", 321, 200, 320, 200, SHR_ASPECT,
     "xfact:1.00312 yfact:1\nsrcw:321 srch:200 sw:320 sh:166\ndstw:320 dsth:200 sx:0 sy:17\n"},
};

TEST(Scale, PrintsItsThreeLines) {
  for (const ScaleCase& c : kPrinted) {
    SCOPED_TRACE(c.name);
    ImageRef src = filled(c.srcw, c.srch, Pixel{255, 255, 255});
    ImageRef dst = imageNew(c.dstw, c.dsth);
    captureStdout();
    imageScale(src, dst, c.asprat);
    EXPECT_EQ(capturedStdout(), c.lines);
    imageFree(src);
    imageFree(dst);
  }
}

// The rows and columns a white source reaches, and how the partly covered
// last row or column comes out.
TEST(Scale, PlacesAndDarkensEdges) {
  ImageRef dst = imageNew(140, 192);
  ImageRef src = filled(280, 192, Pixel{255, 255, 255});
  captureStdout();
  imageScale(src, dst, HIRES_ASPECT);
  capturedStdout();
  for (uint32_t y = 0; y < 192; ++y) {
    uint8_t want = (y < 5 || y > 187) ? 0 : y == 187 ? 218 : 255;
    for (uint32_t x = 0; x < 140; ++x) {
      Pixel p = imageGetPixel(dst, x, y);
      ASSERT_EQ(p.r, want) << x << "," << y;
      ASSERT_EQ(p.g, want);
      ASSERT_EQ(p.b, want);
    }
  }
  imageFree(src);

  src = filled(640, 480, Pixel{255, 255, 255});
  captureStdout();
  imageScale(src, dst, HIRES_ASPECT);
  capturedStdout();
  for (uint32_t x = 0; x < 140; ++x) {
    uint8_t want = (x < 3 || x > 137) ? 0 : x == 137 ? 102 : 255;
    for (uint32_t y = 0; y < 192; ++y) ASSERT_EQ(imageGetPixel(dst, x, y).g, want) << x;
  }
  imageFree(src);
  imageFree(dst);
}

TEST(Scale, UniformGreyStaysGreyWhenStepsAreBelowOne) {
  ImageRef src = filled(141, 100, Pixel{100, 100, 100});
  ImageRef dst = imageNew(140, 192);
  captureStdout();
  imageScale(src, dst, HIRES_ASPECT);
  capturedStdout();
  int grey = 0;
  for (uint32_t i = 0; i < 140 * 192; ++i) {
    Pixel p = dst->p[i];
    EXPECT_TRUE(p.r == p.g && p.g == p.b);
    EXPECT_LE(p.r, 100);
    grey += p.r == 100;
  }
  EXPECT_GT(grey, 140 * 100);
  imageFree(src);
  imageFree(dst);
}

// Pictures no larger than the raster are scaled up like any other, instead of
// being left black.
TEST(Scale, SmallPicturesAreScaledUp) {
  struct Small { uint32_t w, h, dstw, dsth; float asprat; };
  for (Small c : {Small{100, 100, 140, 192, HIRES_ASPECT}, Small{320, 200, 320, 200, SHR_ASPECT},
                  Small{1, 1, 320, 200, SHR_ASPECT}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ImageRef src = filled(c.w, c.h, Pixel{40, 80, 120});
    ImageRef dst = imageNew(c.dstw, c.dsth);
    captureStdout();
    imageScale(src, dst, c.asprat);
    EXPECT_NE(capturedStdout().find("srcw:"), std::string::npos);
    Pixel mid = imageGetPixel(dst, c.dstw / 2, c.dsth / 2);
    EXPECT_EQ(mid.r, 40);
    EXPECT_EQ(mid.g, 80);
    EXPECT_EQ(mid.b, 120);
    imageFree(src);
    imageFree(dst);
  }
}

TEST(Scale, EmptySourceGivesBlackAndPrintsNothing) {
  ImageRef dst = imageNew(140, 192);
  for (auto wh : {std::pair<uint32_t, uint32_t>{0, 10}, {10, 0}, {0, 0}}) {
    ImageRef src = imageNew(wh.first, wh.second);
    dst->p[0] = Pixel{9, 9, 9};
    captureStdout();
    imageScale(src, dst, HIRES_ASPECT);
    EXPECT_EQ(capturedStdout(), "");
    EXPECT_EQ(dst->p[0].r, 0);
    imageFree(src);
  }
  imageFree(dst);
}

// A very wide one-row picture: the walk stays within the source, so this
// takes time in proportion to its pixels, and every column gets the grey.
TEST(Scale, VeryWidePictureIsWalkedInsideTheSourceOnly) {
  ImageRef src = filled(1000000, 1, Pixel{200, 200, 200});
  ImageRef dst = imageNew(140, 192);
  captureStdout();
  imageScale(src, dst, HIRES_ASPECT);
  std::string out = capturedStdout();
  EXPECT_NE(out.find("sw:139 sh:0"), std::string::npos) << out;
  // The single source row covers a sliver of one destination row: too thin
  // to show, and the same in every column that it covers whole.
  Pixel first = imageGetPixel(dst, 0, 96);
  for (uint32_t x = 1; x < 139; ++x) EXPECT_EQ(imageGetPixel(dst, x, 96).r, first.r) << x;
  imageFree(src);
  imageFree(dst);
}

ImageRef noiseImage(uint32_t w, uint32_t h, uint32_t seed) {
  ImageRef im = imageNew(w, h);
  std::mt19937 rng(seed);  // fixed seed, so a failure reproduces
  for (uint64_t i = 0; i < uint64_t(w) * h; ++i)
    im->p[i] = Pixel{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  return im;
}

// Fed row by row, the scaler gives the bytes of the walk over the whole
// picture: shrinking, growing, shared footprint rows, several destination
// rows inside one source row, and sizes reaching beyond the destination.
TEST(Scale, RowByRowEqualsTheWholePictureWalk) {
  struct Size { uint32_t w, h; };
  const Size sizes[] = {{280, 192}, {640, 480}, {141, 100}, {100, 100}, {1, 1},   {3, 1000},
                        {1000, 3},  {321, 200}, {333, 777}, {997, 13},  {50, 51}, {20000, 1},
                        {1, 20000}, {319, 201}, {4000, 3000}};
  struct Raster { uint32_t w, h; float asprat; };
  const Raster rasters[] = {{140, 192, HIRES_ASPECT}, {320, 200, SHR_ASPECT}};
  uint32_t seed = 1;
  for (const Size& sz : sizes) {
    ImageRef src = noiseImage(sz.w, sz.h, seed++);
    for (const Raster& r : rasters) {
      SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h) + " into " +
                   std::to_string(r.w));
      ImageRef want = imageNew(r.w, r.h);
      ImageRef got = imageNew(r.w, r.h);
      referenceScale(src, want, r.asprat);
      captureStdout();
      imageScale(src, got, r.asprat);
      capturedStdout();
      EXPECT_EQ(std::vector<uint8_t>(&want->p[0].r, &want->p[0].r + r.w * r.h * 3),
                std::vector<uint8_t>(&got->p[0].r, &got->p[0].r + r.w * r.h * 3));
      imageFree(want);
      imageFree(got);
    }
    imageFree(src);
  }
}

// The stream's memory is one record per destination column, not per source
// column: a picture 2^24 pixels wide needs 140 records for the hi-res raster.
TEST(Scale, ColumnRecordsFollowTheDestination) {
  ImageRef dst = imageNew(140, 192);
  ScaleStream s;
  ASSERT_TRUE(scaleStart(&s, IMAGE_MAX_SIDE, 1, dst, HIRES_ASPECT));
  EXPECT_LE(s.ncols, 140u);
  uint64_t cells = 0;
  for (size_t c = 0; c < s.ncols; ++c) cells += s.cols[c].cells;
  EXPECT_LE(cells, uint64_t(IMAGE_MAX_SIDE) + s.ncols);  // a shared edge column counts twice
  imageFree(dst);
}

}  // namespace
