// files/jpeg_read: grey, colour, CMYK and YCCK JPEGs read as RGB, and bad files.
#include "files/jpeg_read.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "files/file_ptr.h"
#include "support/capture.h"
#include "support/pipe_feed.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ReadResult {
  ImagePtr im;
  std::string out;
  std::string err;
};

ReadResult readJpeg(const std::string& path) {
  ReadResult r;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return r;
  }
  captureStdout();
  captureStderr();
  r.im.reset(imageFromJPG(f.get()));
  r.err = capturedStderr();
  r.out = capturedStdout();
  return r;
}

const std::string kCamera = std::string(VORLIX_TEST_DATA) + "/pictures/camera_512x512_grey.jpg";

// A 16 x 16 JPEG of one colour, `in` holding one pixel's components in the
// input colour space. Quality 100 keeps the decoded colour close.
void makeUniformJpeg(const std::string& path, J_COLOR_SPACE inSpace, const Bytes& in,
                     J_COLOR_SPACE fileSpace, bool adobe) {
  const int side = 16;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);  // test input is valid: the default exit is fine
  jpeg_create_compress(&c);
  FilePtr f(std::fopen(path.c_str(), "wb"));
  ASSERT_TRUE(f);
  jpeg_stdio_dest(&c, f.get());
  c.image_width = side;
  c.image_height = side;
  c.input_components = int(in.size());
  c.in_color_space = inSpace;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, fileSpace);
  jpeg_set_quality(&c, 100, TRUE);
  c.write_Adobe_marker = adobe;
  jpeg_start_compress(&c, TRUE);
  Bytes line;
  for (int x = 0; x < side; ++x) line.insert(line.end(), in.begin(), in.end());
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
}

// The grey samples of a greyscale JPEG, decoded with libjpeg directly.
Bytes decodeGreyJpeg(const std::string& path, uint32_t* w, uint32_t* h) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  FilePtr f(std::fopen(path.c_str(), "rb"));
  jpeg_stdio_src(&d, f.get());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  *w = d.output_width;
  *h = d.output_height;
  Bytes grey(size_t(d.output_width) * d.output_height * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = grey.data() + size_t(d.output_scanline) * d.output_width * d.output_components;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return grey;
}

TEST(JpegRead, GreyPictureGivesEqualChannels) {
  uint32_t w = 0, h = 0;
  Bytes grey = decodeGreyJpeg(kCamera, &w, &h);
  ASSERT_EQ(grey.size(), size_t(512) * 512);
  ReadResult r = readJpeg(kCamera);
  ASSERT_TRUE(r.im);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.im->w, w);
  ASSERT_EQ(r.im->h, h);
  std::vector<Pixel> want;
  for (uint8_t v : grey) want.push_back(Pixel{v, v, v});
  EXPECT_EQ(pixelDiff(std::vector<Pixel>(r.im->p, r.im->p + w * h), want, w), "");
}

struct ColourCase {
  const char* name;
  J_COLOR_SPACE inSpace;
  Bytes in;  // stored components
  J_COLOR_SPACE fileSpace;
  bool adobe;
  Pixel want;
};

// CMYK with an Adobe marker is stored inverted (255 = no ink): r = c * k / 255.
// Without the marker it is stored plainly: r = (255 - c) * (255 - k) / 255.
const ColourCase kColours[] = {
    {"rgb red", JCS_RGB, {255, 0, 0}, JCS_YCbCr, false, {255, 0, 0}},
    {"rgb mixed", JCS_RGB, {40, 160, 220}, JCS_YCbCr, false, {40, 160, 220}},
    {"adobe cmyk, no ink", JCS_CMYK, {255, 255, 255, 255}, JCS_CMYK, true, {255, 255, 255}},
    {"adobe cmyk, full cyan", JCS_CMYK, {0, 255, 255, 255}, JCS_CMYK, true, {0, 255, 255}},
    {"adobe cmyk, half black", JCS_CMYK, {255, 255, 255, 127}, JCS_CMYK, true, {127, 127, 127}},
    {"adobe cmyk, mixed", JCS_CMYK, {200, 100, 50, 220}, JCS_CMYK, true, {172, 86, 43}},
    {"plain cmyk, magenta", JCS_CMYK, {0, 255, 0, 0}, JCS_CMYK, false, {255, 0, 255}},
    {"plain cmyk, mixed", JCS_CMYK, {55, 155, 205, 35}, JCS_CMYK, false, {172, 86, 43}},
    {"adobe ycck, mixed", JCS_CMYK, {200, 100, 50, 220}, JCS_YCCK, true, {172, 86, 43}},
};

