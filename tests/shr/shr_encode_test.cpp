// shr/shr_encode: grey palettes, the luminance order, and whole pictures
// encoded, walked and rendered back to the dithered image.
#include "shr/shr_encode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "shr/palette_search.h"
#include "support/apf_walk.h"
#include "support/capture.h"
#include "support/reference_search.h"
#include "support/dither_cases.h"

namespace {

class Shr : public testing::Test {
 protected:
  void SetUp() override {
    initGreyPals();
  }
};

ImagePtr picture(Pixel (*at)(uint32_t x, uint32_t y)) {
  ImagePtr im(imageNew(320, 200));
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) im->p[y * 320 + x] = at(x, y);
  return im;
}

Pixel gradient(uint32_t x, uint32_t y) {
  uint32_t n = (x * 2654435761u + y * 40503u) >> 27;  // a little fixed noise
  return Pixel{uint8_t(x * 255 / 319), uint8_t(y * 255 / 199), uint8_t((x + y + n * 8) % 256)};
}

// Runs the encoder into memory; the file bytes, the progress and the result.
struct Encoded {
  std::vector<uint8_t> file;
  std::string out;
  bool ok;
};
Encoded encode(ImageRef im, int quality, const Dither& alg, fileType ft = FTC00002,
               LinePacker pack = packBytes, int threads = 0, LineSearch search = nullptr,
               const ShrPictureSource* source = nullptr) {
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  captureStdout();
  Encoded r;
  ShrEncodeSettings settings;
  settings.threads = threads;
  settings.pack = pack;
  settings.search = search;
  settings.fixedSeed = true;
  settings.seed = 7;
  settings.source = source;
  r.ok = GS320DitherWith(alg, im, quality, ft, f, settings);
  r.out = capturedStdout();
  std::fclose(f);
  r.file.assign(buf, buf + size);
  std::free(buf);
  return r;
}

TEST_F(Shr, GreyPalettesComeFromTheTable) {
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 16; ++j) {
      EXPECT_EQ(greyPals[i][j].r, lumiVals[i][j]);
      EXPECT_EQ(greyPals[i][j].g, lumiVals[i][j]);
      EXPECT_EQ(greyPals[i][j].b, lumiVals[i][j]);
    }
  Pixel a{255, 0, 0}, b{0, 0, 255};
  EXPECT_GT(comparePixelLumi(&a, &b), 0);  // 77 x 255 against 28 x 255
  EXPECT_EQ(paletteLumiDistance(greyPals[0], greyPals[0]), 0);
  Pixel flat[16];
  for (Pixel& p : flat) p = Pixel{119, 119, 119};
  EXPECT_EQ(paletteLumiDistance(flat, greyPals[6]), paletteLumiDistance(flat, greyPals[7]));
}

// Distinct colours of equal luminance, such as (68, 0, 0) and (0, 0, 187),
// keep their order: the file's codes depend on it.
TEST_F(Shr, LuminanceSortKeepsTiesInOrder) {
  const Pixel pool[] = {{68, 0, 0},   {0, 0, 187},   {136, 0, 0}, {0, 0, 0},  {17, 17, 17},
                        {255, 255, 255}, {0, 34, 0}, {51, 0, 68}, {68, 0, 17}, {0, 17, 102}};
  ASSERT_EQ(pixelLumi(pool[0]), pixelLumi(pool[1]));
  std::mt19937 rng(5);
  for (int t = 0; t < 500; ++t) {
    Pixel got[16];
    for (Pixel& p : got) p = pool[rng() % 10];
    std::vector<Pixel> want(got, got + 16);
    std::stable_sort(want.begin(), want.end(),
                     [](Pixel a, Pixel b) { return pixelLumi(a) < pixelLumi(b); });
    sortPixelsOnLumi(got, 16);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(got[i] == want[i]) << "case " << t << " entry " << i;
  }
}

