// files/picture_read: every kind of picture read the same way: lossless kinds
// give the PNG's pixels, lossy ones the library tool's, broken files a message.
#include "files/picture_read.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "bench/picture_quality.h"
#include "files/file_ptr.h"
#include "support/capture.h"
#include "support/picture_fixture.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Holds the picture, which is null when reading failed or the file would not open, together with
// what was printed meanwhile.
struct Read {
  ImagePtr im;
  std::string err;  // standard error
};

// If the file will not open, a test failure is recorded and an empty Read is returned, so the
// caller's check on im fails too. Only readPicture's standard error is captured, and it reads with
// default ReadLimits; the ImagePtr owns the returned picture.
Read readAs(PictureKind kind, const std::string& path) {
  Read r;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return r;
  }
  captureStderr();
  r.im.reset(readPicture(kind, f.get(), ReadLimits()));
  r.err = capturedStderr();
  return r;
}

// Copies w × h pixels in row order from p.
std::vector<Pixel> pixelsOf(ImageRef im) {
  return std::vector<Pixel>(im->p, im->p + im->w * im->h);
}

// The picture as the converter's working image sees it (hi-res raster).
std::vector<Pixel> scaledAs(PictureKind kind, const std::string& path) {
  // Only the 140 × 192 destination is compared, so whatever readScaled prints on standard output
  // is captured and thrown away; a file that fails to open makes ok false, and the destination's
  // pixels are still returned.
  ImagePtr dst(imageNew(140, 192));
  FilePtr f(std::fopen(path.c_str(), "rb"));
  captureStdout();
  bool ok = f && readScaled(kind, f.get(), ReadLimits(), dst.get(), 1.904762f);
  capturedStdout();
  EXPECT_TRUE(ok) << path;
  return pixelsOf(dst.get());
}

std::vector<Pixel> greyPicture(uint32_t w, uint32_t h) {
  std::vector<Pixel> px = testPicture(w, h, 200);
  // Copies green into red and blue so that the grey writers get truly grey input.
  for (Pixel& p : px) p.r = p.b = p.g;
  return px;
}

struct LosslessCase {
  const char* name;
  PictureKind kind;
  // Passed as testPicture's third argument; the palette writers get values their depth can hold, 2
  // for 1-bit and 16 for 4-bit BMP.
  int colours;
  bool grey;
  std::function<bool(const std::string&, uint32_t, uint32_t, const std::vector<Pixel>&)> write;
};

// rowsPerStrip defaults to 4; the tiled case passes 0.
TestTiff tiffOf(const char* kind, int bits, int compression, uint32_t rowsPerStrip = 4) {
  TestTiff t;
  t.kind = kind;
  t.bits = bits;
  t.compression = compression;
  t.rowsPerStrip = rowsPerStrip;
  return t;
}

