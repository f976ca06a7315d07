// shr/palette_search: the generator, the k-means line search and its stopping
// rules, with the seed fixed.
#include "shr/palette_search.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "files/png_read.h"
#include "image/scale.h"
#include "support/capture.h"
#include "support/reference_search.h"

namespace {

constexpr uint32_t SEED = 42;

ImagePtr filled(Pixel p) {
  ImagePtr im(imageNew(320, 4));
  for (uint32_t i = 0; i < 320 * 4; ++i) im->p[i] = p;
  return im;
}

// A varied picture: smooth ramps with a little arithmetic noise.
ImagePtr varied() {
  ImagePtr im(imageNew(320, 4));
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      uint32_t n = (x * 7919 + y * 104729) % 37;
      uint32_t fall = 255 - (x * 255) / 319 + n / 4;
      im->p[y * 320 + x] = Pixel{uint8_t((x * 255) / 319), uint8_t((x * 3 + n * 2) % 256),
                                 uint8_t(fall > 255 ? 255 : fall)};
    }
  return im;
}

std::vector<Pixel> search(ImagePtr& im, uint32_t y, int quality, DitherType alg = EDIFF,
                          uint32_t seed = SEED) {
  std::vector<Pixel> pal(16, Pixel{1, 2, 3});
  GS320DitherPaletteSeeded(pal.data(), alg, im.get(), y, quality, seed);
  return pal;
}

bool same(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  return true;
}

TEST(ShrRandom, FollowsThePlatformSequence) {
  for (uint32_t seed : {0u, 1u, 42u, 1765843200u, 0x80000001u, 0xFFFFFFFFu}) {
    ShrRandom g;
    shrRandomSeed(&g, seed);
    std::srand(seed);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(shrRandomNext(&g), std::rand()) << seed << " " << i;
  }
}

TEST(ComparePaletteOnCount, OrdersByUse) {
  paletteEntry a{}, b{};
  a.cnt = 3;
  b.cnt = 10;
  EXPECT_LT(comparePaletteOnCount(&a, &b), 0);
  EXPECT_GT(comparePaletteOnCount(&b, &a), 0);
  EXPECT_EQ(comparePaletteOnCount(&a, &a), 0);
}

