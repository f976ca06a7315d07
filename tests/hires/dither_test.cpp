// hires/dither: nearest-colour search, error shares and the kernels.
#include "hires/dither.h"

#include <map>
#include <random>
#include <string>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "support/dither_cases.h"

namespace {

// Returns a w×h image with every pixel set to p.
ImagePtr filled(uint32_t w, uint32_t h, Pixel p) {
  ImagePtr im(imageNew(w, h));
  for (uint32_t i = 0; i < w * h; ++i) im->p[i] = p;
  return im;
}

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// On equal distance the lowest index wins. {50,0,0} is 2500 from both black and {100,0,0}, so it
// takes 0; grey sits at indices 2 and 4, so it takes 2.
TEST(PaletteNearest, PicksNearestLowestIndexOnTies) {
  const Pixel grey{126, 126, 126};
  const Pixel pal[] = {{0, 0, 0}, {100, 0, 0}, grey, {200, 0, 0}, grey};
  struct Case {
    const char* name;
    Pixel p;
    int n;
    int want;
  } cases[] = {
      {"exact entry", {200, 0, 0}, 5, 3},
      {"halfway between two entries", {50, 0, 0}, 5, 0},
      {"same colour twice", grey, 5, 2},
      {"single entry is always taken", {255, 255, 255}, 1, 0},
      {"nearest by the sum of squares", {120, 120, 130}, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paletteNearest(c.p, pal, c.n), c.want);
  }
}

// The diffused pixel sits at (1, 0) of a 4x4 mid-grey image; each entry lists
// the share its kernel neighbours receive, in kernel order.
TEST(DiffuseError, SharesTruncateTowardZero) {
  using Pos = std::pair<uint32_t, uint32_t>;
  // Tap positions around (1,0): the Floyd-Steinberg weights 7, 3, 5 and 1 out of 16 go right,
  // below-left, below and below-right. An error of 100 gives 43.75, 18.75, 31.25 and 6.25, which
  // truncate to 43, 18, 31 and 6.
  const std::vector<Pos> fsTaps = {{2, 0}, {0, 1}, {1, 1}, {2, 1}};
  // Atkinson's six taps each get an eighth of the error. Truncating toward zero means −7 gives
  // −0.875, which becomes 0 on every tap, while −8 gives exactly −1.
  const std::vector<Pos> atkTaps = {{2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}};
  struct Case {
    DitherType alg;
    int32_t err;
    std::vector<int> shares;
  } cases[] = {
      {EDIFF, 100, {43, 18, 31, 6}}, {ATKIN, 100, {12, 12, 12, 12, 12, 12}},
      {EDIFF, -5, {-2, 0, -1, 0}},   {ATKIN, -5, {0, 0, 0, 0, 0, 0}},
      {ATKIN, -7, {0, 0, 0, 0, 0, 0}}, {ATKIN, -8, {-1, -1, -1, -1, -1, -1}},
      {EDIFF, -15, {-6, -2, -4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alg " << c.alg << " error " << c.err);
    ImagePtr im = filled(4, 4, {128, 128, 128});
    // Red carries +err, green 0 and blue −err. This checks both signs in one call and shows that a
    // zero error leaves green at 128.
    diffuseError(c.alg, im.get(), 1, 0, c.err, 0, -c.err);
    const std::vector<Pos>& taps = c.alg == ATKIN ? atkTaps : fsTaps;
    for (size_t i = 0; i < taps.size(); ++i) {
      Pixel got = imageGetPixel(im.get(), taps[i].first, taps[i].second);
      EXPECT_EQ(got.r, 128 + c.shares[i]) << "tap " << i;
      EXPECT_EQ(got.g, 128) << "tap " << i;
      EXPECT_EQ(got.b, 128 - c.shares[i]) << "tap " << i;
    }
  }
}

TEST(DiffuseError, ClampsEachChannelSeparately) {
  ImagePtr im = filled(4, 4, {250, 3, 77});
  // The red share overflows to 270 and is clamped to 255; the green share reaches −7 and is
  // clamped to 0. Blue is untouched, so each channel is clamped on its own and none is scaled.
  diffuseError(ATKIN, im.get(), 0, 0, 160, -80, 0);  // shares +20, -10, 0
  Pixel got = imageGetPixel(im.get(), 1, 0);
  EXPECT_EQ(got.r, 255);
  EXPECT_EQ(got.g, 0);
  EXPECT_EQ(got.b, 77);
}

// Which pixels a kernel touches near the edges of a 4x4 image: shares that
// would land outside vanish and never wrap into another row.
TEST(DiffuseError, SkipsNeighboursOutsideTheImage) {
  using Pos = std::pair<uint32_t, uint32_t>;
  struct Case {
    const char* name;
    DitherType alg;
    uint32_t x, y;
    std::set<Pos> touched;
  } cases[] = {
      {"fs column 0", EDIFF, 0, 0, {{1, 0}, {0, 1}, {1, 1}}},
      {"fs last column", EDIFF, 3, 0, {{2, 1}, {3, 1}}},
      {"fs last row", EDIFF, 1, 3, {{2, 3}}},
      {"fs last pixel", EDIFF, 3, 3, {}},
      {"atkinson column 0", ATKIN, 0, 0, {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}},
      {"atkinson column before last", ATKIN, 2, 0, {{3, 0}, {1, 1}, {2, 1}, {3, 1}, {2, 2}}},
      {"atkinson last column", ATKIN, 3, 0, {{2, 1}, {3, 1}, {3, 2}}},
      {"atkinson row before last", ATKIN, 1, 2, {{2, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}}},
      {"atkinson last row", ATKIN, 0, 3, {{1, 3}, {2, 3}}},
      {"other selector values are floyd-steinberg", DitherType(2), 1, 1,
       {{2, 1}, {0, 2}, {1, 2}, {2, 2}}},
      {"negative selector is floyd-steinberg", DitherType(-1), 1, 1,
       {{2, 1}, {0, 2}, {1, 2}, {2, 2}}},
  };
  const Pixel base{100, 100, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr im = filled(4, 4, base);
    // An error of 64 gives every tap a share of at least 4 (64 × 1/16), so every pixel the kernel
    // reaches changes visibly from base.
    diffuseError(c.alg, im.get(), c.x, c.y, 64, 64, 64);
    std::set<Pos> touched;
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 4; ++x) {
        if (!samePixel(imageGetPixel(im.get(), x, y), base)) touched.insert({x, y});
      }
    }
    EXPECT_EQ(touched, c.touched);
  }
}

TEST(DitherImage, CarriesErrorAlongTheRowByKernel) {
  // 100 goes to black with error 100; Floyd-Steinberg passes 43 on (143 is
  // nearer white), Atkinson only 12 (112 stays black).
  const Pixel pal[] = {{0, 0, 0}, {255, 255, 255}};
  struct Case {
    DitherType alg;
    uint8_t second;
  } cases[] = {{EDIFF, 255}, {ATKIN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alg " << c.alg);
    // A 2×1 image: the second pixel's choice depends only on what the first pixel passes to the
    // right.
    ImagePtr im = filled(2, 1, {100, 100, 100});
    ditherImage(c.alg, im.get(), pal, 2);
    EXPECT_EQ(im->p[0].r, 0);
    EXPECT_EQ(im->p[1].r, c.second);
  }
}

// Checks that every output pixel is exactly a palette colour: the entry nearest to it must equal
// it.
TEST(DitherImage, LeavesOnlyPaletteColours) {
  const Pixel pal[] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (DitherType alg : {EDIFF, ATKIN}) {
    SCOPED_TRACE(testing::Message() << "alg " << alg);
    ImagePtr im(imageNew(37, 23));
    for (uint32_t y = 0; y < 23; ++y) {
      for (uint32_t x = 0; x < 37; ++x) {
        // The gradients reach 252 in red and 242 in green, so all five entries get used.
        im->p[y * 37 + x] = Pixel{uint8_t(x * 7), uint8_t(y * 11), uint8_t((x * y) & 255)};
      }
    }
    ditherImage(alg, im.get(), pal, 5);
    for (uint32_t i = 0; i < 37 * 23; ++i) {
      EXPECT_TRUE(samePixel(pal[paletteNearest(im->p[i], pal, 5)], im->p[i])) << "pixel " << i;
    }
  }
}

// A pixel that is already a palette entry has zero error and passes nothing on, so the image comes
// out unchanged.
TEST(DitherImage, PaletteColoursStayUnchanged) {
  const Pixel pal[] = {{1, 4, 8}, {248, 250, 244}, {126, 126, 126}};
  ImagePtr im(imageNew(9, 5));
  for (uint32_t i = 0; i < 45; ++i) im->p[i] = pal[(i * 7) % 3];
  for (DitherType alg : {EDIFF, ATKIN}) {
    ImagePtr copy(imageCopy(im.get()));
    ditherImage(alg, copy.get(), pal, 3);
    for (uint32_t i = 0; i < 45; ++i) EXPECT_TRUE(samePixel(copy->p[i], im->p[i])) << i;
  }
}

// The rule as written: each pixel in scan order takes its nearest entry, and
// its error goes out by diffuseError. Returns the entries' indices.
std::vector<uint8_t> ditherPlainly(const Dither& alg, ColourMatch match, ImageRef im,
                                   const Pixel* pal, int n) {
  std::vector<LabPixel> lab(n);
  for (int i = 0; i < n; ++i) lab[i] = labOfPixel(pal[i]);
  std::vector<uint8_t> codes(size_t(im->w) * im->h);
  // The palette spread scales the ordered-mask offset. For the diffusion kernels the offset is 0,
  // so the probe equals cur.
  int32_t spread = paletteSpread(pal, n);
  for (uint32_t y = 0; y < im->h; ++y)
    for (uint32_t k = 0; k < im->w; ++k) {
      // With serpentine on, odd rows are walked right to left: k counts the steps, and x is the
      // column actually visited.
      bool reverse = alg.serpentine && y % 2 == 1;
      uint32_t x = reverse ? im->w - 1 - k : k;
      Pixel cur = imageGetPixel(im, x, y);
      int32_t o = ditherThresholdOffset(alg.kernel, x, y, spread);
      // The mask offset moves only the colour used to pick the entry. The error passed on below is
      // measured from cur, so the offset itself is not diffused.
      Pixel probe = alterPixel(cur, o, o, o);
      int i = match == MATCH_LAB ? labNearest(labOfPixel(probe), lab.data(), n)
                                 : paletteNearest(probe, pal, n);
      imagePutPixel(im, x, y, pal[i]);
      codes[size_t(y) * im->w + x] = uint8_t(i);
      // The error is cur minus the chosen entry, channel by channel; reverse mirrors the taps on
      // right-to-left rows.
      diffuseError(alg, im, x, y, cur.r - pal[i].r, cur.g - pal[i].g, cur.b - pal[i].b, reverse);
    }
  return codes;
}

// Random pictures and palettes of 1 to 20 entries, some repeated, some at
// equal distance from many pixels (greys against greys), on thin and odd
// sizes where the kernels reach past the edges: ditherRow gives the pixels
// and indices of the plain rule by either distance, and ditherImage its
// pixels by RGB distance.
TEST(DitherRow, MatchesThePlainRule) {
  // A fixed seed, so every run sees the same 160 cases.
  std::mt19937 rng(2024);
  const uint32_t sizes[][2] = {{1, 1}, {1, 5}, {6, 1}, {2, 2}, {3, 3}, {37, 23}, {140, 4}};
  for (int t = 0; t < 160; ++t) {
    // Cases cycle through the seven sizes, with palettes of 1 to 20 entries; every third case is
    // all greys, which makes many entries equally distant.
    const uint32_t w = sizes[t % 7][0], h = sizes[t % 7][1];
    const int n = 1 + t % 20;
    const bool grey = t % 3 == 0;
    std::vector<Pixel> pal(n);
    for (Pixel& e : pal) {
      uint8_t v = uint8_t(rng() % 256);
      e = grey ? Pixel{v, v, v} : Pixel{v, uint8_t(rng() % 256), uint8_t(rng() % 256)};
    }
    // Copies entry 1 into the last slot, so duplicate entries exercise the lowest-index tie rule.
    if (n > 2) pal[n - 1] = pal[1];
    ImagePtr im(imageNew(w, h));
    for (uint32_t i = 0; i < w * h; ++i) {
      uint8_t v = uint8_t(rng() % 256);
      im->p[i] = grey ? Pixel{v, v, v} : Pixel{v, uint8_t(rng() % 256), uint8_t(rng() % 256)};
    }
    std::vector<Dither> dithers = {Dither(EDIFF), Dither(ATKIN)};
    if (t % 8 == 0) dithers = testDithers();  // every dither on a share of the cases
    for (ColourMatch match : {MATCH_RGB, MATCH_LAB})
      for (const Dither& alg : dithers) {
        SCOPED_TRACE(testing::Message() << "case " << t << " " << ditherLabel(alg) << " match "
                                        << match);
        // Three copies of the input: one for the reference, one dithered row by row, and one
        // dithered whole.
        ImagePtr want(imageCopy(im.get())), rows(imageCopy(im.get())),
            whole(imageCopy(im.get()));
        std::vector<uint8_t> wantCodes = ditherPlainly(alg, match, want.get(), pal.data(), n);
        std::vector<uint8_t> codes(w * h);
        // ditherRow is called once per row in top-to-bottom order; each call writes one row of
        // indices into codes and spreads error into the rows below.
        for (uint32_t y = 0; y < h; ++y)
          ditherRow(alg, rows.get(), y, pal.data(), n, &codes[y * w], match);
        // ditherImage takes no match argument, so its output is compared only in the RGB case.
        if (match == MATCH_RGB) ditherImage(alg, whole.get(), pal.data(), n);
        EXPECT_EQ(codes, wantCodes);
        for (uint32_t i = 0; i < w * h; ++i) {
          ASSERT_TRUE(samePixel(rows->p[i], want->p[i])) << "pixel " << i;
          if (match == MATCH_RGB) {
            ASSERT_TRUE(samePixel(whole->p[i], want->p[i])) << "pixel " << i;
          }
        }
      }
  }
}

// Each kernel's weights as published: the rows below and including the
// current pixel (marked by its column `at` in the first row, whose earlier
// entries are 0), and the divisor.
TEST(DiffusionKernel, WeightsAreThePublishedOnes) {
  struct Case {
    DitherKernel kernel;
    const char* name;
    int32_t divisor;
    // Column dx + 2 holds each tap, so dx runs from −2 to 2, and row dy counts down from the
    // current pixel.
    std::vector<std::vector<int32_t>> rows;  // 5 columns, the pixel in the middle one
  } cases[] = {
      {KERNEL_FS, "fs", 16, {{0, 0, 0, 7, 0}, {0, 3, 5, 1, 0}}},
      {KERNEL_ATKINSON, "atkinson", 8, {{0, 0, 0, 1, 1}, {0, 1, 1, 1, 0}, {0, 0, 1, 0, 0}}},
      {KERNEL_JARVIS, "jarvis", 48, {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}}},
      {KERNEL_STUCKI, "stucki", 42, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}},
      {KERNEL_BURKES, "burkes", 32, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}}},
      {KERNEL_SIERRA, "sierra", 32, {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}}},
      {KERNEL_SIERRA2, "sierra2", 16, {{0, 0, 0, 4, 3}, {1, 2, 3, 2, 1}}},
      {KERNEL_SIERRA_LITE, "sierralite", 4, {{0, 0, 0, 2, 0}, {0, 1, 1, 0, 0}}},
      {KERNEL_NONE, "none", 1, {}},
      {KERNEL_BAYER4, "bayer4", 1, {}},
      {KERNEL_BAYER8, "bayer8", 1, {}},
      {KERNEL_BLUE_NOISE, "bluenoise", 1, {}},
  };
  // The table must hold one case per kernel, so a new kernel cannot go unchecked.
  ASSERT_EQ(int(sizeof cases / sizeof cases[0]), int(KERNEL_COUNT));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffusionKernel k = diffusionKernel(c.kernel);
    EXPECT_STREQ(ditherKernelName(c.kernel), c.name);
    DitherKernel back = KERNEL_COUNT;
    ASSERT_TRUE(ditherKernelFromName(c.name, &back));
    EXPECT_EQ(back, c.kernel);
    // A kernel is ordered exactly when its name starts with "b", except for burkes; these are
    // bayer4, bayer8 and bluenoise.
    EXPECT_EQ(ditherIsOrdered(c.kernel), std::string(c.name).rfind("b", 0) == 0 &&
                                             c.kernel != KERNEL_BURKES);
    std::vector<std::vector<int32_t>> rows(c.rows.size(), std::vector<int32_t>(5, 0));
    for (int t = 0; t < k.count; ++t) {
      const KernelTap& tap = k.taps[t];
      ASSERT_LT(size_t(tap.dy), rows.size());
      // Every tap must point right on the same row or onto a later row, because earlier pixels are
      // already final.
      ASSERT_TRUE(tap.dy > 0 || tap.dx > 0) << "only pixels later in the scan";
      rows[tap.dy][tap.dx + 2] = tap.weight;
    }
    EXPECT_EQ(rows, c.rows);
    // Kernels without taps have nothing to divide, so their divisor is not checked.
    if (k.count) {
      EXPECT_EQ(k.divisor, c.divisor);
    }
  }
  DitherKernel unknown = KERNEL_FS;
  // Name lookup is exact: upper-case "FS", partial names and the hyphenated "blue-noise" are all
  // refused.
  for (const char* bad : {"", "FS", "floyd", "atkin", "bayer", "blue-noise"}) {
    EXPECT_FALSE(ditherKernelFromName(bad, &unknown)) << bad;
  }
}

