// files/tiff_read: a refused TIFF gets exactly one line on standard error.
#include "files/tiff_read.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "files/file_ptr.h"
#include "support/capture.h"
#include "support/picture_fixture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fileBytes(const std::string& path) {
  Bytes b;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return b;
  int c;
  while ((c = std::fgetc(f.get())) != EOF) b.push_back(uint8_t(c));
  return b;
}

void putFile(const std::string& path, const Bytes& b) {
  FilePtr f(std::fopen(path.c_str(), "wb"));
  ASSERT_TRUE(f);
  if (b.empty()) return;  // fwrite wants a real pointer
  ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f.get()), b.size());
}

// A TIFF of 64 x 64 written by libtiff, in strips of 4 rows or (rowsPerStrip
// 0) tiles of 16 x 16.
Bytes tiffBytes(const std::string& path, int compression, uint32_t rowsPerStrip) {
  TestTiff t;
  t.compression = compression;
  t.rowsPerStrip = rowsPerStrip;
  EXPECT_TRUE(writeTestTiff(path, 64, 64, testPicture(64, 64, 1000), t));
  return fileBytes(path);
}

// The pixel data, which libtiff writes before the directory, overwritten.
Bytes scrambled(Bytes b, size_t from, size_t to) {
  for (size_t i = from; i < std::min(to, b.size()); ++i) b[i] = uint8_t(i * 37 + 11);
  return b;
}

Bytes cut(Bytes b, size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}

bool nullStart(void*, uint32_t, uint32_t) { return true; }
bool nullRow(void*, const Pixel*) { return true; }

// Damaged strips and tiles make libtiff report an error for each strip or
// tile it tries (and a few more on its way out); the reader says the first
// and nothing else. Damaged tiles are filled in and read on.
TEST(TiffRead, ADamagedFileGetsOneLine) {
  TempDir dir;
  std::string made = dir.file("made.tif");
  Bytes lzw = tiffBytes(made, COMPRESSION_LZW, 4);
  Bytes tiledLzw = tiffBytes(made, COMPRESSION_LZW, 0);
  Bytes deflate = tiffBytes(made, COMPRESSION_ADOBE_DEFLATE, 4);
  Bytes tiledDeflate = tiffBytes(made, COMPRESSION_ADOBE_DEFLATE, 0);
  std::string bad = std::string(VORLIX_TEST_DATA) + "/bad/";
  struct Case {
    const char* name;
    Bytes bytes;
    bool read;
  };
  const Case cases[] = {
      {"empty", fileBytes(bad + "empty.tif"), false},
      {"text", fileBytes(bad + "text_named.tif"), false},
      {"cut inside the directory", fileBytes(bad + "truncated_in_header.tif"), false},
      {"cut inside the strip", fileBytes(bad + "truncated_in_pixels.tif"), false},
      {"over the area limit", fileBytes(bad + "claims_100000x100000.tif"), false},
      {"claims more rows than it holds", fileBytes(bad + "claims_16000x16000_holds_2_rows.tif"),
       false},
      {"LZW strips scrambled", scrambled(lzw, 8, lzw.size() / 2), false},
      {"deflate strips scrambled", scrambled(deflate, 8, deflate.size() / 2), false},
      {"LZW tiles, directory cut", cut(tiledLzw, tiledLzw.size() - 20), false},
      {"LZW tiles scrambled", scrambled(tiledLzw, 8, tiledLzw.size() / 2), true},
      {"deflate tiles scrambled", scrambled(tiledDeflate, 8, tiledDeflate.size() / 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("broken.tif");
    putFile(path, c.bytes);
    FilePtr f(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(f);
    captureStderr();
    bool ok = tiffReadRows(f.get(), ReadLimits(), RowSink{nullStart, nullRow, nullptr});
    std::string err = capturedStderr();
    EXPECT_EQ(ok, c.read);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("TIFF: ", 0), 0u) << err;
  }
}

// A sink that refuses has said why itself: the reader adds nothing.
TEST(TiffRead, ASinkThatRefusesGetsNoLineFromTheReader) {
  TempDir dir;
  std::string path = dir.file("ok.tif");
  tiffBytes(path, COMPRESSION_LZW, 4);
  FilePtr f(std::fopen(path.c_str(), "rb"));
  ASSERT_TRUE(f);
  captureStderr();
  bool ok =
      tiffReadRows(f.get(), ReadLimits(),
                   RowSink{[](void*, uint32_t, uint32_t) { return false; }, nullRow, nullptr});
  EXPECT_FALSE(ok);
  EXPECT_EQ(capturedStderr(), "");
}

}  // namespace
