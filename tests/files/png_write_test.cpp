// files/png_write: previews decode back stretched, and failures leave no file behind.
#include "files/png_write.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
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

struct SizeCase {
  uint32_t w, h;
  int exp;
};

TEST(PngWrite, PreviewDecodesBackStretched) {
  const SizeCase cases[] = {{140, 192, 4}, {320, 200, 2}, {5, 3, 1}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " exp " + std::to_string(c.exp));
    TempDir dir;
    ImagePtr im = patterned(c.w, c.h);
    ASSERT_TRUE(im);
    WriteResult r = writePng(dir.file("p.png"), im.get(), c.exp);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listDir(dir.path), Names{"p.png"});
    DecodedPng png = readTestPng(dir.file("p.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.w, c.w * c.exp);
    EXPECT_EQ(png.h, c.h * 2);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colorType, 2);
    EXPECT_EQ(png.interlace, 0);
    // Signature, header, image data and end: no other chunk.
    ASSERT_GE(png.chunks.size(), 3u);
    EXPECT_EQ(png.chunks.front(), "IHDR");
    EXPECT_EQ(png.chunks.back(), "IEND");
    for (size_t i = 1; i + 1 < png.chunks.size(); ++i) EXPECT_EQ(png.chunks[i], "IDAT");
    std::vector<Pixel> want;
    for (uint32_t y = 0; y < png.h; ++y)
      for (uint32_t x = 0; x < png.w; ++x)
        want.push_back(imageGetPixel(im.get(), x / c.exp, y / 2));
    EXPECT_EQ(pixelDiff(png.px, want, png.w), "");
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

}  // namespace