TEST_F(Shr, UniformPictures) {
  struct Case {
    Pixel colour;
    uint8_t greyPalette;
    uint16_t word;
  } cases[] = {{{255, 255, 255}, 11, 0x0FFF}, {{0, 0, 0}, 3, 0x0000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.colour.r));
    ImagePtr im(imageNew(320, 200));
    for (uint32_t i = 0; i < 320 * 200; ++i) im->p[i] = c.colour;
    Encoded r = encode(im.get(), 16, EDIFF);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.file.size(), 8144u);  // every line packs to E7 00
    ApfFile apf;
    std::string err;
    ASSERT_TRUE(apfWalk(r.file, &apf, &err)) << err;
    for (int y = 0; y < 200; ++y) {
      EXPECT_EQ(apf.mode[y], c.greyPalette);
      EXPECT_EQ(apf.packedLen[y], 2);
      for (uint16_t w : apf.multipal[y]) EXPECT_EQ(w, c.word);
    }
    for (uint8_t b : apf.lines) EXPECT_EQ(b, 0);
  }
}

TEST_F(Shr, FileShowsTheDitheredPicture) {
  for (DitherType alg : {EDIFF, ATKIN}) {
    SCOPED_TRACE(alg);
    ImagePtr im = picture(gradient);
    Encoded r = encode(im.get(), 2, alg);
    ASSERT_TRUE(r.ok);
    ApfFile apf;
    std::string err;
    ASSERT_TRUE(apfWalk(r.file, &apf, &err)) << err;
    std::vector<Pixel> shown = apfRender(apf);
    for (size_t i = 0; i < shown.size(); ++i)
      ASSERT_TRUE(shown[i] == im->p[i]) << "pixel " << i % 320 << "," << i / 320;
    for (int y = 0; y < 200; ++y) {
      Pixel pal[16];
      for (int k = 0; k < 16; ++k) pal[k] = apfColour(apf.multipal[y][k]);
      for (int k = 1; k < 16; ++k) EXPECT_LE(pixelLumi(pal[k - 1]), pixelLumi(pal[k])) << y;
      int best = 0;
      for (int i = 1; i < 15; ++i)
        if (paletteLumiDistance(pal, greyPals[i]) < paletteLumiDistance(pal, greyPals[best]))
          best = i;
      EXPECT_EQ(apf.mode[y], best) << y;
    }
  }
}

TEST_F(Shr, ProgressCountsEveryLineWithTheGivenQuality) {
  ImagePtr im = picture(gradient);
  Encoded r = encode(im.get(), -3, EDIFF);
  EXPECT_EQ(r.out.rfind("\rquantizing with quality -3: line   1", 0), 0u);
  EXPECT_NE(r.out.find("\rquantizing with quality -3: line  99\r"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 38), "\rquantizing with quality -3: line 200\n");
}

// The plain search, line by line, gives the file; the fast one on any number
// of threads must give the same bytes.
TEST_F(Shr, FixedSeedGivesTheSameFileOnAnyNumberOfThreads) {
  ImagePtr one = picture(gradient);
  std::vector<uint8_t> expected =
      encode(one.get(), 4, ATKIN, FTC00002, packBytes, 1, referenceDitherPalette).file;
  for (int threads : {0, 1, 2, 5}) {
    ImagePtr im = picture(gradient);
    EXPECT_EQ(encode(im.get(), 4, ATKIN, FTC00002, packBytes, threads).file, expected) << threads;
  }
}

int packCalls = 0;
bool packerFailingAtLine5(const void* vp, uint32_t len, obuf* out) {
  return ++packCalls == 6 ? false : packBytes(vp, len, out);
}

TEST_F(Shr, OutOfMemoryWhilePackingIsReportedAndWritesNothing) {
  ImagePtr im = picture(gradient);
  packCalls = 0;
  captureStderr();
  Encoded r = encode(im.get(), 1, EDIFF, FTC00002, packerFailingAtLine5);
  EXPECT_EQ(capturedStderr(), "Out of memory in GS320Dither.\n");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.file.empty());
}

