// files/xpm_write: XPM previews, their exact text and their round trip.
#include "files/xpm_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_ptr.h"
#include "files/xpm_read.h"
#include "support/temp_dir.h"

// Pixels compare (static: found by lookup on ::pixel, private to this file).
static bool operator==(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

namespace {
const char kAlphabet[] =
    " .+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ`";

ImagePtr pictureOf(uint32_t w, uint32_t h, const std::vector<Pixel>& px) {
  ImagePtr im(imageNew(w, h));
  for (uint32_t i = 0; i < w * h; ++i) im->p[i] = px[i];
  return im;
}

std::string readText(const std::string& name) {
  std::vector<unsigned char> b = readFileBytes(name);
  return std::string(b.begin(), b.end());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(XpmWrite, WritesTheExactText) {
  TempDir dir;
  std::string name = dir.file("pic_hgr.xpm");
  ImagePtr im = pictureOf(2, 1, {{255, 0, 0}, {0, 0, 255}});
  ASSERT_EQ(hgrToXPM(name.c_str(), im.get(), 2), 0);
  // Blue sorts before red; each pixel twice across, the row twice down.
  EXPECT_EQ(readText(name), "/* XPM */\nstatic char * pic_hgr_xpm"
                            "[] = {\n\"4 2 2 1\",\n\" \tc #0000FF\",\n\".\tc #FF0000\",\n"
                                "\"..  \",\n\"..  \"};");
}

// The array name is a C identifier made from the file's own name, whatever
// the folder and the characters, and the preview reads back.
TEST(XpmWrite, ArrayNameIsACIdentifierAndThePreviewReadsBack) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
  ImagePtr im = pictureOf(2, 1, {{7, 7, 7}, {200, 0, 9}});
  const char* kNames[][2] = {
      {"pic_hgr.xpm", "pic_hgr_xpm"},         // already an identifier but for the dot
      {"plain", "plain"},                     // no dot: unchanged
      {"a.b_hgr.xpm", "a_b_hgr_xpm"},         // every dot
      {"d/*x_hgr.xpm", "_x_hgr_xpm"},         // no folder; a comment opener
      {"say \"hi\"_hgr.xpm", "say__hi__hgr_xpm"},
      {"1st-pic_hgr.xpm", "_1st_pic_hgr_xpm"},  // would start with a digit
      {"caf\xc3\xa9_hgr.xpm", "caf___hgr_xpm"},    // each byte of a UTF-8 letter
  };
  for (const auto& n : kNames) {
    SCOPED_TRACE(n[0]);
    EXPECT_EQ(xpmIdentifier(n[0]), n[1]);
    std::string name = dir.file(n[0]);
    ASSERT_EQ(hgrToXPM(name.c_str(), im.get(), 4), 0);
    EXPECT_EQ(linesOf(readText(name))[1], std::string("static char * ") + n[1] + "[] = {");
    FilePtr f(std::fopen(name.c_str(), "r"));
    ImagePtr back(imageFromXPM(f.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, 8u);
    EXPECT_TRUE(imageGetPixel(back.get(), 4, 1) == (Pixel{200, 0, 9}));
  }
  EXPECT_EQ(xpmIdentifier("/abs/olute/9"), "_9");
}

TEST(XpmWrite, CodesFollowTheAlphabetLeastSignificantFirst) {
  struct {
    int idx, ps;
    const char* want;
  } const kCodes[] = {{0, 1, " "},      {1, 1, "."},   {91, 1, "`"},  {0, 2, "  "},
                      {1, 2, ". "},     {92, 2, " ."}, {93, 2, ".."}, {8463, 2, "``"},
                      {8464, 3, "  ."}, {5, 4, "$   "}};
  for (const auto& c : kCodes) {
    SCOPED_TRACE(c.idx);
    char code[XPM_CODE_MAX + 1];
    EXPECT_EQ(std::string(xpmPixel(kAlphabet, 92, c.ps, c.idx, code)), c.want);
  }
}

// A 92- or 93-colour row given in descending order: the table comes out
// ascending, and the 93rd colour makes the codes two characters wide.
TEST(XpmWrite, ColourTableIsSortedAndCodesWidenAfter92Colours) {
  TempDir dir;
  for (int nc : {92, 93}) {
    SCOPED_TRACE(nc);
    std::vector<Pixel> px;
    for (int i = nc - 1; i >= 0; --i) px.push_back(Pixel{uint8_t(i), uint8_t(200 - i), 9});
    ImagePtr im = pictureOf(uint32_t(nc), 1, px);
    std::string name = dir.file("row.xpm");
    ASSERT_EQ(hgrToXPM(name.c_str(), im.get(), 1), 0);
    std::vector<std::string> lines = linesOf(readText(name));
    int ps = nc > 92 ? 2 : 1;
    EXPECT_EQ(lines[2], "\"" + std::to_string(nc) + " 2 " + std::to_string(nc) + " " +
                            std::to_string(ps) + "\",");
    for (int i = 0; i < nc; ++i) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%02X%02X09", i, 200 - i);
      std::string code = ps == 1 ? std::string(1, kAlphabet[i])
                                 : std::string{kAlphabet[i % 92], kAlphabet[i / 92]};
      EXPECT_EQ(lines[3 + size_t(i)], "\"" + code + "\tc #" + hex + "\",") << i;
    }
    if (ps == 2) {
      EXPECT_EQ(lines[3].substr(1, 2), "  ");
      EXPECT_EQ(lines[4].substr(1, 2), ". ");
      EXPECT_EQ(lines[3 + 92].substr(1, 2), " .");
    }
  }
}

struct RoundTrip {
  const char* name;
  uint32_t w, h;
  int colours;  // 0: every pixel a random colour
  int exp, ps;
};

// Pictures written as previews read back as the preview: each pixel exp times
// across, each row twice.
TEST(XpmWrite, PreviewReadsBackAsThePicture) {
  const RoundTrip kTrips[] = {
      {"hi-res size, 6 colours", 140, 192, 6, 4, 1},
      {"300 colours, two-character codes", 64, 50, 300, 2, 2},
      {"every pixel its own colour, three-character codes", 160, 100, 0, 1, 3},
  };
  TempDir dir;
  std::mt19937 rng(42);
  for (const RoundTrip& t : kTrips) {
    SCOPED_TRACE(t.name);
    auto randomPixel = [&rng] { return Pixel{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; };
    std::vector<Pixel> palette;
    for (int i = 0; i < t.colours; ++i) palette.push_back(randomPixel());
    std::vector<Pixel> px;
    for (uint32_t i = 0; i < t.w * t.h; ++i)
      px.push_back(t.colours ? palette[rng() % palette.size()] : randomPixel());
    ImagePtr im = pictureOf(t.w, t.h, px);
    std::string name = dir.file("pic_shr.xpm");
    ASSERT_EQ(hgrToXPM(name.c_str(), im.get(), t.exp), 0);
    int vw = 0, vh = 0, nc = 0, ps = 0;
    std::sscanf(linesOf(readText(name))[2].c_str(), "\"%d %d %d %d", &vw, &vh, &nc, &ps);
    EXPECT_EQ(ps, t.ps);
    FilePtr f(std::fopen(name.c_str(), "r"));
    ImagePtr back(imageFromXPM(f.get()));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->w, t.w * uint32_t(t.exp));
    ASSERT_EQ(back->h, t.h * 2);
    int wrong = 0;
    for (uint32_t y = 0; y < back->h; ++y)
      for (uint32_t x = 0; x < back->w; ++x)
        wrong += !(imageGetPixel(back.get(), x, y) == imageGetPixel(im.get(), x / t.exp, y / 2));
    EXPECT_EQ(wrong, 0);
  }
}

TEST(XpmWrite, FailureLeavesNothingBehind) {
  TempDir dir;
  ImagePtr im = pictureOf(1, 1, {{1, 2, 3}});
  EXPECT_EQ(hgrToXPM(dir.file("missing/pic.xpm").c_str(), im.get(), 4), -1);
  // The final name is taken by a folder: the rename fails and the temporary goes.
  ASSERT_EQ(hgrToXPM(dir.file("pic.xpm").c_str(), im.get(), 4), 0);
  std::rename(dir.file("pic.xpm").c_str(), dir.file("taken").c_str());
  ASSERT_EQ(mkdir(dir.file("busy.xpm").c_str(), 0755), 0);
  EXPECT_EQ(hgrToXPM(dir.file("busy.xpm").c_str(), im.get(), 4), -1);
  EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"busy.xpm", "taken"}));
  // A picture it refuses leaves an earlier file as it was.
  ImagePtr empty(imageNew(0, 0));
  std::string before = readText(dir.file("taken"));
  EXPECT_EQ(hgrToXPM(dir.file("taken").c_str(), empty.get(), 4), -1);
  EXPECT_EQ(hgrToXPM(dir.file("taken").c_str(), im.get(), 0), -1);
  EXPECT_EQ(readText(dir.file("taken")), before);
}

TEST(XpmWrite, ComparePixelOrdersRedThenGreenThenBlue) {
  Pixel a{1, 200, 200}, b{2, 0, 0}, c{2, 0, 1}, d{2, 1, 0};
  EXPECT_LT(comparePixel(&a, &b), 0);
  EXPECT_LT(comparePixel(&b, &c), 0);
  EXPECT_LT(comparePixel(&c, &d), 0);
  EXPECT_GT(comparePixel(&d, &a), 0);
  EXPECT_EQ(comparePixel(&c, &c), 0);
  Pixel lo{0, 0, 0}, hi{255, 0, 0};
  EXPECT_EQ(comparePixel(&hi, &lo), 255);
}
}  // namespace
