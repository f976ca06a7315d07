// files/picture_adjust: pictures turned upright by their EXIF orientation and
// converted to sRGB from their colour profile.
#include "files/picture_adjust.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "files/picture_read.h"
#include "support/capture.h"
#include "support/picture_fixture.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

namespace {

struct Read {
  ImagePtr im;
  std::string err;
};

Read readAs(PictureKind kind, const std::string& path) {
  Read r;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  captureStderr();
  if (f) r.im.reset(readPicture(kind, f.get(), ReadLimits()));
  r.err = capturedStderr();
  return r;
}

// Where upright pixel (ux, uy) of a W x H picture is stored under EXIF
// orientation o, from the tag's definition: which side of the picture the
// stored row 0 and column 0 show.
void storedAt(int o, uint32_t W, uint32_t H, uint32_t ux, uint32_t uy, uint32_t* sx, uint32_t* sy) {
  switch (o) {
    case 1: *sx = ux, *sy = uy; break;                  // row 0 top, column 0 left
    case 2: *sx = W - 1 - ux, *sy = uy; break;          // top, right
    case 3: *sx = W - 1 - ux, *sy = H - 1 - uy; break;  // bottom, right
    case 4: *sx = ux, *sy = H - 1 - uy; break;          // bottom, left
    case 5: *sx = uy, *sy = ux; break;                  // left, top
    case 6: *sx = uy, *sy = W - 1 - ux; break;          // right, top
    case 7: *sx = H - 1 - uy, *sy = W - 1 - ux; break;  // right, bottom
    default: *sx = H - 1 - uy, *sy = ux; break;         // 8: left, bottom
  }
}

// A picture whose halves and quarters differ, in 16-pixel blocks so that
// JPEG keeps the colours close whichever way it is stored.
std::vector<Pixel> blocks(uint32_t w, uint32_t h) {
  std::vector<Pixel> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px.push_back(Pixel{uint8_t(x / 16 * 60 + 20), uint8_t(y / 16 * 90 + 20),
                         uint8_t((x / 16 + y / 16) % 2 ? 220 : 40)});
  return px;
}

int maxDiff(ImageRef im, const std::vector<Pixel>& want) {
  int worst = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    worst = std::max(worst, std::abs(im->p[i].r - want[i].r));
    worst = std::max(worst, std::abs(im->p[i].g - want[i].g));
    worst = std::max(worst, std::abs(im->p[i].b - want[i].b));
  }
  return worst;
}

// JPEGs stored in each of the eight orientations read as the upright picture.
TEST(PictureAdjust, JpegOrientationsGiveTheUprightPicture) {
  TempDir dir;
  const uint32_t W = 64, H = 32;
  std::vector<Pixel> upright = blocks(W, H);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    bool swap = o >= 5;
    uint32_t sw = swap ? H : W, sh = swap ? W : H;
    std::vector<Pixel> stored(size_t(W) * H);
    for (uint32_t uy = 0; uy < H; ++uy)
      for (uint32_t ux = 0; ux < W; ++ux) {
        uint32_t sx, sy;
        storedAt(o, W, H, ux, uy, &sx, &sy);
        stored[size_t(sy) * sw + sx] = upright[size_t(uy) * W + ux];
      }
    std::string path = dir.file("o.jpg");
    ASSERT_TRUE(writeTestJpeg(path, sw, sh, stored, o));
    Read r = readAs(PICTURE_JPG, path);
    ASSERT_TRUE(r.im) << r.err;
    ASSERT_EQ(r.im->w, W);
    ASSERT_EQ(r.im->h, H);
    EXPECT_LE(maxDiff(r.im.get(), upright), 24);  // JPEG's own error; a wrong turn is > 100
  }
}

// A TIFF's Orientation tag turns it the same way.
TEST(PictureAdjust, TiffOrientationIsApplied) {
  TempDir dir;
  std::vector<Pixel> upright = blocks(32, 16);
  std::vector<Pixel> stored(upright.size());
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) stored[y * 32 + (31 - x)] = upright[y * 32 + x];
  TestTiff t;
  t.orientation = 2;
  ASSERT_TRUE(writeTestTiff(dir.file("o.tif"), 32, 16, stored, t));
  Read r = readAs(PICTURE_TIFF, dir.file("o.tif"));
  ASSERT_TRUE(r.im) << r.err;
  EXPECT_EQ(maxDiff(r.im.get(), upright), 0);
}

// A PNG tagged with a wide-gamut profile reads as the picture converted to
// sRGB; the same pixels untagged read as stored.
TEST(PictureAdjust, WideGamutPngIsConvertedToSrgb) {
  TempDir dir;
  std::vector<Pixel> px = testPicture(29, 17, 1000);
  ASSERT_TRUE(writeTestPngWithIcc(dir.file("wide.png"), 29, 17, px, wideGamutProfile()));
  ASSERT_TRUE(makeRgbPng(dir.file("plain.png"), 29, 17, px));
  Read wide = readAs(PICTURE_PNG, dir.file("wide.png"));
  Read plain = readAs(PICTURE_PNG, dir.file("plain.png"));
  ASSERT_TRUE(wide.im && plain.im);
  std::vector<Pixel> srgb = wideGamutToSrgb(px);
  EXPECT_EQ(pixelDiff(std::vector<Pixel>(wide.im->p, wide.im->p + px.size()), srgb, 29), "");
  EXPECT_EQ(pixelDiff(std::vector<Pixel>(plain.im->p, plain.im->p + px.size()), px, 29), "");
  EXPECT_GT(maxDiff(wide.im.get(), px), 20);  // the conversion is not a no-op
}

// A profile that cannot be read is ignored, with a note.
TEST(PictureAdjust, UnreadableProfileIsIgnoredWithANote) {
  TempDir dir;
  std::vector<Pixel> px = blocks(32, 16);
  std::vector<uint8_t> junk(300, 0x5A);
  ASSERT_TRUE(writeTestJpeg(dir.file("junk.jpg"), 32, 16, px, 0, junk));
  ASSERT_TRUE(writeTestJpeg(dir.file("plain.jpg"), 32, 16, px, 0));
  Read bad = readAs(PICTURE_JPG, dir.file("junk.jpg"));
  Read plain = readAs(PICTURE_JPG, dir.file("plain.jpg"));
  ASSERT_TRUE(bad.im && plain.im);
  EXPECT_NE(bad.err.find("colour profile cannot be read"), std::string::npos) << bad.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(maxDiff(bad.im.get(), std::vector<Pixel>(plain.im->p, plain.im->p + px.size())), 0);
}

// Turning by each orientation and back by its inverse gives the picture back.
TEST(PictureAdjust, OrientationsUndoTheirInverse) {
  std::vector<Pixel> px = testPicture(5, 3, 1000);
  image src{3, 5, px.data()};
  const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    ImagePtr turned(imageOriented(&src, o));
    ImagePtr back(imageOriented(turned.get(), inverse[o]));
    ASSERT_EQ(back->w, 5u);
    EXPECT_EQ(maxDiff(back.get(), px), 0);
  }
}

}  // namespace