using P = const std::vector<Pixel>&;
using S = const std::string&;
// Each entry pairs a writer with the kind that readPicture is told to read; entries marked grey
// take greyPicture's pixels instead of testPicture's.
const LosslessCase kLossless[] = {
    {"gif", PICTURE_GIF, 200, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestGif(p, w, h, px); }},
    {"gif interlaced", PICTURE_GIF, 60, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestGif(p, w, h, px, true); }},
    {"bmp 1", PICTURE_BMP, 2, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestBmp(p, w, h, px, 1); }},
    {"bmp 4", PICTURE_BMP, 16, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestBmp(p, w, h, px, 4); }},
    {"bmp 8", PICTURE_BMP, 200, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestBmp(p, w, h, px, 8); }},
    {"bmp 8 top-down", PICTURE_BMP, 200, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestBmp(p, w, h, px, 8, true); }},
    {"bmp rle8", PICTURE_BMP, 30, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestBmp(p, w, h, px, 8, false, true); }},
    {"bmp 24", PICTURE_BMP, 1000, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestBmp(p, w, h, px, 24); }},
    {"bmp 32", PICTURE_BMP, 1000, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestBmp(p, w, h, px, 32); }},
    {"tiff rgb uncompressed", PICTURE_TIFF, 1000, false,
     [](S p, uint32_t w, uint32_t h, P px) {
       return writeTestTiff(p, w, h, px, tiffOf("rgb", 8, COMPRESSION_NONE));
     }},
    {"tiff rgb lzw", PICTURE_TIFF, 1000, false,
     [](S p, uint32_t w, uint32_t h, P px) {
       return writeTestTiff(p, w, h, px, tiffOf("rgb", 8, COMPRESSION_LZW));
     }},
    {"tiff rgb deflate", PICTURE_TIFF, 1000, false,
     [](S p, uint32_t w, uint32_t h, P px) {
       return writeTestTiff(p, w, h, px, tiffOf("rgb", 8, COMPRESSION_ADOBE_DEFLATE));
     }},
    {"tiff rgb 16", PICTURE_TIFF, 1000, false,
     [](S p, uint32_t w, uint32_t h, P px) {
       return writeTestTiff(p, w, h, px, tiffOf("rgb", 16, COMPRESSION_LZW));
     }},
    {"tiff rgba keeps the stored colour", PICTURE_TIFF, 1000, false,
     [](S p, uint32_t w, uint32_t h, P px) {
       return writeTestTiff(p, w, h, px, tiffOf("rgba", 8, COMPRESSION_NONE));
     }},
    {"tiff palette", PICTURE_TIFF, 200, false,
     [](S p, uint32_t w, uint32_t h, P px) {
       return writeTestTiff(p, w, h, px, tiffOf("palette", 8, COMPRESSION_PACKBITS));
     }},
    {"tiff grey", PICTURE_TIFF, 200, true,
     [](S p, uint32_t w, uint32_t h, P px) {
       return writeTestTiff(p, w, h, px, tiffOf("grey", 8, COMPRESSION_NONE));
     }},
    {"tiff grey 16", PICTURE_TIFF, 200, true,
     [](S p, uint32_t w, uint32_t h, P px) {
       return writeTestTiff(p, w, h, px, tiffOf("grey", 16, COMPRESSION_NONE));
     }},
    {"tiff tiled (RGBA reader)", PICTURE_TIFF, 1000, false,
     [](S p, uint32_t w, uint32_t h, P px) {
       return writeTestTiff(p, w, h, px, tiffOf("rgb", 8, COMPRESSION_LZW, 0));
     }},
    {"webp lossless", PICTURE_WEBP, 1000, false,
     [](S p, uint32_t w, uint32_t h, P px) { return writeTestWebpLossless(p, w, h, px); }},
};

// The same pixels stored as PNG and as each lossless kind read alike, and so
// scale (and convert) to the same screens.
TEST(PictureRead, LosslessKindsGiveThePngPixels) {
  TempDir dir;
  const uint32_t w = 37, h = 23;
  for (const LosslessCase& c : kLossless) {
    SCOPED_TRACE(c.name);
    std::vector<Pixel> px = c.grey ? greyPicture(w, h) : testPicture(w, h, c.colours);
    // Both files are rewritten on every pass under the same names.
    std::string png = dir.file("p.png"), other = dir.file("p.other");
    ASSERT_TRUE(makeRgbPng(png, w, h, px));
    ASSERT_TRUE(c.write(other, w, h, px));
    Read r = readAs(c.kind, other);
    ASSERT_TRUE(r.im) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.im->w, w);
    ASSERT_EQ(r.im->h, h);
    // The pixels must match exactly, and readScaled must give the same 140 × 192 result from this
    // file as from the PNG; 140 is the row width pixelDiff uses.
    EXPECT_EQ(pixelDiff(pixelsOf(r.im.get()), px, w), "");
    EXPECT_EQ(pixelDiff(scaledAs(c.kind, other), scaledAs(PICTURE_PNG, png), 140), "");
  }
}

std::string sample(const char* name) { return std::string(VORLIX_TEST_DATA) + "/pictures/" + name; }

// Runs a shell command; true when it succeeded.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Lossy kinds: what vorlix reads is what the library's own tool decodes,
// within a small blurred colour difference.
TEST(PictureRead, LossyKindsMatchTheLibraryTools) {
  TempDir dir;
  std::string webp = dir.file("r.webp");
  // The WebP is made here from the bundled PNG at quality 60, while the HEIC and AVIF come ready
  // in the test data.
  ASSERT_TRUE(run("cwebp -quiet -q 60 '" + sample("rocket_280x192.png") + "' -o '" + webp + "'"));
  struct LossyCase {
    const char* name;
    PictureKind kind;
    // tool is a command prefix; the quoted reference path is appended to it when it runs.
    std::string file, tool;
  } cases[] = {
      {"webp", PICTURE_WEBP, webp, "dwebp -quiet '" + webp + "' -o "},
      {"heic", PICTURE_HEIF, sample("rocket_280x192.heic"),
       "heif-convert '" + sample("rocket_280x192.heic") + "' "},
      {"avif", PICTURE_HEIF, sample("rocket_280x192.avif"),
       "heif-convert '" + sample("rocket_280x192.avif") + "' "},
  };
  for (const LossyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ref = dir.file(std::string(c.name) + "_ref.png");
    ASSERT_TRUE(run(c.tool + "'" + ref + "'")) << "the library's tool failed";
    Read ours = readAs(c.kind, c.file);
    Read theirs = readAs(PICTURE_PNG, ref);
    ASSERT_TRUE(ours.im) << ours.err;
    ASSERT_TRUE(theirs.im);
    ASSERT_EQ(ours.im->w, theirs.im->w);
    ASSERT_EQ(ours.im->h, theirs.im->h);
    // Sizes must match exactly, but colours need only a mean blurred CIEDE2000 difference under
    // 0.5.
    EXPECT_LT(meanBlurredCiede2000(ours.im.get(), theirs.im.get()), 0.5);
  }
}