TEST(JpegRead, ColourAndCmykPicturesGiveRgb) {
  TempDir dir;
  const int tolerance = 4;
  for (const ColourCase& c : kColours) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("colour.jpg");
    makeUniformJpeg(path, c.inSpace, c.in, c.fileSpace, c.adobe);
    ReadResult r = readJpeg(path);
    ASSERT_TRUE(r.im);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.im->w, 16u);
    ASSERT_EQ(r.im->h, 16u);
    for (uint32_t i : {0u, 17u * 7, 16u * 16 - 1}) {
      Pixel p = r.im->p[i];
      EXPECT_NEAR(p.r, c.want.r, tolerance) << "pixel " << i;
      EXPECT_NEAR(p.g, c.want.g, tolerance) << "pixel " << i;
      EXPECT_NEAR(p.b, c.want.b, tolerance) << "pixel " << i;
    }
  }
}

Bytes cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

struct BadCase {
  const char* name;
  Bytes file;
  const char* err;  // libjpeg's whole message
};

// A fatal libjpeg error returns null after the library's one-line message;
// the process lives on and the next file reads normally.
TEST(JpegRead, BadFilesGiveNullAndLibjpegMessage) {
  TempDir dir;
  ASSERT_TRUE(makeRgbPng(dir.file("p.png"), 2, 2, std::vector<Pixel>(4, Pixel{1, 2, 3})));
  Bytes camera = readFileBytes(kCamera);
  const BadCase cases[] = {
      {"PNG data", readFileBytes(dir.file("p.png")), "Not a JPEG file: starts with 0x89 0x50\n"},
      {"empty file", {}, "Empty input file\n"},
      {"start-of-image marker only", cut(camera, 2),
       "Premature end of JPEG file\nJPEG datastream contains no image\n"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(dir.file("bad.jpg"), c.file);
    ReadResult r = readJpeg(dir.file("bad.jpg"));
    EXPECT_FALSE(r.im);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  ReadResult after = readJpeg(kCamera);
  EXPECT_TRUE(after.im);
}

// A file that ends inside the image data draws a warning and still gives the
// whole picture.
TEST(JpegRead, CutImageDataWarnsAndGoesOn) {
  TempDir dir;
  Bytes camera = readFileBytes(kCamera);
  writeFileBytes(dir.file("cut.jpg"), cut(camera, camera.size() / 2));
  ReadResult r = readJpeg(dir.file("cut.jpg"));
  ASSERT_TRUE(r.im);
  EXPECT_EQ(r.im->w, 512u);
  EXPECT_EQ(r.im->h, 512u);
  EXPECT_NE(r.err.find("Premature end of JPEG file"), std::string::npos) << r.err;
}

// A greyscale JPEG of side x side pixels (a diagonal ramp) written by
// libjpeg: progressive in libjpeg's usual ten-or-fewer scans, or with every
// coefficient sent on its own in two successive-approximation steps, a valid
// file of 128 scans.
void makeProgressiveGreyJpeg(const std::string& path, int side, bool everyCoefficient) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FilePtr f(std::fopen(path.c_str(), "wb"));
  ASSERT_TRUE(f);
  jpeg_stdio_dest(&c, f.get());
  c.image_width = JDIMENSION(side);
  c.image_height = JDIMENSION(side);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  std::vector<jpeg_scan_info> scans{{1, {0}, 0, 0, 0, 1}, {1, {0}, 0, 0, 1, 0}};
  for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 0, 1});
  for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 1, 0});
  if (everyCoefficient) {
    c.scan_info = scans.data();
    c.num_scans = int(scans.size());
  }
  jpeg_start_compress(&c, TRUE);
  Bytes line(static_cast<size_t>(side));
  while (c.next_scanline < c.image_height) {
    int y = int(c.next_scanline);
    for (int x = 0; x < side; ++x) line[size_t(x)] = uint8_t((x + y) * 255 / (2 * side));
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
}

// A progressive picture is read as libjpeg decodes it; one of more than 100
// scans (here a valid one of 128, each a pass over the picture) is refused.
TEST(JpegRead, ProgressivePicturesUpToTheScanLimit) {
  TempDir dir;
  for (bool everyCoefficient : {false, true}) {
    SCOPED_TRACE(everyCoefficient ? "128 scans" : "simple progression");
    std::string path = dir.file("prog.jpg");
    makeProgressiveGreyJpeg(path, 48, everyCoefficient);
    uint32_t w = 0, h = 0;
    Bytes grey = decodeGreyJpeg(path, &w, &h);
    ReadResult r = readJpeg(path);
    if (everyCoefficient) {
      EXPECT_FALSE(r.im);
      EXPECT_EQ(r.err, "JPEG image has more than 100 scans\n");
      continue;
    }
    ASSERT_TRUE(r.im);
    EXPECT_EQ(r.err, "");
    std::vector<Pixel> want;
    for (uint8_t v : grey) want.push_back(Pixel{v, v, v});
    EXPECT_EQ(pixelDiff(std::vector<Pixel>(r.im->p, r.im->p + w * h), want, w), "");
  }
}

void putBE16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void putSegment(Bytes& b, uint8_t marker, const Bytes& body) {
  b.insert(b.end(), {0xFF, marker});
  putBE16(b, unsigned(body.size() + 2));
  b.insert(b.end(), body.begin(), body.end());
}

