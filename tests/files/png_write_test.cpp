// files/png_write: previews decode back stretched, and failures leave no file behind.
#include "files/png_write.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "files/png_read.h"
#include "hires/dhgr.h"
#include "hires/hgr.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/scale.h"
#include "shr/shr_encode.h"
#include "support/capture.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

namespace {

using Names = std::vector<std::string>;

struct WriteResult {
  bool ok = false;
  std::string out;
  std::string err;
};

WriteResult writePng(const std::string& name, ImageRef im, int exp) {
  WriteResult r;
  captureStdout();
  captureStderr();
  r.ok = write_png(name.c_str(), im, exp);
  r.err = capturedStderr();
  r.out = capturedStdout();
  return r;
}

// A picture in which every pixel differs from its neighbours.
ImagePtr patterned(uint32_t w, uint32_t h) {
  ImagePtr im(imageNew(w, h));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      imagePutPixel(im.get(), x, y, Pixel{uint8_t(x * 7 + y), uint8_t(y * 5 + 3), uint8_t(x ^ y)});
  return im;
}

// A picture of exactly `colours` distinct colours (w * h >= colours), which
// change from pixel to pixel and from row to row.
ImagePtr withColours(uint32_t w, uint32_t h, uint32_t colours) {
  ImagePtr im(imageNew(w, h));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t i = (y * w + x * 7) % colours;
      if (y * w + x < colours) i = y * w + x;  // every colour shows up
      imagePutPixel(im.get(), x, y, Pixel{uint8_t(37 * i), uint8_t(255 - 11 * i), uint8_t(i * i)});
    }
  return im;
}

// Writes `im`, checks the file's chunks and header, and that it decodes to
// the picture stretched: columns exp * x .. exp * x + exp - 1 and rows 2y and
// 2y + 1 all show pixel (x, y).
void expectPreview(ImageRef im, int exp, int colorType, int bitDepth) {
  TempDir dir;
  WriteResult r = writePng(dir.file("p.png"), im, exp);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listDir(dir.path), Names{"p.png"});
  DecodedPng png = readTestPng(dir.file("p.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.w, im->w * exp);
  EXPECT_EQ(png.h, im->h * 2);
  EXPECT_EQ(png.bitDepth, bitDepth);
  EXPECT_EQ(png.colorType, colorType);
  EXPECT_EQ(png.interlace, 0);
  // Signature, header, the palette of an indexed picture, image data and
  // end: no other chunk.
  Names want = {"IHDR"};
  if (colorType == 3) want.push_back("PLTE");
  size_t data = png.chunks.size() - want.size() - 1;
  ASSERT_GE(png.chunks.size(), want.size() + 2);
  want.insert(want.end(), data, "IDAT");
  want.push_back("IEND");
  EXPECT_EQ(png.chunks, want);
  std::vector<Pixel> stretched;
  for (uint32_t y = 0; y < png.h; ++y)
    for (uint32_t x = 0; x < png.w; ++x) stretched.push_back(imageGetPixel(im, x / exp, y / 2));
  EXPECT_EQ(pixelDiff(png.px, stretched, png.w), "");
}

// Up to 16 colours take a palette of the fewest bits per pixel that index
// them; rows of any width are packed, and pixel repeats of any length too.
TEST(PngWrite, PreviewDecodesBackStretched) {
  struct SizeCase {
    uint32_t w, h;
    int exp;
    uint32_t colours;  // 0: every pixel its own
    int colorType, bitDepth;
  } cases[] = {
      {140, 192, 4, 1, 3, 1},   {140, 192, 4, 2, 3, 1},  {7, 3, 3, 2, 3, 1},
      {9, 2, 1, 3, 3, 2},       {140, 192, 4, 4, 3, 2},  {5, 3, 5, 4, 3, 2},
      {140, 192, 4, 6, 3, 4},   {11, 5, 5, 5, 3, 4},     {13, 4, 7, 16, 3, 4},
      {320, 200, 2, 16, 3, 4},  {320, 200, 2, 17, 2, 8}, {140, 192, 4, 0, 2, 8},
      {320, 200, 2, 0, 2, 8},   {5, 3, 1, 0, 3, 4},      {6, 3, 1, 0, 2, 8},
      {3, 2, 1, 1, 3, 1},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " exp " + std::to_string(c.exp) +
                 " colours " + std::to_string(c.colours));
    ImagePtr im = c.colours ? withColours(c.w, c.h, c.colours) : patterned(c.w, c.h);
    ASSERT_TRUE(im);
    expectPreview(im.get(), c.exp, c.colorType, c.bitDepth);
  }
}

