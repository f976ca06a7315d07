// files/png_read: every PNG kind read as 8-bit RGB, and the failure messages.
#include "files/png_read.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "files/file_ptr.h"
#include "support/capture.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ReadResult {
  ImagePtr im;
  std::string out;  // standard output
  std::string err;  // standard error
};

ReadResult readPng(const std::string& path) {
  ReadResult r;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return r;
  }
  captureStdout();
  captureStderr();
  r.im.reset(imageFromPNG(f.get()));
  r.err = capturedStderr();
  r.out = capturedStdout();
  return r;
}

std::vector<Pixel> pixelsOf(ImageRef im) {
  return std::vector<Pixel>(im->p, im->p + im->w * im->h);
}


// A scattered but repeatable sample value of `depth` bits.
uint16_t sampleAt(uint32_t x, uint32_t y, int c, int depth) {
  uint32_t v = (x + 1) * 2654435761u ^ (y + 1) * 40503u ^ (c + 1) * 2246822519u;
  v ^= v >> 15;
  return uint16_t(v & ((1u << depth) - 1));
}

// A sample widened or narrowed to 8 bits: low depths scale to 0..255, 16 bits
// keep the high byte.
uint8_t to8(uint16_t s, int depth) {
  if (depth == 16) return uint8_t(s >> 8);
  return uint8_t(s * 255 / ((1 << depth) - 1));
}

Pixel paletteEntry(int i) { return Pixel{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)}; }

struct KindCase {
  const char* name;
  int colorType;
  int bitDepth;
  bool interlaced;
  bool trns;  // a tRNS chunk: palette alphas, or a grey/RGB colour in use
};

const KindCase kKinds[] = {
    {"grey 1", 0, 1, false, false},
    {"grey 2 with tRNS", 0, 2, false, true},
    {"grey 4", 0, 4, false, false},
    {"grey 8 with tRNS", 0, 8, false, true},
    {"grey 16", 0, 16, false, false},
    {"grey+alpha 8", 4, 8, false, false},
    {"grey+alpha 16", 4, 16, false, false},
    {"palette 1", 3, 1, false, false},
    {"palette 2", 3, 2, false, false},
    {"palette 4 with tRNS", 3, 4, false, true},
    {"palette 8", 3, 8, false, false},
    {"palette 8 with tRNS", 3, 8, false, true},
    {"rgb 8", 2, 8, false, false},
    {"rgb 8 with tRNS", 2, 8, false, true},
    {"rgb 16 with tRNS", 2, 16, false, true},
    {"rgba 8", 6, 8, false, false},
    {"rgba 16", 6, 16, false, false},
    {"interlaced grey 1", 0, 1, true, false},
    {"interlaced grey+alpha 8", 4, 8, true, false},
    {"interlaced palette 4 with tRNS", 3, 4, true, true},
    {"interlaced rgb 8", 2, 8, true, false},
    {"interlaced rgba 16", 6, 16, true, false},
};

// The fixture for one kind, and the RGB picture a reader must make of it.
TestPng kindPng(const KindCase& k, std::vector<Pixel>& want) {
  TestPng t;
  t.w = 13;  // odd sizes leave partial Adam7 blocks at the edges
  t.h = 11;
  t.colorType = k.colorType;
  t.bitDepth = k.bitDepth;
  t.interlaced = k.interlaced;
  int channels = pngChannels(k.colorType);
  for (uint32_t y = 0; y < t.h; ++y)
    for (uint32_t x = 0; x < t.w; ++x)
      for (int c = 0; c < channels; ++c) t.samples.push_back(sampleAt(x, y, c, k.bitDepth));
  if (k.colorType == 3) {
    for (int i = 0; i < (1 << k.bitDepth); ++i) t.palette.push_back(paletteEntry(i));
    if (k.trns)
      for (int i = 0; i < (1 << k.bitDepth); ++i) t.trnsAlpha.push_back(uint8_t(i * 85));
  } else if (k.trns) {
    t.trnsColor = true;  // the colour of pixel (0, 0): it must not turn black
    for (int c = 0; c < 3 && c < channels; ++c) t.trnsValue[c] = t.samples[c];
  }
  for (size_t i = 0; i < t.samples.size(); i += channels) {
    const uint16_t* s = &t.samples[i];
    if (k.colorType == 3) {
      want.push_back(paletteEntry(s[0]));
    } else if (k.colorType == 0 || k.colorType == 4) {
      uint8_t v = to8(s[0], k.bitDepth);
      want.push_back(Pixel{v, v, v});
    } else {
      want.push_back(Pixel{to8(s[0], k.bitDepth), to8(s[1], k.bitDepth), to8(s[2], k.bitDepth)});
    }
  }
  return t;
}