TEST(Dither, FromTheOldSelectorIsThatKernelUnchanged) {
  struct Case {
    DitherType alg;
    DitherKernel kernel;
  } cases[] = {{EDIFF, KERNEL_FS}, {ATKIN, KERNEL_ATKINSON}, {DitherType(2), KERNEL_FS},
               {DitherType(-1), KERNEL_FS}};
  for (const Case& c : cases) {
    Dither d(c.alg);
    EXPECT_EQ(d.kernel, c.kernel);
    EXPECT_FALSE(d.serpentine);
    EXPECT_EQ(d.diffusion, DIFFUSION_FULL);
    EXPECT_TRUE(ditherIsClassic(d));
  }
  Dither jarvis;
  jarvis.kernel = KERNEL_JARVIS;
  EXPECT_FALSE(ditherIsClassic(jarvis));
  // Jarvis, which is not classic, has a search form of EDIFF, while an Atkinson dither keeps
  // ATKIN.
  EXPECT_EQ(ditherSearchForm(jarvis), EDIFF);
  EXPECT_EQ(ditherSearchForm(Dither(ATKIN)), ATKIN);
}

// The shares with part of the error passed on, and mirrored on a row that
// runs right to left; an ordered dither passes nothing on.
TEST(DiffuseError, DiffusionAndDirection) {
  using Pos = std::pair<uint32_t, uint32_t>;
  struct Case {
    const char* name;
    DitherKernel kernel;
    int32_t diffusion;
    bool reverse;
    std::vector<std::pair<Pos, int>> shares;  // pixel, share of an error of 100
  } cases[] = {
      {"fs half", KERNEL_FS, 2048, false, {{{2, 1}, 21}, {{0, 2}, 9}, {{1, 2}, 15}, {{2, 2}, 3}}},
      {"fs mirrored", KERNEL_FS, 4096, true, {{{0, 1}, 43}, {{2, 2}, 18}, {{1, 2}, 31}, {{0, 2}, 6}}},
      {"sierralite quarter", KERNEL_SIERRA_LITE, 1024, false,
       {{{2, 1}, 12}, {{0, 2}, 6}, {{1, 2}, 6}}},
      {"none", KERNEL_NONE, 4096, false, {}},
      {"bayer4", KERNEL_BAYER4, 4096, false, {}},
      {"no diffusion", KERNEL_JARVIS, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dither d;
    d.kernel = c.kernel;
    d.diffusion = c.diffusion;
    ImagePtr im = filled(4, 4, {100, 100, 100});
    // Every channel carries an error of 100, but only red is checked against the expected shares.
    diffuseError(d, im.get(), 1, 1, 100, 100, 100, c.reverse);
    std::map<Pos, int> want;
    for (const auto& s : c.shares) want[s.first] = s.second;
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) {
        auto at = want.find({x, y});
        EXPECT_EQ(imageGetPixel(im.get(), x, y).r - 100, at == want.end() ? 0 : at->second)
            << x << "," << y;
      }
  }
}