// Runs the writer into a temporary file and returns its bytes; if the writer fails, the failure is
// recorded and the bytes are returned all the same.
Bytes fileOf(const std::function<bool(const std::string&)>& write) {
  TempDir dir;
  std::string p = dir.file("f");
  EXPECT_TRUE(write(p));
  return readFileBytes(p);
}

// Keeps the first n bytes; every use passes less than the size.
Bytes cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// Overwrites four bytes from at, least significant first, so b must already hold them.
void putLE32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}

struct BrokenCase {
  const char* name;
  PictureKind kind;
  Bytes bytes;
};

std::vector<BrokenCase> brokenCases() {
  // 50 colours, so 8-bit pixels index up to 49.
  std::vector<Pixel> px = testPicture(40, 30, 50);
  auto gif = fileOf([&](S p) { return writeTestGif(p, 40, 30, px); });
  auto bmp = fileOf([&](S p) { return writeTestBmp(p, 40, 30, px, 24); });
  auto bmp8 = fileOf([&](S p) { return writeTestBmp(p, 40, 30, px, 8); });
  auto tif =
      fileOf([&](S p) { return writeTestTiff(p, 40, 30, px, tiffOf("rgb", 8, COMPRESSION_LZW)); });
  auto webp = fileOf([&](S p) { return writeTestWebpLossless(p, 40, 30, px); });
  Bytes heic = readFileBytes(sample("rocket_280x192.heic"));
  Bytes avif = readFileBytes(sample("rocket_280x192.avif"));
  Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'};

  Bytes gifHuge = gif;  // logical screen 65535 x 65535, and the frame too
  // Bytes 6 to 9 follow the six-byte GIF signature and hold the logical screen width and height as
  // 16-bit little-endian values, so all FF claims 65535 × 65535.
  gifHuge[6] = gifHuge[7] = gifHuge[8] = gifHuge[9] = 0xFF;
  // Keeps 13 bytes of header and screen descriptor plus a 256-entry global table of 3 bytes each,
  // then puts the ';' trailer straight after it, so the file has no frame.
  Bytes gifNoFrame(gif.begin(), gif.begin() + 13 + 256 * 3);
  gifNoFrame.push_back(';');
  // The global table cut to 2 entries, while the frame uses 50 colours.
  Bytes gifBadIndex(gif.begin(), gif.begin() + 13 + 2 * 3);
  gifBadIndex.insert(gifBadIndex.end(), gif.begin() + 13 + 256 * 3, gif.end());
  // The low three bits of byte 10 set the global table size as 2^(N+1); clearing them declares 2
  // entries, which matches the 6 table bytes kept.
  gifBadIndex[10] = uint8_t(gifBadIndex[10] & 0xF8);
  Bytes bmpHuge = bmp;
  // Offsets 18 and 22 are the info header's width and height (a 14-byte file header, then the
  // 4-byte header size), and both are set to 1000000.
  putLE32(&bmpHuge, 18, 1000000);
  putLE32(&bmpHuge, 22, 1000000);
  Bytes bmpBadIndex = bmp8;  // a table of 8 entries, pixels up to 49
  // Offset 46 is the count of colours used; it declares 8 entries while the pixel indices reach
  // 49.
  putLE32(&bmpBadIndex, 46, 8);
  Bytes webpHuge = webp;  // VP8L header: 14 bits of width - 1, then of height - 1
  // Byte 20 is the VP8L signature, after the 12-byte RIFF header and the 8-byte chunk header.
  // Setting bits 0 to 27 from byte 21 fills both 14-bit fields, which claims 16384 × 16384, and
  // the higher bits of byte 24 stay 0.
  webpHuge[21] = 0xFF, webpHuge[22] = 0xFF, webpHuge[23] = 0xFF, webpHuge[24] = 0x0F;
  return {
      {"gif empty", PICTURE_GIF, {}},
      {"gif text", PICTURE_GIF, text},
      {"gif truncated", PICTURE_GIF, cut(gif, gif.size() / 2 + 400)},
      {"gif huge claimed size", PICTURE_GIF, gifHuge},
      {"gif zero frames", PICTURE_GIF, gifNoFrame},
      {"gif bad colour index", PICTURE_GIF, gifBadIndex},
      {"bmp empty", PICTURE_BMP, {}},
      {"bmp text", PICTURE_BMP, text},
      {"bmp truncated", PICTURE_BMP, cut(bmp, bmp.size() / 2)},
      {"bmp huge claimed size", PICTURE_BMP, bmpHuge},
      {"bmp bad colour index", PICTURE_BMP, bmpBadIndex},
      {"tiff empty", PICTURE_TIFF, {}},
      {"tiff text", PICTURE_TIFF, text},
      {"tiff truncated", PICTURE_TIFF, cut(tif, tif.size() / 2)},
      {"webp empty", PICTURE_WEBP, {}},
      {"webp text", PICTURE_WEBP, text},
      {"webp truncated", PICTURE_WEBP, cut(webp, webp.size() / 2)},
      {"webp huge claimed size", PICTURE_WEBP, webpHuge},
      {"heic empty", PICTURE_HEIF, {}},
      {"heic text", PICTURE_HEIF, text},
      {"heic truncated", PICTURE_HEIF, cut(heic, heic.size() / 2)},
      {"avif truncated", PICTURE_HEIF, cut(avif, avif.size() / 2)},
  };
}

