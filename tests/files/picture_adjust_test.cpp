// files/picture_adjust: pictures turned upright by their EXIF orientation and
// converted to sRGB from their colour profile.
#include "files/picture_adjust.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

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
    case 1:
      *sx = ux, *sy = uy;
      break;  // row 0 top, column 0 left
    case 2:
      *sx = W - 1 - ux, *sy = uy;
      break;  // top, right
    case 3:
      *sx = W - 1 - ux, *sy = H - 1 - uy;
      break;  // bottom, right
    case 4:
      *sx = ux, *sy = H - 1 - uy;
      break;  // bottom, left
    case 5:
      *sx = uy, *sy = ux;
      break;  // left, top
    case 6:
      *sx = uy, *sy = W - 1 - ux;
      break;  // right, top
    case 7:
      *sx = H - 1 - uy, *sy = W - 1 - ux;
      break;  // right, bottom
    default:
      *sx = H - 1 - uy, *sy = ux;
      break;  // 8: left, bottom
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

using Bytes = std::vector<unsigned char>;

void putLE(Bytes* b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

Bytes riffChunk(const char* tag, const Bytes& data) {
  Bytes c(tag, tag + 4);
  putLE(&c, uint32_t(data.size()), 4);
  c.insert(c.end(), data.begin(), data.end());
  if (data.size() & 1) c.push_back(0);
  return c;
}

// The extended WebP layout: VP8X (flags, canvas size), ICCP, the lossless
// picture of `simple` (a plain WebP file), EXIF.
Bytes extendedWebp(const Bytes& simple, uint32_t w, uint32_t h, const Bytes& icc,
                   const Bytes& exif) {
  Bytes vp8x;
  vp8x.push_back(uint8_t((icc.empty() ? 0 : 0x20) | (exif.empty() ? 0 : 0x08)));
  putLE(&vp8x, 0, 3);
  putLE(&vp8x, w - 1, 3);
  putLE(&vp8x, h - 1, 3);
  Bytes body = {'W', 'E', 'B', 'P'};
  Bytes c = riffChunk("VP8X", vp8x);
  body.insert(body.end(), c.begin(), c.end());
  if (!icc.empty()) c = riffChunk("ICCP", icc), body.insert(body.end(), c.begin(), c.end());
  body.insert(body.end(), simple.begin() + 12, simple.end());
  if (!exif.empty()) c = riffChunk("EXIF", exif), body.insert(body.end(), c.begin(), c.end());
  Bytes file = {'R', 'I', 'F', 'F'};
  putLE(&file, uint32_t(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A WebP's EXIF orientation and ICC profile are applied like a JPEG's and a
// PNG's; the reader turns the picture it holds, in each orientation.
TEST(PictureAdjust, WebpExifAndProfileAreApplied) {
  TempDir dir;
  const uint32_t W = 24, H = 16;
  std::vector<Pixel> upright = testPicture(W, H, 1000);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    uint32_t sw = o >= 5 ? H : W, sh = o >= 5 ? W : H;
    std::vector<Pixel> stored(upright.size());
    for (uint32_t uy = 0; uy < H; ++uy)
      for (uint32_t ux = 0; ux < W; ++ux) {
        uint32_t sx, sy;
        storedAt(o, W, H, ux, uy, &sx, &sy);
        stored[size_t(sy) * sw + sx] = upright[size_t(uy) * W + ux];
      }
    ASSERT_TRUE(writeTestWebpLossless(dir.file("s.webp"), sw, sh, stored));
    Bytes simple = readFileBytes(dir.file("s.webp"));
    const Bytes exif = {'I', 'I', 42, 0, 8, 0,          0, 0, 1, 0, 0x12, 0x01, 3,
                        0,   1,   0,  0, 0, uint8_t(o), 0, 0, 0, 0, 0,    0,    0};
    writeFileBytes(dir.file("turned.webp"), extendedWebp(simple, sw, sh, {}, exif));
    Read turned = readAs(PICTURE_WEBP, dir.file("turned.webp"));
    ASSERT_TRUE(turned.im) << turned.err;
    ASSERT_EQ(turned.im->w, W);
    EXPECT_EQ(maxDiff(turned.im.get(), upright), 0);
  }

  ASSERT_TRUE(writeTestWebpLossless(dir.file("u.webp"), W, H, upright));
  std::vector<uint8_t> icc = wideGamutProfile();
  writeFileBytes(dir.file("wide.webp"), extendedWebp(readFileBytes(dir.file("u.webp")), W, H,
                                                     Bytes(icc.begin(), icc.end()), {}));
  Read wide = readAs(PICTURE_WEBP, dir.file("wide.webp"));
  ASSERT_TRUE(wide.im) << wide.err;
  EXPECT_EQ(maxDiff(wide.im.get(), wideGamutToSrgb(upright)), 0);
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

// gAMA: a file gamma of 1/2.2 is sRGB's within libpng's 5 %, and keeps its
// bytes; a linear file (gamma 1.0) has its mid grey raised by sRGB's curve.
TEST(PictureAdjust, PngGammaIsHonouredWhenItMatters) {
  TempDir dir;
  std::vector<Pixel> grey(16, Pixel{128, 128, 128});
  struct {
    uint32_t gamma;
    int want;  // the grey read back
  } cases[] = {{45455, 128}, {45000, 128}, {100000, 188}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gamma);
    ASSERT_TRUE(writeTestPngWithGamma(dir.file("g.png"), 4, 4, grey, c.gamma));
    Read r = readAs(PICTURE_PNG, dir.file("g.png"));
    ASSERT_TRUE(r.im);
    EXPECT_NEAR(r.im->p[5].g, c.want, 2);
    EXPECT_NEAR(r.im->p[5].r, c.want, 2);
  }
}

uint32_t getBE32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void putBE32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (24 - 8 * i));
}
// Where the box of type `t` starts (its size field); the fixture has one of each.
size_t boxAt(const Bytes& b, const char* t) {
  for (size_t i = 4; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], t, 4) == 0) return i - 4;
  ADD_FAILURE() << "no " << t << " box";
  return 0;
}