// The previews of the real encoders, indexed or not, show exactly the
// dithered picture.
TEST(PngWrite, EncoderPreviewsDecodeToTheDitheredPicture) {
  FilePtr f(std::fopen(VORLIX_TEST_DATA "/pictures/rocket_280x192.png", "rb"));
  ASSERT_TRUE(f);
  ImagePtr photo(imageFromPNG(f.get()));
  ASSERT_TRUE(photo);
  initBaseAddrs();
  std::vector<uint8_t> screen(65536);
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode == 0 ? "hgr" : mode == 1 ? "dhgr" : "shr");
    ImagePtr sm(imageNew(mode < 2 ? 140 : 320, mode < 2 ? 192 : 200));
    captureStdout();
    imageScale(photo.get(), sm.get(), mode < 2 ? 1.904762f : 0.8333333f);
    capturedStdout();
    if (mode == 0) hgrDither(EDIFF, sm.get(), screen.data(), 0, VORLIX_PALETTE);
    if (mode == 1) dhgrDither(ATKIN, sm.get(), screen.data(), 0, VORLIX_PALETTE);
    if (mode == 2) {
      // A picture of the 16 representable greys, as a grey photo's comes
      // out, then the super hi-res encoding itself, with many more colours.
      ImagePtr grey(imageCopy(sm.get()));
      for (uint32_t i = 0; i < grey->w * grey->h; ++i) {
        uint8_t v = uint8_t(17 * (grey->p[i].g / 17));
        grey->p[i] = Pixel{v, v, v};
      }
      expectPreview(grey.get(), 2, 3, 4);
      initGreyPals();
      captureStdout();
      ASSERT_TRUE(GS320Dither(EDIFF, sm.get(), 1, FTC10001, nullptr));  // this kind writes nothing
      capturedStdout();
    }
    expectPreview(sm.get(), mode < 2 ? 4 : 2, mode < 2 ? 3 : 2, mode < 2 ? 4 : 8);
  }
}

TEST(PngWrite, MissingFolderGivesOpenMessageAndNoFile) {
  TempDir dir;
  ImagePtr im = patterned(4, 4);
  std::string name = dir.file("none/p.png");
  WriteResult r = writePng(name, im.get(), 4);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "[write_png_file] File " + name + " could not be opened for writing");
  EXPECT_EQ(listDir(dir.path), Names{});
}

// Header failures abandon the preview: the earlier file stays as it was and
// no temporary file is left. The huge records are never read past their
// size, so one pixel of storage is enough.
TEST(PngWrite, FailedPreviewKeepsEarlierFile) {
  Pixel one{1, 2, 3};
  struct FailCase {
    const char* name;
    image im;
    int exp;
  } cases[] = {
      {"zero width", {4, 0, &one}, 4},
      {"zero height", {0, 4, &one}, 4},
      {"zero repeat", {4, 4, &one}, 0},
      {"wider than PNG allows", {1, 0x40000000u, &one}, 4},
      {"taller than PNG allows", {0x80000000u, 1, &one}, 1},
  };
  TempDir dir;
  std::string name = dir.file("p.png");
  for (FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileText(name, "earlier");
    WriteResult r = writePng(name, &c.im, c.exp);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "[write_png_file] Error during writing header");
    EXPECT_NE(r.err, "");  // libpng's own report
    EXPECT_EQ(readFileBytes(name), std::vector<unsigned char>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(listDir(dir.path), Names{"p.png"});
  }
  ImagePtr im = patterned(3, 2);
  EXPECT_TRUE(writePng(name, im.get(), 2).ok);  // a good preview replaces it
  EXPECT_EQ(readTestPng(name).w, 6u);
}

// Streamed row by row, a preview of more than 16 colours is the file
// write_png writes, byte for byte; with 16 or fewer, or with rows missing,
// the stream is not to be used.
TEST(PngRowStream, GivesWritePngsBytesOrNothing) {
  struct Case {
    const char* name;
    ImagePtr im;
    int exp;
    uint32_t rowsGiven;
    bool usable;
  } cases[] = {
      {"a super hi-res picture", patterned(320, 200), 2, 200, true},
      {"17 colours", withColours(37, 9, 17), 3, 9, true},
      {"16 colours: written indexed instead", withColours(37, 9, 16), 3, 9, false},
      {"one colour", withColours(5, 5, 1), 1, 5, false},
      {"a row short", patterned(40, 30), 2, 29, false},
  };
  TempDir dir;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngRowStreamPtr stream = pngRowStreamStart(c.im->w, c.im->h, c.exp);
    ASSERT_TRUE(stream);
    for (uint32_t y = 0; y < c.rowsGiven; ++y)
      pngRowStreamAdd(stream.get(), imageGetPixelRef(c.im.get(), 0, y));
    ASSERT_EQ(pngRowStreamFinish(stream.get()), c.usable);
    if (!c.usable) continue;
    captureStdout();
    EXPECT_TRUE(pngRowStreamWrite(stream.get(), dir.file("streamed.png").c_str()));
    EXPECT_EQ(capturedStdout(), "");
    ASSERT_TRUE(writePng(dir.file("whole.png"), c.im.get(), c.exp).ok);
    EXPECT_EQ(readFileBytes(dir.file("streamed.png")), readFileBytes(dir.file("whole.png")));
  }
  EXPECT_FALSE(pngRowStreamStart(7, 7, 0));  // no repeat: no PNG
}

TEST(PngRowStream, FailedWriteSaysSoAndLeavesNoFile) {
  TempDir dir;
  ImagePtr im = patterned(20, 4);
  PngRowStreamPtr stream = pngRowStreamStart(20, 4, 2);
  ASSERT_TRUE(stream);
  for (uint32_t y = 0; y < 4; ++y) pngRowStreamAdd(stream.get(), imageGetPixelRef(im.get(), 0, y));
  ASSERT_TRUE(pngRowStreamFinish(stream.get()));
  std::string name = dir.file("none/p.png");
  int error = 0;
  captureStdout();
  EXPECT_FALSE(pngRowStreamWrite(stream.get(), name.c_str(), nullptr, &error));
  EXPECT_EQ(capturedStdout(), "[write_png_file] File " + name + " could not be opened for writing");
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(listDir(dir.path), Names{});
}

}  // namespace