// Each broken file gives no picture and a message on standard error.
TEST(PictureRead, BrokenFilesAreRefusedWithAMessage) {
  TempDir dir;
  for (const BrokenCase& c : brokenCases()) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("broken");
    // Every case overwrites the same file, and the file is written even when bytes is empty.
    writeFileBytes(path, c.bytes);
    Read r = readAs(c.kind, path);
    EXPECT_FALSE(r.im);
    // The test checks only that something was printed, not the wording.
    EXPECT_NE(r.err, "");
  }
}

// readFramed crops the picture as it stands upright: in a TIFF stored
// mirrored (Orientation 2), the top-right quadrant named is the upright
// picture's, not the stored one's; a crop that misses is said to the caller.
TEST(ReadFramed, CropsThePictureUpright) {
  TempDir dir;
  const Pixel quadrant[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<Pixel> stored(32 * 16);
  // stored holds upright column x at 31 − x, a mirror of the upright picture, whose quadrant index
  // is 2 for the bottom half plus 1 for the right half; the upright top-right quadrant is
  // therefore green.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      stored[y * 32 + (31 - x)] = quadrant[(y >= 8) * 2 + (x >= 16)];
  TestTiff t;
  t.orientation = 2;
  ASSERT_TRUE(writeTestTiff(dir.file("o.tif"), 32, 16, stored, t));
  struct Case {
    const char* crop;
    bool missed;
  } cases[] = {{"16x8+16+0", false}, {"4x4+40+0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crop);
    Framing framing;
    ASSERT_TRUE(cropGeometryFromText(c.crop, &framing.crop));
    // Stretching fills the whole 140 × 192 destination with the crop, so every pixel must come out
    // green.
    framing.fit = FIT_STRETCH;
    ImagePtr dst(imageNew(140, 192));
    FilePtr f(std::fopen(dir.file("o.tif").c_str(), "rb"));
    ASSERT_TRUE(f);
    bool missed = false;
    MessageLog quiet;
    quiet.live = false;
    bool ok = readFramed(PICTURE_TIFF, f.get(), ReadLimits(), dst.get(), 1.904762f, framing, &quiet,
                         nullptr, &missed);
    // A missed crop must both fail and set missed; a hit must succeed with missed left false.
    EXPECT_EQ(ok, !c.missed);
    EXPECT_EQ(missed, c.missed);
    if (c.missed) continue;
    int other = 0;
    for (uint32_t i = 0; i < 140 * 192; ++i) {
      Pixel p = dst->p[i];
      // Counts the pixels that are not pure green.
      other += !(p.r == 0 && p.g == 255 && p.b == 0);
    }
    EXPECT_EQ(other, 0);
  }
}

}  // namespace