// An ordered dither between black and white lights, in each tile of its
// mask, the share of pixels that the grey level asks for.
TEST(DitherRow, OrderedDithersReproduceGreyLevels) {
  const Pixel pal[] = {{0, 0, 0}, {255, 255, 255}};
  EXPECT_EQ(paletteSpread(pal, 2), 255);
  struct Case {
    DitherKernel kernel;
    uint32_t tile;
  } cases[] = {{KERNEL_BAYER4, 4}, {KERNEL_BAYER8, 8}, {KERNEL_BLUE_NOISE, 64}};
  for (const Case& c : cases) {
    Dither d;
    d.kernel = c.kernel;
    int lastLit = -1;
    // Grey levels 0, 5, … 255 each fill one whole tile of the mask.
    for (int v = 0; v < 256; v += 5) {
      SCOPED_TRACE(testing::Message() << ditherKernelName(c.kernel) << " level " << v);
      ImagePtr im = filled(c.tile, c.tile, {uint8_t(v), uint8_t(v), uint8_t(v)});
      ditherImage(d, im.get(), pal, 2);
      int lit = 0;
      for (uint32_t i = 0; i < c.tile * c.tile; ++i) lit += im->p[i].r == 255;
      double want = v / 255.0 * c.tile * c.tile;
      // The lit count must stay within about one pixel of the grey's share of the tile. The slack
      // is 1.06 pixels for a 4×4 tile and about 17 for the 64×64 blue-noise tile.
      EXPECT_NEAR(lit, want, 1.0 + c.tile * c.tile / 255.0);
      // The number of lit pixels never falls as the grey level rises.
      EXPECT_GE(lit, lastLit);
      lastLit = lit;
    }
  }
  // A single entry, or two identical ones, gives a spread of 0; greys at 0, 60 and 120 give 60.
  EXPECT_EQ(paletteSpread(pal, 1), 0);
  const Pixel same[] = {{9, 9, 9}, {9, 9, 9}};
  EXPECT_EQ(paletteSpread(same, 2), 0);
  const Pixel greys[] = {{0, 0, 0}, {60, 60, 60}, {120, 120, 120}};
  EXPECT_EQ(paletteSpread(greys, 3), 60);
}

// Serpentine rows: on an odd row the error runs leftward, so a pixel's
// choice depends on the pixel to its right, not its left.
TEST(DitherRow, SerpentineRunsOddRowsRightToLeft) {
  const Pixel pal[] = {{0, 0, 0}, {255, 255, 255}};
  Dither d;
  d.serpentine = true;
  ImagePtr im = filled(2, 2, {100, 100, 100});
  // The whole image runs through ditherImage with serpentine on, so row 1 is visited from x = 1 to
  // x = 0.
  ditherImage(d, im.get(), pal, 2);
  // Row 0 as always: 100 -> black, 143 -> white. Row 1 starts at x = 1.
  EXPECT_EQ(im->p[0].r, 0);
  EXPECT_EQ(im->p[1].r, 255);
  ImagePtr plain = filled(2, 2, {100, 100, 100});
  ditherImage(Dither(EDIFF), plain.get(), pal, 2);
  // Because row 1 runs the other way, at least one of its pixels must differ from plain
  // Floyd-Steinberg.
  EXPECT_FALSE(samePixel(im->p[2], plain->p[2]) && samePixel(im->p[3], plain->p[3]));
}

}  // namespace