TEST(PngRead, EveryKindGivesItsStoredColoursAsRgb) {
  TempDir dir;
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::vector<Pixel> want;
    std::string path = dir.file("kind.png");
    ASSERT_TRUE(makeTestPng(path, kindPng(k, want)));
    ReadResult r = readPng(path);
    ASSERT_TRUE(r.im);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.im->w, 13u);
    EXPECT_EQ(r.im->h, 11u);
    EXPECT_EQ(pixelDiff(pixelsOf(r.im.get()), want, 13), "");
  }
}

// Interlaced rows are kept as stored and turned into RGB by the reader
// itself: for every kind they must come out as libpng's transformations
// make the same picture stored without interlacing.
TEST(PngRead, InterlacedKindsMatchTheirPlainTwins) {
  TempDir dir;
  for (const KindCase& k : kKinds) {
    if (k.interlaced) continue;
    SCOPED_TRACE(k.name);
    std::vector<Pixel> want;
    TestPng t = kindPng(k, want);
    ASSERT_TRUE(makeTestPng(dir.file("plain.png"), t));
    t.interlaced = true;
    ASSERT_TRUE(makeTestPng(dir.file("interlaced.png"), t));
    ReadResult plain = readPng(dir.file("plain.png"));
    ReadResult interlaced = readPng(dir.file("interlaced.png"));
    ASSERT_TRUE(plain.im && interlaced.im);
    EXPECT_EQ(pixelDiff(pixelsOf(interlaced.im.get()), pixelsOf(plain.im.get()), 13), "");
  }
}

// Interlaced pictures are gathered pass by pass and put back together; small
// sizes leave some of the seven passes empty, and libpng skips those.
TEST(PngRead, InterlacedPicturesOfEverySmallSize) {
  TempDir dir;
  for (uint32_t w = 1; w <= 10; ++w) {
    for (uint32_t h = 1; h <= 10; ++h) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      TestPng t;
      t.w = w;
      t.h = h;
      t.interlaced = true;
      std::vector<Pixel> want;
      for (uint32_t i = 0; i < w * h; ++i) {
        Pixel p{uint8_t(sampleAt(i, 0, 0, 8)), uint8_t(sampleAt(i, 1, 1, 8)), uint8_t(i)};
        want.push_back(p);
        t.samples.insert(t.samples.end(), {p.r, p.g, p.b});
      }
      ASSERT_TRUE(makeTestPng(dir.file("i.png"), t));
      ReadResult r = readPng(dir.file("i.png"));
      ASSERT_TRUE(r.im);
      EXPECT_EQ(pixelDiff(pixelsOf(r.im.get()), want, w), "");
    }
  }
}

TEST(PngRead, OnePixelPicture) {
  TempDir dir;
  ASSERT_TRUE(makeRgbPng(dir.file("one.png"), 1, 1, {Pixel{12, 34, 56}}));
  ReadResult r = readPng(dir.file("one.png"));
  ASSERT_TRUE(r.im);
  EXPECT_EQ(r.im->w, 1u);
  EXPECT_EQ(r.im->h, 1u);
  EXPECT_EQ(pixelDiff(pixelsOf(r.im.get()), {Pixel{12, 34, 56}}, 1), "");
}

TEST(PngRead, RealRgbPictureMatchesOracle) {
  std::string path = std::string(VORLIX_TEST_DATA) + "/pictures/horse_400x328.png";
  DecodedPng want = readTestPng(path);
  ASSERT_TRUE(want.ok);
  ReadResult r = readPng(path);
  ASSERT_TRUE(r.im);
  EXPECT_EQ(r.im->w, 400u);
  EXPECT_EQ(r.im->h, 328u);
  EXPECT_EQ(pixelDiff(pixelsOf(r.im.get()), want.px, 400), "");
}

