// image/frame: crop geometry, fit modes and tone on the way into the raster.
#include "image/frame.h"

#include <string>

#include <gtest/gtest.h>

#include "files/file_ptr.h"

namespace {

constexpr float HIRES_ASPECT = 1.904762f;
constexpr float SHR_ASPECT = 0.8333333f;

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

ImagePtr filled(uint32_t w, uint32_t h, Pixel p) {
  ImagePtr im(imageNew(w, h));
  for (uint32_t i = 0; i < w * h; ++i) im->p[i] = p;
  return im;
}

// A picture whose four quadrants are red, green, blue and white.
const Pixel QUADRANT[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
ImagePtr quadrants(uint32_t w, uint32_t h) {
  ImagePtr im(imageNew(w, h));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) im->p[y * w + x] = QUADRANT[(y >= h / 2) * 2 + (x >= w / 2)];
  return im;
}

int blackPixels(ImageRef im) {
  int n = 0;
  for (uint32_t i = 0; i < im->w * im->h; ++i) n += samePixel(im->p[i], Pixel{0, 0, 0});
  return n;
}

TEST(CropGeometry, ReadsImageMagickGeometry) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t w, h;
    int64_t x, y;
  } cases[] = {
      {"640x400+10+20", true, 640, 400, 10, 20},
      {"100X50", true, 100, 50, 0, 0},
      {"8x8-4+0", true, 8, 8, -4, 0},
      {"1x1+0-3", true, 1, 1, 0, -3},
      {"16777216x1+16777216+0", true, 16777216, 1, 16777216, 0},
      {"", false, 0, 0, 0, 0},
      {"640", false, 0, 0, 0, 0},
      {"640x", false, 0, 0, 0, 0},
      {"x400", false, 0, 0, 0, 0},
      {"0x400", false, 0, 0, 0, 0},
      {"640x0+1+1", false, 0, 0, 0, 0},
      {"640x400+10", false, 0, 0, 0, 0},
      {"640x400+10+", false, 0, 0, 0, 0},
      {"640x400 +10+20", false, 0, 0, 0, 0},
      {"640x400+10+20x", false, 0, 0, 0, 0},
      {"-640x400", false, 0, 0, 0, 0},
      {"16777217x1", false, 0, 0, 0, 0},
      {"99999999999999999999x1", false, 0, 0, 0, 0},
      {"50%x50%", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CropGeometry g;
    ASSERT_EQ(cropGeometryFromText(c.text, &g), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(g.set);
    EXPECT_EQ(g.w, c.w);
    EXPECT_EQ(g.h, c.h);
    EXPECT_EQ(g.x, c.x);
    EXPECT_EQ(g.y, c.y);
  }
  CropGeometry g;
  ASSERT_TRUE(cropGeometryFromText("20x10-5+3", &g));
  EXPECT_EQ(cropGeometryText(g), "20x10-5+3");
}

TEST(CropRect, ClipsToThePictureAndMissesOutside) {
  struct Case {
    const char* text;
    bool overlaps;
    CropRect want;
  } cases[] = {
      {"10x10+0+0", true, {0, 0, 10, 10}},
      {"100x50+20+10", true, {20, 10, 80, 40}},  // clipped at the right and bottom
      {"30x30-10-5", true, {0, 0, 20, 25}},      // and at the left and top
      {"1x1+99+49", true, {99, 49, 1, 1}},
      {"10x10+100+0", false, {}},
      {"10x10+0+50", false, {}},
      {"10x10-10+0", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CropGeometry g;
    ASSERT_TRUE(cropGeometryFromText(c.text, &g));
    CropRect r{};
    ASSERT_EQ(cropRectOf(g, 100, 50, &r), c.overlaps);
    if (!c.overlaps) continue;
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

TEST(ScaleFit, Names) {
  for (ScaleFit fit : {FIT_LETTERBOX, FIT_FILL, FIT_STRETCH}) {
    ScaleFit back = FIT_STRETCH;
    ASSERT_TRUE(scaleFitFromName(scaleFitName(fit), &back));
    EXPECT_EQ(back, fit);
  }
  ScaleFit out;
  EXPECT_FALSE(scaleFitFromName("cover", &out));
  EXPECT_FALSE(scaleFitFromName("", &out));
}

// Without a crop, fit or tone the framed scaler is the plain one.
TEST(ImageScaleFramed, DefaultIsThePlainScaler) {
  ImagePtr src = quadrants(333, 211);
  ImagePtr plain(imageNew(140, 192)), framed(imageNew(140, 192));
  imageScale(src.get(), plain.get(), HIRES_ASPECT);
  ASSERT_TRUE(imageScaleFramed(src.get(), framed.get(), HIRES_ASPECT, Framing{}));
  for (uint32_t i = 0; i < 140 * 192; ++i) ASSERT_TRUE(samePixel(plain->p[i], framed->p[i])) << i;
}

// A portrait picture letterboxed leaves bars; filled or stretched it covers
// every pixel, in both rasters.
TEST(ImageScaleFramed, FillAndStretchCoverTheRaster) {
  struct Raster {
    uint32_t w, h;
    float aspect;
  } rasters[] = {{140, 192, HIRES_ASPECT}, {320, 200, SHR_ASPECT}, {560, 192, 256.0f / 560}};
  const uint32_t sizes[][2] = {{300, 800}, {1000, 300}, {100, 100}, {333, 251}};
  for (const Raster& r : rasters)
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message()
                   << size[0] << "x" << size[1] << " into " << r.w << "x" << r.h);
      ImagePtr src = filled(size[0], size[1], {200, 180, 160});
      ImagePtr dst(imageNew(r.w, r.h));
      Framing f;
      ASSERT_TRUE(imageScaleFramed(src.get(), dst.get(), r.aspect, f));
      if (size[0] == 300) {
        EXPECT_GT(blackPixels(dst.get()), int(r.w * r.h / 4));
      }
      for (ScaleFit fit : {FIT_FILL, FIT_STRETCH}) {
        SCOPED_TRACE(scaleFitName(fit));
        f.fit = fit;
        ASSERT_TRUE(imageScaleFramed(src.get(), dst.get(), r.aspect, f));
        EXPECT_EQ(blackPixels(dst.get()), 0);
        // Whole footprints inside the picture: the colour itself, edges included
        // (a footprint may reach beyond the picture by rounding noise only).
        int off = 0;
        for (uint32_t i = 0; i < r.w * r.h; ++i)
          off += std::abs(dst->p[i].r - 200) > 1 || std::abs(dst->p[i].b - 160) > 1;
        EXPECT_EQ(off, 0);
      }
    }
}

// Fill crops the overflow evenly: a portrait picture's top and bottom go,
// so its left and right halves still meet in the middle column.
TEST(ImageScaleFramed, FillCropsEvenly) {
  ImagePtr src = quadrants(400, 1200);  // tall: red/green over blue/white
  ImagePtr dst(imageNew(320, 200));
  Framing f;
  f.fit = FIT_FILL;
  ASSERT_TRUE(imageScaleFramed(src.get(), dst.get(), SHR_ASPECT, f));
  EXPECT_TRUE(samePixel(dst->p[0], QUADRANT[0]));
  EXPECT_TRUE(samePixel(dst->p[319], QUADRANT[1]));
  EXPECT_TRUE(samePixel(dst->p[199 * 320], QUADRANT[2]));
  EXPECT_TRUE(samePixel(dst->p[199 * 320 + 319], QUADRANT[3]));
  int topRed = 0, bottomBlue = 0;
  for (uint32_t y = 0; y < 200; ++y) {
    topRed += samePixel(dst->p[y * 320], QUADRANT[0]);
    bottomBlue += samePixel(dst->p[y * 320], QUADRANT[2]);
  }
  EXPECT_NEAR(topRed, bottomBlue, 2);
}

// The crop picks the quadrant it names, before scaling; a crop that misses
// the picture fails and leaves the raster black.
TEST(ImageScaleFramed, CropSelectsTheRectangle) {
  ImagePtr src = quadrants(640, 480);
  struct Case {
    const char* geometry;
    int quadrant;
  } cases[] = {{"320x240+0+0", 0},     {"320x240+320+0", 1},   {"320x240+0+240", 2},
               {"320x240+320+240", 3}, {"100x100+500+400", 3}, {"1000x1000+330+250", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    Framing f;
    ASSERT_TRUE(cropGeometryFromText(c.geometry, &f.crop));
    f.fit = FIT_STRETCH;
    ImagePtr dst(imageNew(140, 192));
    ASSERT_TRUE(imageScaleFramed(src.get(), dst.get(), HIRES_ASPECT, f));
    int other = 0;
    for (uint32_t i = 0; i < 140 * 192; ++i) other += !samePixel(dst->p[i], QUADRANT[c.quadrant]);
    EXPECT_EQ(other, 0);
  }
  Framing f;
  ASSERT_TRUE(cropGeometryFromText("10x10+640+0", &f.crop));
  ImagePtr dst = filled(140, 192, {9, 9, 9});
  EXPECT_FALSE(imageScaleFramed(src.get(), dst.get(), HIRES_ASPECT, f));
  EXPECT_EQ(blackPixels(dst.get()), 140 * 192);
  FramedScale fs(dst.get(), HIRES_ASPECT, f);
  RowSink sink = framedScaleSink(&fs);
  EXPECT_FALSE(sink.start(sink.ctx, 640, 480));
  EXPECT_TRUE(fs.cropMissed);
}

// Tone touches the picture, not the black bars around it.
TEST(ImageScaleFramed, ToneLeavesTheBarsBlack) {
  ImagePtr src = filled(100, 300, {100, 100, 100});
  ImagePtr plain(imageNew(140, 192)), toned(imageNew(140, 192));
  Framing f;
  ASSERT_TRUE(imageScaleFramed(src.get(), plain.get(), HIRES_ASPECT, f));
  f.tone.brightness = 40;
  ASSERT_TRUE(imageScaleFramed(src.get(), toned.get(), HIRES_ASPECT, f));
  EXPECT_EQ(blackPixels(toned.get()), blackPixels(plain.get()));
  ToneTable t = toneTable(f.tone);
  for (uint32_t i = 0; i < 140 * 192; ++i) {
    if (samePixel(plain->p[i], Pixel{0, 0, 0})) continue;
    ASSERT_TRUE(samePixel(toned->p[i], tonePixel(t, plain->p[i]))) << i;
  }
}

}  // namespace
