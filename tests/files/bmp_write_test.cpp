// files/bmp_write: the 16-colour BMP of DHGR pictures, decoded back.
#include "files/bmp_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "files/file_ptr.h"
#include "hires/palette.h"
#include "support/bmp_read.h"
#include "support/temp_dir.h"

// Pixels compare (static: found by lookup on ::pixel, private to this file).
static bool operator==(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

namespace {
// The DHGR colours by their 4-bit code; codes 5 and 10 are the same grey.
const Pixel kDhgr[16] = {
    {1, 4, 8},      {32, 54, 212},   {51, 111, 0},    {7, 168, 225},
    {99, 77, 0},    {126, 126, 126}, {67, 200, 0},    {93, 248, 133},
    {148, 12, 125}, {188, 55, 255},  {126, 126, 126}, {158, 172, 255},
    {249, 86, 29},  {255, 129, 236}, {221, 206, 23},  {248, 250, 244},
};

int reverse4(int c) { return (c & 1) << 3 | (c & 2) << 1 | (c & 4) >> 1 | (c & 8) >> 3; }

// The BMP index a DHGR code must get: its bits reversed, grey always 5.
int bmpIndexOf(int code) { return code == 5 || code == 10 ? 5 : reverse4(code); }

uint32_t le(const std::vector<unsigned char>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return v;
}

// A w by h picture of DHGR colours from a seeded pattern; codes holds each
// pixel's code, with grey at the top-left corner.
ImagePtr dhgrPicture(uint32_t w, uint32_t h, std::vector<int>& codes) {
  std::mt19937 rng(7);
  ImagePtr im(imageNew(w, h));
  codes.clear();
  for (uint32_t i = 0; i < w * h; ++i) {
    codes.push_back(i == 0 ? 10 : int(rng() % 16));
    im->p[i] = kDhgr[codes.back()];
  }
  return im;
}

TEST(BmpWrite, HeaderAndColourTableOfA140By192Picture) {
  TempDir dir;
  std::vector<int> codes;
  ImagePtr im = dhgrPicture(140, 192, codes);
  std::string name = dir.file("pic_dhgr.bmp");
  ASSERT_TRUE(write_bmp16(name.c_str(), im.get(), kDhgr));
  std::vector<unsigned char> b = readFileBytes(name);
  ASSERT_EQ(b.size(), 13942u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  struct {
    size_t at;
    int size;
    uint32_t want;
    const char* field;
  } const kFields[] = {
      {2, 4, 13942, "file size"},  {6, 2, 0, "reserved"},      {8, 2, 0, "reserved"},
      {10, 4, 118, "data offset"}, {14, 4, 40, "info size"},   {18, 4, 140, "width"},
      {22, 4, 192, "height"},      {26, 2, 1, "planes"},       {28, 2, 4, "bits per pixel"},
      {30, 4, 0, "compression"},   {34, 4, 0, "image size"},   {38, 4, 0, "x resolution"},
      {42, 4, 0, "y resolution"},  {46, 4, 0, "colours used"}, {50, 4, 0, "important"},
  };
  for (const auto& f : kFields) EXPECT_EQ(le(b, f.at, f.size), f.want) << f.field;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const Pixel& want = kDhgr[reverse4(i)];
    EXPECT_EQ(b[54 + 4 * i], want.b);
    EXPECT_EQ(b[55 + 4 * i], want.g);
    EXPECT_EQ(b[56 + 4 * i], want.r);
    EXPECT_EQ(b[57 + 4 * i], 0);
  }
}

TEST(BmpWrite, RowsAreStoredBottomUpWithPadding) {
  TempDir dir;
  std::vector<int> codes;
  ImagePtr im = dhgrPicture(140, 192, codes);
  std::string name = dir.file("pic_dhgr.bmp");
  ASSERT_TRUE(write_bmp16(name.c_str(), im.get(), kDhgr));
  std::vector<unsigned char> b = readFileBytes(name);
  ASSERT_EQ(b.size(), 13942u);
  // Top-left (grey) opens the last stored row; bottom-left opens the first.
  EXPECT_EQ(b[118 + 191 * 72] >> 4, 5);
  EXPECT_EQ(b[118] >> 4, bmpIndexOf(codes[191 * 140]));
  EXPECT_EQ(b[118] & 15, bmpIndexOf(codes[191 * 140 + 1]));
  int padding = 0;
  for (size_t r = 0; r < 192; ++r) padding += b[118 + r * 72 + 70] | b[118 + r * 72 + 71];
  EXPECT_EQ(padding, 0);
}

TEST(BmpWrite, DecodesBackToThePicture) {
  const uint32_t kSizes[][2] = {{140, 192}, {2, 1}, {3, 2}};
  TempDir dir;
  for (const auto& s : kSizes) {
    SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
    std::vector<int> codes;
    ImagePtr im = dhgrPicture(s[0], s[1], codes);
    std::string name = dir.file("pic_dhgr.bmp");
    ASSERT_TRUE(write_bmp16(name.c_str(), im.get(), kDhgr));
    BmpPicture bmp = decodeBmp(readFileBytes(name));
    ASSERT_EQ(bmp.error, "");
    ASSERT_EQ(bmp.width, int32_t(s[0]));
    ASSERT_EQ(bmp.height, int32_t(s[1]));
    ASSERT_EQ(bmp.pixels.size(), codes.size());
    int wrongColour = 0, wrongIndex = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
      wrongColour += !(bmp.pixels[i] == im->p[i]);
      wrongIndex += bmp.indices[i] != bmpIndexOf(codes[i]);
    }
    EXPECT_EQ(wrongColour, 0);
    EXPECT_EQ(wrongIndex, 0);  // grey is 5, never 10
  }
}

// Another display's colours: the table holds them, and where the two greys
// differ each grey pixel takes its own entry.
TEST(BmpWrite, ColourTableFollowsThePalette) {
  HiresPalette iigs{};
  ASSERT_TRUE(hiresPaletteBuiltIn("iigs", &iigs));
  std::mt19937 rng(11);
  ImagePtr im(imageNew(140, 192));
  std::vector<int> codes;
  for (uint32_t i = 0; i < 140 * 192; ++i) {
    codes.push_back(i < 2 ? int(5 + 5 * i) : int(rng() % 16));  // both greys first
    im->p[i] = iigs.dhgr[codes.back()];
  }
  TempDir dir;
  std::string name = dir.file("pic_dhgr.bmp");
  ASSERT_TRUE(write_bmp16(name.c_str(), im.get(), iigs.dhgr));
  BmpPicture bmp = decodeBmp(readFileBytes(name));
  ASSERT_EQ(bmp.error, "");
  ASSERT_EQ(bmp.palette.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(bmp.palette[i] == iigs.dhgr[reverse4(i)]) << i;
  int wrongColour = 0, wrongIndex = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    wrongColour += !(bmp.pixels[i] == im->p[i]);
    wrongIndex += bmp.indices[i] != reverse4(codes[i]);
  }
  EXPECT_EQ(wrongColour, 0);
  EXPECT_EQ(wrongIndex, 0);
}

TEST(BmpWrite, FailureLeavesNothingBehind) {
  TempDir dir;
  std::vector<int> codes;
  ImagePtr im = dhgrPicture(140, 192, codes);
  EXPECT_FALSE(write_bmp16(dir.file("missing/pic_dhgr.bmp").c_str(), im.get(), kDhgr));
  // The final name is taken by a folder: the rename fails and the temporary goes.
  ASSERT_EQ(mkdir(dir.file("busy.bmp").c_str(), 0755), 0);
  EXPECT_FALSE(write_bmp16(dir.file("busy.bmp").c_str(), im.get(), kDhgr));
  EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"busy.bmp"});
}
}  // namespace