TEST_F(Shr, OtherFileKinds) {
  ImagePtr im = picture(gradient);
  Encoded raw = encode(im.get(), 1, EDIFF, FTC10002);
  ASSERT_TRUE(raw.ok);
  ASSERT_EQ(raw.file.size(), 38400u);
  // Each palette is stored last entry first, so the brightest word leads.
  for (int y = 0; y < 200; ++y) {
    const uint8_t* pal = &raw.file[32000 + 32 * size_t(y)];
    Pixel first = apfColour(uint16_t(pal[0] | pal[1] << 8));
    Pixel last = apfColour(uint16_t(pal[30] | pal[31] << 8));
    EXPECT_GE(pixelLumi(first), pixelLumi(last));
  }
  ImagePtr again = picture(gradient);
  Encoded none = encode(again.get(), 1, EDIFF, FTC10001);
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.file.empty());
}

// A picture still arriving row by row, as the driver's reader delivers it:
// `rows` rows of `from` are copied into the working picture one at a time,
// each announced final, then the reader's own message; false when the
// picture is cut short.
struct ArrivingPicture {
  ImageRef from;
  ImageRef into;
  uint32_t rows;
};

bool arrive(void* ctx, ShrRowGate* gate) {
  ArrivingPicture* a = static_cast<ArrivingPicture*>(ctx);
  for (uint32_t y = 0; y < a->rows; ++y) {
    std::copy(a->from->p + y * 320, a->from->p + (y + 1) * 320, a->into->p + y * 320);
    shrRowsFinal(gate, y + 1);
    if (y % 16 == 0) std::this_thread::yield();  // let the searches catch up
  }
  std::printf("read\n");
  return a->rows == 200;
}

// Searches that start on rows as they arrive give the file and the output of
// reading first and encoding afterwards, whatever the threads; a picture that
// can't be read gives no file and no progress.
TEST_F(Shr, SearchesOnArrivingRowsGiveTheSameFile) {
  ImagePtr whole = picture(gradient);
  Encoded want = encode(ImagePtr(imageCopy(whole.get())).get(), 1, EDIFF);
  ASSERT_TRUE(want.ok);
  for (int threads : {1, 2, 4}) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(testing::Message() << threads << " threads, run " << run);
      ImagePtr into(imageNew(320, 200));
      ArrivingPicture a{whole.get(), into.get(), 200};
      ShrPictureSource source{arrive, &a};
      Encoded got = encode(into.get(), 1, EDIFF, FTC00002, packBytes, threads, nullptr, &source);
      EXPECT_TRUE(got.ok);
      EXPECT_EQ(got.out, "read\n" + want.out);
      EXPECT_TRUE(got.file == want.file);
    }
    ImagePtr into(imageNew(320, 200));
    ArrivingPicture cut{whole.get(), into.get(), 120};
    ShrPictureSource source{arrive, &cut};
    Encoded got = encode(into.get(), 1, EDIFF, FTC00002, packBytes, threads, nullptr, &source);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.out, "read\n");
    EXPECT_TRUE(got.file.empty());
  }
}


// Every dither -dither names: the file shows the dithered picture, and every
// line's colours come from its own palette.
TEST_F(Shr, EveryDitherShowsTheDitheredPicture) {
  for (const Dither& alg : testDithers()) {
    SCOPED_TRACE(ditherLabel(alg));
    ImagePtr im = picture(gradient);
    Encoded r = encode(im.get(), 1, alg);
    ASSERT_TRUE(r.ok);
    ApfFile apf;
    std::string err;
    ASSERT_TRUE(apfWalk(r.file, &apf, &err)) << err;
    std::vector<Pixel> shown = apfRender(apf);
    int misshown = 0;
    for (size_t i = 0; i < shown.size(); ++i) misshown += !(shown[i] == im->p[i]);
    EXPECT_EQ(misshown, 0);
  }
}

}  // namespace