// The logo's transparent surround stores near-white: it must come out as
// stored, not blended towards a background.
TEST(PngRead, TransparentPixelsKeepStoredColour) {
  ReadResult r = readPng(std::string(VORLIX_TEST_DATA) + "/pictures/logo_500x500_rgba.png");
  ASSERT_TRUE(r.im);
  ASSERT_EQ(r.im->w, 500u);
  ASSERT_EQ(r.im->h, 500u);
  for (Pixel p : {r.im->p[0], r.im->p[499], r.im->p[500 * 499]}) {
    SCOPED_TRACE(std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b));
    EXPECT_GE(p.r, 200);
    EXPECT_GE(p.g, 200);
    EXPECT_GE(p.b, 200);
  }
}

Bytes cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
Bytes flipped(Bytes b, size_t at) {
  b[at] ^= 0xFF;
  return b;
}
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// A header for an RGB picture of any size, then image data for its first
// `rows` rows (all black; a token when 0) and IEND.
Bytes headerOnly(uint32_t w, uint32_t h, bool interlaced = false, uint32_t rows = 0) {
  Bytes data{0, 0};
  if (rows > 0) {
    Bytes raw(size_t(rows) * (size_t(w) * 3 + 1), 0);
    uLongf len = compressBound(uLong(raw.size()));
    data.resize(len);
    compress(data.data(), &len, raw.data(), uLong(raw.size()));
    data.resize(len);
  }
  return joined({pngSignature(), pngChunk("IHDR", pngIhdrData(w, h, 8, 2, interlaced)),
                 pngChunk("IDAT", data), pngChunk("IEND", {})});
}

struct BadCase {
  const char* name;
  Bytes file;
  const char* out;
  bool libpngSpeaks;  // libpng's own message expected on standard error
};

TEST(PngRead, BadFilesAreRefusedWithTheirMessage) {
  TempDir dir;
  std::vector<Pixel> noise;
  for (uint32_t i = 0; i < 64 * 64; ++i)
    noise.push_back(Pixel{uint8_t(sampleAt(i, 1, 0, 8)), uint8_t(sampleAt(i, 2, 0, 8)), 0});
  ASSERT_TRUE(makeRgbPng(dir.file("good.png"), 64, 64, noise));
  Bytes good = readFileBytes(dir.file("good.png"));
  ASSERT_GT(good.size(), 1000u);
  const char* notPng = "[read_png_file] File is not recognized as a PNG file";
  const char* initIo = "[read_png_file] Error during init_io";
  const char* readImage = "[read_png_file] Error during read_image";
  const BadCase cases[] = {
      {"text file", Bytes{'h', 'e', 'l', 'l', 'o', ',', ' ', 'P', 'N', 'G', '\n'}, notPng, false},
      {"empty file", Bytes{}, notPng, false},
      {"seven bytes of signature", cut(good, 7), notPng, false},
      {"signature only", cut(good, 8), initIo, true},
      {"cut inside IHDR", cut(good, 20), initIo, true},
      {"IHDR checksum wrong", flipped(good, 29), initIo, true},
      {"wider than the limit", headerOnly(IMAGE_MAX_SIDE + 1, 1), initIo, true},
      {"taller than the limit", headerOnly(1, IMAGE_MAX_SIDE + 1), initIo, true},
      {"width beyond PNG range", headerOnly(0x80000000u, 1), initIo, true},
      {"pixels beyond 4 GiB", headerOnly(1000000, 1000000), initIo, true},
      {"over the area limit", headerOnly(16385, 16384), initIo, true},
      {"interlaced, over the area limit", headerOnly(30000, 30000, true), initIo, true},
      {"interlaced, over the buffer budget", headerOnly(16000, 16000, true), initIo, true},
      {"interlaced, more data than the file holds", headerOnly(9000, 9000, true), readImage, true},
      {"cut inside the rows", cut(good, good.size() / 2), readImage, true},
      {"corrupt image data", flipped(good, good.size() / 2), readImage, true},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(dir.file("bad.png"), c.file);
    ReadResult r = readPng(dir.file("bad.png"));
    EXPECT_FALSE(r.im);
    EXPECT_EQ(r.out, c.out);
    if (c.libpngSpeaks) {
      EXPECT_NE(r.err, "");
    }
  }
}