// The bundled HEIC with a 'colr' nclx box (primaries `primaries`, sRGB
// transfer) added to its picture's properties: the box goes at the end of
// ipco, its index into ipma, and every enclosing size and the data offset in
// iloc grow by the bytes added.
Bytes heicWithNclx(Bytes b, uint8_t primaries) {
  const Bytes colr = {0, 0, 0, 19, 'c', 'o', 'l', 'r', 'n', 'c', 'l', 'x',
                      0, primaries, 0, 13, 0, 6, 0x80};
  size_t ipma = boxAt(b, "ipma");
  uint8_t count = b[ipma + 12 + 4 + 2];  // version 0: entry count 32 bits, item 16 bits
  b[ipma + 12 + 4 + 2] = uint8_t(count + 1);
  b.insert(b.begin() + ipma + 12 + 4 + 3 + count, uint8_t(count + 1));
  b.insert(b.begin() + ipma, colr.begin(), colr.end());
  for (const char* t : {"meta", "iprp", "ipco"}) {
    size_t at = boxAt(b, t);
    putBE32(&b, at, getBE32(b, at) + (std::strcmp(t, "ipco") ? 20 : 19));
  }
  putBE32(&b, boxAt(b, "ipma"), getBE32(b, boxAt(b, "ipma")) + 1);
  size_t iloc = boxAt(b, "iloc");  // version 0, 4-byte offsets, one item of one extent
  putBE32(&b, iloc + 20, getBE32(b, iloc + 20) + 20);
  return b;
}

// A HEIF picture described by nclx as Display P3 is converted to sRGB from
// P3's primaries; one described as BT.709 (sRGB's) keeps its pixels.
TEST(PictureAdjust, HeifNclxPrimariesAreConverted) {
  TempDir dir;
  Bytes heic = readFileBytes(std::string(VORLIX_TEST_DATA) + "/pictures/rocket_280x192.heic");
  writeFileBytes(dir.file("plain.heic"), heic);
  writeFileBytes(dir.file("p3.heic"), heicWithNclx(heic, 12));
  writeFileBytes(dir.file("709.heic"), heicWithNclx(heic, 1));
  Read plain = readAs(PICTURE_HEIF, dir.file("plain.heic"));
  Read p3 = readAs(PICTURE_HEIF, dir.file("p3.heic"));
  Read bt709 = readAs(PICTURE_HEIF, dir.file("709.heic"));
  ASSERT_TRUE(plain.im && p3.im && bt709.im) << p3.err << bt709.err;
  std::vector<Pixel> stored(plain.im->p, plain.im->p + plain.im->w * plain.im->h);
  EXPECT_EQ(maxDiff(bt709.im.get(), stored), 0);
  // Display P3: DCI-P3 primaries, D65 white, the sRGB curve (SMPTE EG 432-1).
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE p3Primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const double srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE src = cmsCreateRGBProfile(&white, &p3Primaries, curves);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<Pixel> want(stored.size());
  cmsDoTransform(t, stored.data(), want.data(), cmsUInt32Number(stored.size()));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(srgb);
  cmsFreeToneCurve(curve);
  EXPECT_LE(maxDiff(p3.im.get(), want), 2);
  EXPECT_GT(maxDiff(p3.im.get(), stored), 10);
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

// A turned picture is gathered while the reader still holds its own buffer (a
// progressive JPEG's coefficients): both count against the one budget. A
// budget that holds the coefficients or the turned copy alone, not both,
// refuses the turned progressive file and reads the others.
TEST(PictureAdjust, TurnedCopyCountsWithWhatTheReaderHolds) {
  TempDir dir;
  const uint32_t W = 200, H = 200;  // coefficients 240000 bytes, the turned copy 120000
  std::vector<Pixel> px = blocks(W, H);
  struct Case {
    const char* name;
    int orientation;
    bool progressive, read;
  };
  const Case cases[] = {
      {"progressive, turned", 6, true, false},
      {"progressive, upright", 1, true, true},
      {"baseline, turned", 6, false, true},
  };
  ReadLimits limits;
  limits.maxPixels = 300000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeTestJpeg(dir.file("p.jpg"), W, H, px, c.orientation, {}, c.progressive));
    FilePtr f(std::fopen(dir.file("p.jpg").c_str(), "rb"));
    ASSERT_TRUE(f);
    captureStderr();
    ImagePtr im(readPicture(PICTURE_JPG, f.get(), limits));
    std::string err = capturedStderr();
    EXPECT_EQ(bool(im), c.read) << err;
    if (!c.read) {
      EXPECT_EQ(err,
                "vorlix: Image needs a 1 MiB buffer, over the -maxpixels budget of 0 MiB (to turn "
                "the picture upright)\n");
    }
  }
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