// Counts with many ties, each entry tagged with its place so that the order
// of equal counts shows.
TEST(SortPaletteOnCount, SortsStablyByCount) {
  std::mt19937 rng(99);
  for (int t = 0; t < 2000; ++t) {
    int n = t % 17;
    std::vector<paletteEntry> got(n);
    for (int i = 0; i < n; ++i) {
      got[i] = paletteEntry{};
      got[i].cnt = int32_t(rng() % (1 + t % 9)) * int32_t(rng() % 3);
      got[i].smr = uint32_t(i);
    }
    std::vector<paletteEntry> want = got;
    std::stable_sort(want.begin(), want.end(),
                     [](const paletteEntry& a, const paletteEntry& b) { return a.cnt < b.cnt; });
    sortPaletteOnCount(got.data(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(got[i].smr, want[i].smr) << "case " << t << " entry " << i;
  }
}

TEST(GS320DitherPalette, UniformLines) {
  struct Case {
    Pixel colour, expected;
    int quality;
  } cases[] = {
      {{255, 255, 255}, {255, 255, 255}, 16},  // exact at the first trial
      {{0, 0, 0}, {0, 0, 0}, 16},
      {{100, 100, 100}, {102, 102, 102}, 5},  // never exact, never improves
      {{100, 100, 100}, {102, 102, 102}, 0},
      {{100, 100, 100}, {102, 102, 102}, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.colour.r) * 1000 + c.quality);
    ImagePtr im = filled(c.colour);
    for (const Pixel& p : search(im, 2, c.quality)) {
      EXPECT_EQ(p.r, c.expected.r);
      EXPECT_EQ(p.g, c.expected.g);
      EXPECT_EQ(p.b, c.expected.b);
    }
  }
}

TEST(GS320DitherPalette, StartsFromSixteenEvenlySpacedSamples) {
  // Sixteen 20-pixel bands of representable colours: the initial samples at
  // x = 10, 30, ..., 310 meet every pixel exactly, so they are the answer.
  ImagePtr im(imageNew(320, 1));
  std::vector<Pixel> bands;
  for (int j = 0; j < 16; ++j) bands.push_back(Pixel{uint8_t(17 * j), uint8_t(255 - 17 * j), 34});
  for (uint32_t x = 0; x < 320; ++x) im->p[x] = bands[x / 20];
  EXPECT_TRUE(same(search(im, 0, 16), bands));
  EXPECT_TRUE(same(search(im, 0, 16, ATKIN), bands));
}

TEST(GS320DitherPalette, VariedLinesGiveRepresentableRepeatablePalettes) {
  ImagePtr im = varied();
  for (DitherType alg : {EDIFF, ATKIN}) {
    std::vector<Pixel> a = search(im, 1, 16, alg);
    for (const Pixel& p : a) {
      EXPECT_EQ(p.r % 17, 0);
      EXPECT_EQ(p.g % 17, 0);
      EXPECT_EQ(p.b % 17, 0);
    }
    EXPECT_TRUE(same(a, search(im, 1, 16, alg)));
  }
  // Quality 0 and below is a single descent, like quality 1.
  EXPECT_TRUE(same(search(im, 3, 1), search(im, 3, 0)));
  EXPECT_TRUE(same(search(im, 3, 1), search(im, 3, -5)));
}

TEST(GS320DitherPalette, DifferentSeedsCanGiveDifferentPalettes) {
  ImagePtr im = varied();
  std::vector<Pixel> first = search(im, 0, 16, EDIFF, 1);
  bool differs = false;
  for (uint32_t i = 2; i < 10 && !differs; ++i) differs = !same(first, search(im, 0, 16, EDIFF, i));
  EXPECT_TRUE(differs);
}

// The bundled photo scaled to the working size, as the driver does it.
ImagePtr scaledPhoto() {
  FilePtr f(std::fopen(VORLIX_TEST_DATA "/pictures/rocket_640x427.png", "rb"));
  ImagePtr src(f ? imageFromPNG(f.get()) : nullptr);
  if (!src) return nullptr;
  ImagePtr dst(imageNew(320, 200));
  captureStdout();
  imageScale(src.get(), dst.get(), 0.8333333f);
  capturedStdout();
  return dst;
}

struct JobList {
  std::vector<LineJob> jobs;
  size_t next;
};

bool nextJob(void* ctx, LineJob* job) {
  JobList* list = static_cast<JobList*>(ctx);
  if (list->next == list->jobs.size()) return false;
  *job = list->jobs[list->next++];
  return true;
}

std::vector<Pixel> referencePalette(DitherType alg, ImageRef im, uint32_t y, int quality,
                                    uint32_t seed) {
  Pixel ref[16];
  referenceDitherPalette(ref, alg, im, y, quality, seed);
  return std::vector<Pixel>(ref, ref + 16);
}

// The fast search against the plain one on the same seeds: every palette must
// match bit for bit, whether the lines are searched side by side or one alone
// (whose trials are split along the line and then corrected), in the build
// for this processor and the one for any x86-64.
TEST(GS320DitherPalette, MatchesTheReferenceSearch) {
  ImagePtr photo = scaledPhoto();
  ASSERT_TRUE(photo);
  ImagePtr synthetic(imageNew(320, 200));
  for (uint32_t i = 0; i < 320 * 200; ++i) {
    uint32_t h = i * 2654435761u;  // noise: many colours, many unused entries
    synthetic->p[i] = Pixel{uint8_t(h >> 24), uint8_t(h >> 16), uint8_t((i / 320) * 255 / 199)};
  }
  for (SearchKernel kernel : {SEARCH_FASTEST, SEARCH_BASELINE})
    for (ImageRef im : {photo.get(), synthetic.get()})
      for (DitherType alg : {EDIFF, ATKIN})
        for (int quality : {1, 16}) {
          SCOPED_TRACE(testing::Message() << (im == photo.get() ? "photo" : "noise") << " alg "
                                          << alg << " q " << quality << " kernel " << kernel);
          std::vector<Pixel> fast(200 * 16);
          JobList list{{}, 0};
          for (uint32_t y = 0; y < 200; y += 9)
            list.jobs.push_back(LineJob{&fast[y * 16], y, 1765843200u + y % 4});
          GS320DitherPaletteLinesWith(nextJob, &list, alg, im, quality, kernel);
          for (const LineJob& job : list.jobs) {
            std::vector<Pixel> got(job.bpal, job.bpal + 16);
            EXPECT_TRUE(same(got, referencePalette(alg, im, job.y, quality, job.seed)))
                << "line " << job.y;
          }
          for (uint32_t y = 4; y < 200; y += 27) {
            std::vector<Pixel> alone(16);
            JobList one{{LineJob{alone.data(), y, 7 + y}}, 0};
            GS320DitherPaletteLinesWith(nextJob, &one, alg, im, quality, kernel);
            EXPECT_TRUE(same(alone, referencePalette(alg, im, y, quality, 7 + y)))
                << "alone, line " << y;
          }
        }
}

// Lines on which a chain started from a guess need not meet the true one: a
// flat level between two entries dithers into a pattern whose phase persists
// (the last line's palette then depends on where such a stretch really ends),
// and steps and ramps make the error differ from pixel to pixel.
TEST(GS320DitherPalette, LoneLinesMatchTheReferenceWhereGuessesStayWrong) {
  ImagePtr im(imageNew(320, 5));
  for (uint32_t x = 0; x < 320; ++x) {
    uint8_t ramp = uint8_t(x * 255 / 319), steps = uint8_t(x / 40 * 36 + 3);
    im->p[x] = Pixel{40, 40, 40};
    im->p[320 + x] = Pixel{8, 9, 8};
    im->p[640 + x] = Pixel{ramp, steps, uint8_t(x % 2 ? 8 : 9)};
    im->p[960 + x] = Pixel{steps, uint8_t(255 - ramp), 40};
    im->p[1280 + x] = Pixel{uint8_t(x < 160 ? 10 : 200), 10, uint8_t(x / 40 * 30)};
  }
  for (SearchKernel kernel : {SEARCH_FASTEST, SEARCH_BASELINE})
    for (DitherType alg : {EDIFF, ATKIN})
      for (uint32_t y = 0; y < 5; ++y)
        for (int quality : {1, 16}) {
          std::vector<Pixel> alone(16);
          JobList one{{LineJob{alone.data(), y, 42}}, 0};
          GS320DitherPaletteLinesWith(nextJob, &one, alg, im.get(), quality, kernel);
          EXPECT_TRUE(same(alone, referencePalette(alg, im.get(), y, quality, 42)))
              << "alg " << alg << " line " << y << " q " << quality << " kernel " << kernel;
        }
}

}  // namespace