// A JPEG of `comps` components claiming w x h pixels with start-of-frame
// `sof`: tables, one scan of all components and a few bytes of data. Huffman
// tables hold one 1-bit code (no difference, end of block).
Bytes claimedJpeg(uint8_t sof, unsigned w, unsigned h, uint8_t comps = 1) {
  Bytes b{0xFF, 0xD8};
  Bytes dqt(65, 1);
  dqt[0] = 0;
  putSegment(b, 0xDB, dqt);
  Bytes frame{8};
  putBE16(frame, h);
  putBE16(frame, w);
  frame.push_back(comps);
  for (uint8_t c = 1; c <= comps; ++c) frame.insert(frame.end(), {c, 0x11, 0});
  putSegment(b, sof, frame);
  for (uint8_t table : {0x00, 0x10}) {
    Bytes dht{table, 1};
    dht.resize(17 + 1, 0);
    putSegment(b, 0xC4, dht);
  }
  bool progressive = sof == 0xC2;
  Bytes scan{comps};
  for (uint8_t c = 1; c <= comps; ++c) scan.insert(scan.end(), {c, 0});
  scan.insert(scan.end(), {0, uint8_t(progressive ? 0 : 63), 0});
  putSegment(b, 0xDA, scan);
  b.insert(b.end(), {0x3F, 0x3F, 0xFF, 0xD9});
  return b;
}

struct ClaimCase {
  const char* name;
  Bytes file;
  uint64_t maxPixels;
  std::string err;
};

ReadResult readJpegFrom(std::FILE* f, uint64_t maxPixels) {
  ReadResult r;
  ReadLimits limits;
  limits.maxPixels = maxPixels;
  captureStdout();
  captureStderr();
  r.im.reset(imageFromJPG(f, limits));
  r.err = capturedStderr();
  r.out = capturedStdout();
  return r;
}

// A few bytes claiming a huge picture are refused: over the area limit from
// the header; a multi-scan one whose coefficient buffer would pass the budget
// from the header too, before libjpeg sizes the buffer (a 119-byte progressive
// file claiming 30000 x 30000 took 4.4 GB and 28 s); and one within both that
// its file is far too short for when the file ends, counting the bytes read,
// so that a pipe is judged like a file. Raising the limit raises both.
TEST(JpegRead, ClaimsBeyondTheLimitsOrTheFileAreRefused) {
  auto tooShort = [](const Bytes& file, const char* size) {
    return "JPEG file of " + std::to_string(file.size()) + " bytes is too short for a " + size +
           " image\n";
  };
  Bytes progressive = claimedJpeg(0xC2, 11000, 11000);  // a 231 MiB buffer: within the budget
  Bytes sequential = claimedJpeg(0xC0, 16000, 16000);
  Bytes huge = claimedJpeg(0xC0, 30000, 30000);
  const ClaimCase cases[] = {
      {"progressive, too short", progressive, READ_DEFAULT_MAX_PIXELS,
       tooShort(progressive, "11000x11000")},
      {"progressive over the default buffer budget", claimedJpeg(0xC2, 16000, 16000),
       READ_DEFAULT_MAX_PIXELS,
       "Image needs a 489 MiB buffer, over the -maxpixels budget of 256 MiB\n"},
      {"sequential, too short", sequential, READ_DEFAULT_MAX_PIXELS,
       tooShort(sequential, "16000x16000")},
      {"over the area limit", huge, READ_DEFAULT_MAX_PIXELS,
       "Image of 30000x30000 pixels is over the -maxpixels limit of 268435456\n"},
      {"limit raised, then too short", huge, 1000000000, tooShort(huge, "30000x30000")},
      {"three-component progressive over the buffer budget", claimedJpeg(0xC2, 1000, 1000, 3),
       4000000, "Image needs a 6 MiB buffer, over the -maxpixels budget of 3 MiB\n"},
  };
  for (const ClaimCase& c : cases) {
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pipe ? ", through a pipe" : ", from a file"));
      TempDir dir;
      writeFileBytes(dir.file("claim.jpg"), c.file);
      FilePtr file(pipe ? nullptr : std::fopen(dir.file("claim.jpg").c_str(), "rb"));
      PipeFeed feed(c.file);
      ReadResult r = readJpegFrom(pipe ? feed.f : file.get(), c.maxPixels);
      EXPECT_FALSE(r.im);
      EXPECT_EQ(r.err, c.err);
    }
  }
  // Files of a size they can hold read, with the library's warning.
  for (const Bytes& file : {claimedJpeg(0xC0, 64, 64), claimedJpeg(0xC2, 64, 64, 3)}) {
    PipeFeed feed(file);
    ReadResult r = readJpegFrom(feed.f, READ_DEFAULT_MAX_PIXELS);
    ASSERT_TRUE(r.im);
    EXPECT_EQ(r.err, "Corrupt JPEG data: premature end of data segment\n");
  }
}

}  // namespace
