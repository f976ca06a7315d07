// display: HGR and DHGR screens shown on the colour, composite and monochrome
// displays, checked against the format decoders and the `ntsc` palette.
#include "display/display.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "hires/palette.h"
#include "support/screen_decode.h"

namespace {

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

struct ImageFreer {
  void operator()(image* im) const { imageFree(im); }
};
using Shown = std::unique_ptr<image, ImageFreer>;

std::vector<uint8_t> randomScreen(size_t bytes, uint32_t seed, bool bit7) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> s(bytes);
  for (uint8_t& b : s) b = uint8_t(rng() & (bit7 ? 0xFF : 0x7F));
  return s;
}

Pixel at(const Shown& im, uint32_t x, uint32_t y) { return im->p[y * im->w + x]; }

// Every point of `im` equals pixel x * w / 560 of the decoder's w-wide rows.
void expectSpread(const Shown& im, const std::vector<Pixel>& decoded, uint32_t w) {
  ASSERT_TRUE(im);
  ASSERT_EQ(im->w, DISPLAY_POINTS);
  ASSERT_EQ(im->h, DISPLAY_LINES);
  int bad = 0;
  for (uint32_t y = 0; y < DISPLAY_LINES; ++y) {
    for (uint32_t p = 0; p < DISPLAY_POINTS; ++p) {
      bad += !samePixel(at(im, p, y), decoded[y * w + p * w / DISPLAY_POINTS]);
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(Display, ColourDisplayMatchesTheFormatDecoders) {
  for (const TestPalette& t : testPalettes()) {
    SCOPED_TRACE(t.name);
    DisplaySettings ds{DISPLAY_COLOUR, t.pal};
    std::vector<uint8_t> hgr = randomScreen(8192, 7, true);
    expectSpread(Shown(displayHgrScreen(hgr.data(), ds)), decodeHgrScreen(hgr.data(), t.shown),
                 140);
    std::vector<uint8_t> dhgr = randomScreen(16384, 8, true);
    expectSpread(Shown(displayDhgrScreen(dhgr.data(), ds)), decodeDhgrScreen(dhgr.data(), t.shown),
                 140);
  }
}

TEST(Display, MonochromeShowsTheDots) {
  DisplaySettings ds{DISPLAY_MONO, VORLIX_PALETTE};
  const HiresPalette& pal = ds.pal;
  std::vector<uint8_t> hgr = randomScreen(8192, 9, false);  // no delayed bytes
  expectSpread(Shown(displayHgrScreen(hgr.data(), ds)),
               decodeHgrMono(hgr.data(), pal.hgr1[0], pal.hgr1[3]), 280);
  std::vector<uint8_t> dhgr = randomScreen(16384, 10, true);
  expectSpread(Shown(displayDhgrScreen(dhgr.data(), ds)),
               decodeDhgrMono(dhgr.data(), pal.dhgr[0], pal.dhgr[15]), 560);
}

// The narrow rendering previews are written from: each pixel spread over its
// points is the full rendering, on every display.
TEST(Display, ScreenPixelsSpreadToTheFullScreen) {
  const DisplayKind kinds[] = {DISPLAY_COLOUR, DISPLAY_COMPOSITE, DISPLAY_MONO};
  for (DisplayKind kind : kinds) {
    SCOPED_TRACE(kind);
    DisplaySettings ds{kind, VORLIX_PALETTE};
    const uint32_t width = kind == DISPLAY_COLOUR ? 140 : DISPLAY_POINTS;
    EXPECT_EQ(displayLineWidth(ds), width);
    std::vector<uint8_t> hgr = randomScreen(8192, 11, true);
    std::vector<uint8_t> dhgr = randomScreen(16384, 12, true);
    Shown pixels[2] = {Shown(displayHgrScreenPixels(hgr.data(), ds)),
                       Shown(displayDhgrScreenPixels(dhgr.data(), ds))};
    Shown full[2] = {Shown(displayHgrScreen(hgr.data(), ds)),
                     Shown(displayDhgrScreen(dhgr.data(), ds))};
    for (int m = 0; m < 2; ++m) {
      SCOPED_TRACE(m ? "dhgr" : "hgr");
      ASSERT_TRUE(pixels[m]);
      ASSERT_EQ(pixels[m]->w, width);
      ASSERT_EQ(pixels[m]->h, DISPLAY_LINES);
      expectSpread(full[m], std::vector<Pixel>(pixels[m]->p, pixels[m]->p + width * DISPLAY_LINES),
                   width);
    }
  }
}

// A DHGR line of 560 dots packed into its aux and main bytes.
void packDhgrDots(const uint8_t* dots, uint8_t* aux, uint8_t* main) {
  for (int b = 0; b < 80; ++b) {
    uint8_t v = 0;
    for (int k = 0; k < 7; ++k) v = uint8_t(v | dots[7 * b + k] << k);
    (b % 2 == 0 ? aux : main)[b / 2] = v;
  }
}

TEST(Display, CompositeSteadyPatternsAreTheNtscPalette) {
  HiresPalette ntsc;
  ASSERT_TRUE(hiresPaletteBuiltIn("ntsc", &ntsc));
  DisplaySettings ds{DISPLAY_COMPOSITE, VORLIX_PALETTE};
  for (int code = 0; code < 16; ++code) {
    SCOPED_TRACE(code);
    uint8_t dots[560], aux[40], main[40];
    for (int n = 0; n < 560; ++n) dots[n] = (code >> (n % 4)) & 1;
    packDhgrDots(dots, aux, main);
    Pixel out[560];
    displayDhgrLine(aux, main, ds, out);
    for (int p = 3; p < 557; ++p) ASSERT_TRUE(samePixel(out[p], ntsc.dhgr[code])) << p;
  }
  struct HgrCase {
    const char* name;
    uint8_t even, odd;
    Pixel want;
  } cases[] = {
      {"black", 0x00, 0x00, ntsc.hgr1[0]}, {"violet", 0x55, 0x2A, ntsc.hgr1[1]},
      {"green", 0x2A, 0x55, ntsc.hgr1[2]}, {"white", 0x7F, 0x7F, ntsc.hgr1[3]},
      {"blue", 0xD5, 0xAA, ntsc.hgr2[1]},  {"orange", 0xAA, 0xD5, ntsc.hgr2[2]},
  };
  for (const HgrCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t line[40];
    for (int b = 0; b < 40; ++b) line[b] = b % 2 ? c.odd : c.even;
    Pixel out[560];
    displayHgrLine(line, ds, out);
    for (int p = 4; p < 556; ++p) ASSERT_TRUE(samePixel(out[p], c.want)) << p;
  }
}

TEST(Display, HgrSignalDelaysBytesWithBit7) {
  struct Case {
    const char* name;
    uint8_t b0, b1;
    const char* points;  // the first 28 points
  } cases[] = {
      {"plain dot 0", 0x01, 0x00, "1100000000000000000000000000"},
      {"delayed dot 0", 0x81, 0x00, "0110000000000000000000000000"},
      {"delayed byte holds the level before it", 0x40, 0x80, "0000000000001110000000000000"},
      {"delayed last dot is cut by a plain byte", 0xC0, 0x00, "0000000000000100000000000000"},
      {"delayed last dot runs into a delayed byte", 0xC0, 0x80, "0000000000000110000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t line[40] = {c.b0, c.b1};
    uint8_t points[560];
    hgrLineSignal(line, points);
    std::string got;
    for (int p = 0; p < 28; ++p) got += char('0' + points[p]);
    EXPECT_EQ(got, c.points);
  }
}

TEST(Display, CompositeDecoderNames) {
  for (int d = 0; d < COMPOSITE_DECODERS; ++d) {
    EXPECT_EQ(compositeDecoderByName(compositeDecoderName(d)), d);
  }
  EXPECT_STREQ(compositeDecoderName(0), "centred");
  for (const char* word : {"", "Causal", "photo.png", "centre"}) {
    EXPECT_EQ(compositeDecoderByName(word), -1) << word;
  }
}

// Every decoder of the family shows a steady 4-point pattern as the `ntsc`
// palette's colour, on every carrier phase of the line and of the point.
TEST(Display, CompositeFamilySteadyPatternsAreTheNtscPalette) {
  HiresPalette ntsc;
  ASSERT_TRUE(hiresPaletteBuiltIn("ntsc", &ntsc));
  for (int d = 0; d < COMPOSITE_DECODERS; ++d) {
    for (int phase = 0; phase < 4; ++phase) {
      for (int code = 0; code < 16; ++code) {
        SCOPED_TRACE(std::string(compositeDecoderName(d)) + " line phase " +
                     std::to_string(phase) + " code " + std::to_string(code));
        uint8_t points[560];
        for (int n = 0; n < 560; ++n) points[n] = (code >> ((n + phase) % 4)) & 1;
        for (uint32_t p = 12; p < 20; ++p) {
          Pixel got = compositeDecode(points, 560, p, phase, d);
          ASSERT_TRUE(samePixel(got, ntsc.dhgr[code])) << p;
        }
      }
    }
  }
}

// A screen shown through decoder d is compositeDecode of its signal, point
// by point; for decoder 0 that is also the table the screens are drawn with.
TEST(Display, CompositeFamilyRendersTheSignal) {
  std::vector<uint8_t> screen = randomScreen(16384, 28, true);
  for (int d = 0; d < COMPOSITE_DECODERS; ++d) {
    SCOPED_TRACE(compositeDecoderName(d));
    DisplaySettings ds{DISPLAY_COMPOSITE, VORLIX_PALETTE, d};
    for (uint32_t y : {0u, 77u, 191u}) {
      uint32_t offset = (y % 8) * 1024 + (y / 8 % 8) * 128 + (y / 64) * 40;
      uint8_t points[560];
      Pixel out[560];
      hgrLineSignal(screen.data() + offset, points);
      displayHgrLine(screen.data() + offset, ds, out);
      for (uint32_t p = 0; p < 560; ++p) {
        ASSERT_TRUE(samePixel(out[p], compositeDecode(points, 560, p, COMPOSITE_PHASE_HGR, d)))
            << "HGR line " << y << " point " << p;
      }
      dhgrLineSignal(screen.data() + offset, screen.data() + 8192 + offset, points);
      displayDhgrLine(screen.data() + offset, screen.data() + 8192 + offset, ds, out);
      for (uint32_t p = 0; p < 560; ++p) {
        ASSERT_TRUE(samePixel(out[p], compositeDecode(points, 560, p, COMPOSITE_PHASE_DHGR, d)))
            << "DHGR line " << y << " point " << p;
      }
    }
  }
}

// A decoder's colour from the window of its reach (what the search's tables
// are filled from) is its colour from the line.
TEST(Display, CompositeFamilyWindowsAgreeWithLines) {
  std::mt19937 rng(28);
  uint8_t points[560];
  for (uint8_t& v : points) v = uint8_t(rng() & 1);
  for (int d = 0; d < COMPOSITE_DECODERS; ++d) {
    SCOPED_TRACE(compositeDecoderName(d));
    CompositeReach reach = compositeDecoderReach(d);
    ASSERT_LE(reach.first, 0);
    ASSERT_GE(reach.last, 0);
    for (uint32_t p : {0u, 5u, 100u, 101u, 102u, 103u, 555u, 559u}) {
      uint32_t window = 0;
      for (int o = reach.first; o <= reach.last; ++o) {
        int64_t at = int64_t(p) + o;
        if (at >= 0 && at < 560 && points[at]) window |= 1u << (o - reach.first);
      }
      int phase = int((p + COMPOSITE_PHASE_HGR) % 4);
      ASSERT_TRUE(samePixel(compositeDecodeWindow(window, reach.first, phase, d),
                            compositeDecode(points, 560, p, COMPOSITE_PHASE_HGR, d)))
          << p;
    }
  }
}

// Hand-made lines through each decoder: where the colour a dot or an edge at
// point 280 makes starts and ends. A centred decoder shows it on
// both sides, a causal one only from the edge on, later by its delay; a wider
// chroma window smears further.
TEST(Display, CompositeFamilyFringesOfHandMadeLines) {
  struct Case {
    const char* decoder;
    const char* line;  // "dot": point 280 alone lit; "edge": points 280 on lit;
                       // "hgr white|green": HGR white, green from byte 20 on
    int first, last;   // the points showing neither the colour left nor right
  } cases[] = {
      {"centred", "dot", 277, 283}, {"causal", "dot", 280, 286},
      {"wide", "dot", 275, 285},    {"notch", "dot", 277, 283},
      {"comb", "dot", 277, 284},    {"slow", "dot", 280, 291},
      {"centred", "edge", 277, 282}, {"causal", "edge", 280, 285},
      {"wide", "edge", 275, 284},    {"notch", "edge", 277, 282},
      {"comb", "edge", 277, 283},    {"slow", "edge", 280, 290},
      // Green's first two points after the edge are off, as white's last two
      // before it would be in green: the fringe ends 2 points sooner.
      {"centred", "hgr white|green", 277, 280}, {"causal", "hgr white|green", 280, 283},
      {"wide", "hgr white|green", 275, 282},    {"notch", "hgr white|green", 277, 280},
      {"comb", "hgr white|green", 277, 281},    {"slow", "hgr white|green", 280, 288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.decoder) + " " + c.line);
    int d = compositeDecoderByName(c.decoder);
    ASSERT_GE(d, 0);
    std::string line = c.line;
    uint8_t points[560];
    int phase = COMPOSITE_PHASE_DHGR;
    if (line == "hgr white|green") {
      uint8_t bytes[40];
      for (int b = 0; b < 40; ++b) bytes[b] = b < 20 ? 0x7F : b % 2 ? 0x55 : 0x2A;
      hgrLineSignal(bytes, points);
      phase = COMPOSITE_PHASE_HGR;
    } else {
      for (int n = 0; n < 560; ++n) points[n] = line == "dot" ? n == 280 : n >= 280;
    }
    Pixel left = compositeDecode(points, 560, 100, phase, d);
    Pixel right = compositeDecode(points, 560, 460, phase, d);
    int first = -1, last = -1;
    for (uint32_t p = 200; p < 360; ++p) {  // away from the line's ends
      Pixel got = compositeDecode(points, 560, p, phase, d);
      if (samePixel(got, left) || samePixel(got, right)) continue;
      if (first < 0) first = int(p);
      last = int(p);
    }
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

// Hand-made lines and the colours the composite display gives them.
TEST(Display, CompositeFringesOfHandMadeLines) {
  DisplaySettings ds{DISPLAY_COMPOSITE, VORLIX_PALETTE};
  struct Case {
    const char* name;
    uint8_t left[2], right[2];  // bytes of the left 20 and the right 20 of the line
    int point;
    Pixel want;
  } cases[] = {
      // Byte 20 starts at point 280; a colour needs the 3 points on each side.
      {"white meets green: white up to 276", {0x7F, 0x7F}, {0x2A, 0x55}, 276, {255, 255, 255}},
      {"white meets green: pale green", {0x7F, 0x7F}, {0x2A, 0x55}, 278, {166, 255, 142}},
      {"white meets green: green", {0x7F, 0x7F}, {0x2A, 0x55}, 280, {20, 225, 0}},
      {"white meets green: steady green", {0x7F, 0x7F}, {0x2A, 0x55}, 281, {27, 233, 0}},
      {"green meets white: yellow", {0x2A, 0x55}, {0x7F, 0x7F}, 279, {205, 255, 97}},
      {"black meets white: violet fringe", {0x00, 0x00}, {0x7F, 0x7F}, 278, {89, 0, 113}},
      {"black meets white: pale violet", {0x00, 0x00}, {0x7F, 0x7F}, 280, {210, 107, 255}},
      {"violet meets orange: a dark notch", {0x55, 0x2A}, {0xAA, 0xD5}, 280, {0, 0, 0}},
      {"violet meets orange: orange", {0x55, 0x2A}, {0xAA, 0xD5}, 284, {255, 83, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t line[40];
    for (int b = 0; b < 40; ++b) {
      // Through a pointer: GCC 12 with -fsanitize indexes `cond ? array : array`
      // wrongly (it always read the second array's last byte here).
      const uint8_t* pair = b < 20 ? c.left : c.right;
      line[b] = pair[b % 2];
    }
    Pixel out[560];
    displayHgrLine(line, ds, out);
    Pixel got = out[c.point];
    EXPECT_TRUE(samePixel(got, c.want)) << int(got.r) << "," << int(got.g) << "," << int(got.b);
  }
}

}  // namespace