// Chunks that do not shape the pixels (text, colour profile, gamma, unknown
// ones) are skipped without changing the picture.
TEST(PngRead, AncillaryChunksAreSkipped) {
  TempDir dir;
  std::vector<Pixel> px{{1, 2, 3}, {40, 50, 60}, {200, 100, 0}, {9, 9, 9}};
  ASSERT_TRUE(makeRgbPng(dir.file("plain.png"), 2, 2, px));
  Bytes plain = readFileBytes(dir.file("plain.png"));
  const size_t afterIhdr = 8 + 25;
  Bytes extra = joined({pngChunk("tEXt", {'k', 0, 'v'}), pngChunk("gAMA", {0, 0, 0xB1, 0x8F}),
                        pngChunk("iCCP", {'p', 0, 0, 0x78}), pngChunk("vpAg", Bytes(9, 0))});
  writeFileBytes(dir.file("chunks.png"),
                 joined({Bytes(plain.begin(), plain.begin() + afterIhdr), extra,
                         Bytes(plain.begin() + afterIhdr, plain.end())}));
  ReadResult r = readPng(dir.file("chunks.png"));
  ASSERT_TRUE(r.im);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(pixelDiff(pixelsOf(r.im.get()), px, 2), "");
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;  // the sanitizer's shadow needs the whole address space
#else
constexpr bool kSanitized = false;
#endif

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Lets the process map only `mb` more megabytes, so that even an allocation
// that is never touched fails.
void capAddressSpace(long mb) {
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(mb) << 20);
  rlimit lim{cap, cap};
  setrlimit(RLIMIT_AS, &lim);
}

// Runs in a death-test child: reads `path` and exits 0 when the reader gave
// null after `want` on standard output and the peak memory rose by less than
// `budgetMb`. Says what it saw on standard error for a failing test.
[[noreturn]] void readWithinBudget(const std::string& path, const char* want, long budgetMb,
                                   bool capSpace) {
  if (capSpace && !kSanitized) capAddressSpace(budgetMb);
  long before = peakRssKb();
  FilePtr f(std::fopen(path.c_str(), "rb"));
  captureStdout();
  ImagePtr im(f ? imageFromPNG(f.get()) : nullptr);
  std::string out = capturedStdout();
  long riseMb = (peakRssKb() - before) / 1024;
  std::fprintf(stderr, "image %d, out \"%s\", memory rose %ld MB\n", im ? 1 : 0, out.c_str(),
               riseMb);
  std::_Exit(!im && out == want && riseMb < budgetMb ? 0 : 1);
}

// A 141-byte file whose tEXt chunk claims 0x7FFFFFFF bytes made libpng
// allocate and clear 2 GB before finding the file short. Also a picture
// within the limits in a few hundred bytes (16000 x 16000 plain, 9000 x 9000
// interlaced, a 232 MiB buffer): its pixel memory must follow the rows really
// decoded, not the claim.
TEST(PngReadDeathTest, ClaimsBeyondTheFileCostNoMemory) {
  TempDir dir;
  Bytes bomb = joined({pngSignature(),
                       pngChunk("IHDR", pngIhdrData(1, 1, 8, 2)),
                       {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't'}});
  bomb.resize(141, 'x');
  writeFileBytes(dir.file("bomb.png"), bomb);
  writeFileBytes(dir.file("huge.png"), headerOnly(16000, 16000, false, 2));
  writeFileBytes(dir.file("interlaced.png"), headerOnly(9000, 9000, true, 2));
  EXPECT_EXIT(
      readWithinBudget(dir.file("bomb.png"), "[read_png_file] Error during init_io", 64, false),
      testing::ExitedWithCode(0), "");
  for (const char* name : {"huge.png", "interlaced.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(
        readWithinBudget(dir.file(name), "[read_png_file] Error during read_image", 64, true),
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
