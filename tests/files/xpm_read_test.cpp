// files/xpm_read: XPM text into pictures, and the files it refuses.
#include "files/xpm_read.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/file_ptr.h"
#include "support/capture.h"
#include "support/pipe_feed.h"
#include "support/temp_dir.h"

// Pixels compare and print in test messages (static: found by lookup on
// ::pixel, private to this file).
static bool operator==(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
static std::ostream& operator<<(std::ostream& o, Pixel p) {
  return o << '(' << int(p.r) << ',' << int(p.g) << ',' << int(p.b) << ')';
}

namespace {
constexpr Pixel K{0, 0, 0};
constexpr Pixel RED{255, 0, 0};
constexpr Pixel GREEN{0, 255, 0};
constexpr Pixel BLUE{0, 0, 255};

// A file around the given quoted lines, the way XPM files start and end.
std::string xpm(const std::string& lines) {
  return "/* XPM */\nstatic char *pic[] = {\n" + lines + "};\n";
}

struct ReadResult {
  ImagePtr im;
  std::string out;  // what the reader printed
};

ReadResult readText(const std::string& text) {
  TempDir dir;
  std::string name = dir.file("pic.xpm");
  writeFileText(name, text);
  FilePtr f(std::fopen(name.c_str(), "r"));
  captureStdout();
  ImagePtr im(imageFromXPM(f.get()));
  return ReadResult{std::move(im), capturedStdout()};
}

std::vector<Pixel> pixelsOf(ImageRef im) {
  return std::vector<Pixel>(im->p, im->p + im->w * im->h);
}

struct GoodCase {
  const char* name;
  uint32_t w, h;
  std::vector<Pixel> want;
  std::string text;
};

const GoodCase kGood[] = {
    {"red then blue", 2, 1, {RED, BLUE},
     xpm("\"2 1 2 1\",\n\"a c #FF0000\",\n\"b c #0000FF\",\n\"ab\"\n")},
    {"None and colour names are black", 3, 1, {K, K, GREEN},
     xpm("\"3 1 3 1\",\n\"a c None\",\n\"b c red\",\n\"d c #00FF00\",\n\"abd\"\n")},
    {"tab before '#' works, two spaces give black", 2, 1, {RED, K},
     xpm("\"2 1 2 1\",\n\"a c\t#FF0000\",\n\"b c  #FF0000\",\n\"ab\"\n")},
    {"first 'c' in another word gives black", 1, 1, {K},
     xpm("\"1 1 1 1\",\n\"a s cyan c #FF0000\",\n\"a\"\n")},
    {"lower-case digits", 1, 1, {{255, 128, 0}},
     xpm("\"1 1 1 1\",\n\"a c #ff8000\",\n\"a\"\n")},
    {"undefined key is black", 2, 1, {RED, K},
     xpm("\"2 1 1 1\",\n\"a c #FF0000\",\n\"az\"\n")},
    {"no colours: all black", 2, 2, {K, K, K, K},
     xpm("\"2 2 0 1\",\n\"ab\",\n\"cd\"\n")},
    {"two characters per pixel, space in keys", 2, 1, {RED, BLUE},
     xpm("\"2 1 2 2\",\n\"  c #FF0000\",\n\". c #0000FF\",\n\"  . \"\n")},
    {"comment and blank lines are skipped", 1, 2, {RED, RED},
     xpm("\"1 2 1 1\",\n\n/* colors */\n\"a c #FF0000\",\n/* pixels */\n  \n\"a\",\n\"a\"\n")},
    {"comments that hold quotes or run over lines are skipped", 1, 3, {RED, BLUE, RED},
     "/* \"quoted\" */\n\"1 3 2 1\", /* values\n \"still a comment\"\n*/\n\"a c #FF0000\",\n"
     "/*\n\"no colour\"\n*/\"b c #0000FF\",\n\"a\",\n/* \"\" */ \"b\",\n\"a\"\n"},
    {"\"/*\" inside a row is data", 3, 2, {RED, BLUE, RED, BLUE, RED, BLUE},
     xpm("\"3 2 2 1\",\n\"/ c #FF0000\",\n\"* c #0000FF\",\n\"/*/\",\n\"*/*\"\n")},
    {"indented lines take the key after the quote", 2, 1, {RED, RED},
     xpm("  \"2 1 1 1\",\n  \"a c #FF0000\",\n\t\"aa\"\n")},
    {"short rows: missing keys are black, text after the string is no key", 4, 2,
     {RED, K, K, K, RED, GREEN, K, K},
     xpm("\"4 2 2 1\",\n\"a c #FF0000\",\n\", c #00FF00\",\n\"a\",\n\"a,\n")},
    {"three digits are the high nibbles", 1, 1, {{240, 0, 160}},
     xpm("\"1 1 1 1\",\n\"a c #F0A\",\n\"a\"\n")},
    {"nine and twelve digits: the first two of each channel", 2, 1,
     {{0x12, 0x45, 0x78}, {255, 0, 128}},
     xpm("\"2 1 2 1\",\n\"a c #123456789\",\n\"b c #FFFF00008000\",\n\"ab\"\n")},
    {"other digit counts are black", 4, 1, {K, K, K, K},
     xpm("\"4 1 4 1\",\n\"a c #F0\",\n\"b c #FF00\",\n\"d c #12345\",\n\"e c #1234567\",\n"
         "\"abde\"\n")},
    {"hot spot and extension after the values", 1, 1, {BLUE},
     xpm("\"1 1 1 1 0 0 XPMEXT\",\n\"a c #0000FF\",\n\"a\"\n")},
    {"last row without a line end", 1, 1, {RED},
     "\"1 1 1 1\",\n\"a c #FF0000\",\n\"a\""},
};

TEST(XpmRead, ReadsPictures) {
  for (const GoodCase& c : kGood) {
    SCOPED_TRACE(c.name);
    ReadResult r = readText(c.text);
    ASSERT_TRUE(r.im);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.im->w, c.w);
    EXPECT_EQ(r.im->h, c.h);
    EXPECT_EQ(pixelsOf(r.im.get()), c.want);
  }
}

TEST(XpmRead, TakesALineOf65535CharactersAndRefusesALongerOne) {
  std::string colours = "\"a c #FF0000\",\n";
  // Opening quote, keys and line end: exactly the longest line.
  ReadResult r =
      readText(xpm("\"65533 1 1 1\",\n" + colours + "\"" + std::string(65533, 'a') + "\n"));
  ASSERT_TRUE(r.im);
  EXPECT_EQ(r.im->w, 65533u);
  EXPECT_EQ(imageGetPixel(r.im.get(), 65532, 0), RED);

  std::string longRow = "\"aa\"," + std::string(65600, ' ') + "\n";
  r = readText(xpm("\"2 1 1 1\",\n" + colours + longRow));
  EXPECT_FALSE(r.im);
  EXPECT_EQ(r.out, "Error reading XPM file\n");
}

const char* const kBadFile = "Error reading XPM file\n";

struct BadCase {
  const char* name;
  std::string text;
  std::string message;  // what the reader prints
};

const BadCase kBad[] = {
    {"no quotation mark", "/* XPM */\nstatic char *pic[] = {\n};\n", ""},
    {"ends right after the first quote", "/* XPM */\n\"", kBadFile},
    {"ends after the colour lines", "\"2 1 1 1\",\n\"a c #FF0000\",\n", kBadFile},
    {"ends within the colour lines", "\"2 1 3 1\",\n\"a c #FF0000\",\n", kBadFile},
    {"billions of colours in a tiny file", "/* XPM */\n\"1 1 2000000000 1\",\n", kBadFile},
    {"huge size in a tiny file", "\"65533 21845 0 1\",\n\"\",\n\"\",\n",
     "Image of 65533x21845 pixels is over the -maxpixels limit of 268435456\n"},
    {"within the limit, rows missing", "\"16384 16384 0 1\",\n\"\",\n\"\",\n", kBadFile},
    {"fewer than four numbers", "\"2 1 1\",\n\"a c #FF0000\",\n\"aa\"\n", kBadFile},
    {"not numbers", "\"two one one one\",\n", kBadFile},
    {"numbers run together", "\"2,1,1,1\",\n", kBadFile},
    {"negative width", "\"-2 1 0 1\",\n\"aa\"\n", kBadFile},
    {"zero width", "\"0 1 0 1\",\n\"\"\n", kBadFile},
    {"zero height", "\"1 0 0 1\",\n", kBadFile},
    {"negative colour count", "\"1 1 -1 1\",\n\"a\"\n", kBadFile},
    {"colour count beyond int", "\"1 1 4294967296 1\",\n\"a\"\n", kBadFile},
    {"side beyond the limit", "\"1 16777217 0 1\",\n", kBadFile},
    {"width beyond long", "\"99999999999999999999 1 0 1\",\n", kBadFile},
    {"pixel array beyond 32 bits", "\"40000 40000 0 1\",\n",
     "Image of 40000x40000 pixels is over the -maxpixels limit of 268435456\n"},
    {"more than 1 MiB before the first quote", std::string((1 << 20) + 1, ' ') + "\"1 1 0 1\",\n\"a\"\n",
     kBadFile},
    {"more than 1 MiB of blank lines between rows",
     "\"1 2 0 1\",\n\"a\",\n" + std::string((1 << 20) + 1, '\n') + "\"a\"\n", kBadFile},
    {"row wider than a line", "\"40000 1 0 2\",\n", kBadFile},
    {"zero characters per pixel", "\"1 1 0 0\",\n\"a\"\n", kBadFile},
    {"eight characters per pixel", "\"1 1 0 8\",\n\"aaaaaaaa\"\n", kBadFile},
    {"huge characters per pixel", "\"1 1 0 2147483648\",\n\"a\"\n", kBadFile},
    {"empty file", "", ""},
};

TEST(XpmRead, RefusesBrokenAndImpossibleFiles) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.name);
    ReadResult r = readText(c.text);
    EXPECT_FALSE(r.im);
    EXPECT_EQ(r.out, c.message);
  }
}

// Skipping stops at 1 MiB without picture data, and a line at 65535
// characters, so endless input is refused quickly: a device of zero bytes,
// and a pipe that keeps sending blank lines or one long line.
TEST(XpmRead, EndlessInputIsRefused) {
  {
    SCOPED_TRACE("/dev/zero");
    FilePtr f(std::fopen("/dev/zero", "r"));
    ASSERT_TRUE(f);
    captureStdout();
    EXPECT_FALSE(ImagePtr(imageFromXPM(f.get())));
    EXPECT_EQ(capturedStdout(), kBadFile);
  }
  const std::string values = "\"2 2 0 1\",\n\"ab\",\n";
  const std::pair<const char*, std::string> feeds[] = {
      {"blank lines", values + std::string(3 << 20, '\n')},
      {"one long line", values + "\"" + std::string(3 << 20, 'a')},
  };
  for (const auto& feed : feeds) {
    SCOPED_TRACE(feed.first);
    PipeFeed pipe(std::vector<unsigned char>(feed.second.begin(), feed.second.end()), "r");
    captureStdout();
    EXPECT_FALSE(ImagePtr(imageFromXPM(pipe.f)));
    EXPECT_EQ(capturedStdout(), kBadFile);
  }
}

// The area limit is the caller's: raised, the same file reads.
TEST(XpmRead, LimitCanBeRaisedOrLowered) {
  TempDir dir;
  writeFileText(dir.file("p.xpm"), xpm("\"3 2 1 1\",\n\"a c #FF0000\",\n\"aaa\",\n\"aaa\"\n"));
  for (uint64_t limit : {5, 6}) {
    FilePtr f(std::fopen(dir.file("p.xpm").c_str(), "r"));
    ReadLimits limits;
    limits.maxPixels = limit;
    captureStdout();
    ImagePtr im(imageFromXPM(f.get(), limits));
    std::string out = capturedStdout();
    EXPECT_EQ(bool(im), limit == 6);
    EXPECT_EQ(out, limit == 6 ? "" : "Image of 3x2 pixels is over the -maxpixels limit of 5\n");
  }
}

TEST(XpmRead, ReadsTheSampleLogo) {
  FilePtr f(std::fopen(VORLIX_TEST_DATA "/pictures/logo_200x200_1cpp.xpm", "r"));
  ASSERT_TRUE(f);
  ImagePtr im(imageFromXPM(f.get()));
  ASSERT_TRUE(im);
  EXPECT_EQ(im->w, 200u);
  EXPECT_EQ(im->h, 200u);
  EXPECT_EQ(imageGetPixel(im.get(), 0, 0), (Pixel{0xFE, 0xFE, 0xFE}));
  EXPECT_EQ(imageGetPixel(im.get(), 100, 100), (Pixel{0xFF, 0x98, 0x47}));
  EXPECT_EQ(imageGetPixel(im.get(), 60, 150), (Pixel{0xFF, 0x80, 0x1C}));
  EXPECT_EQ(imageGetPixel(im.get(), 199, 199), (Pixel{0xFE, 0xFE, 0xFE}));
}

TEST(XpmRead, CmapcmpOrdersKeysAsStrings) {
  cmap a{"a", {}}, ab{"ab", {}}, b{"b", {}}, a2{"a", {1, 2, 3}};
  EXPECT_LT(cmapcmp(&a, &ab), 0);
  EXPECT_LT(cmapcmp(&ab, &b), 0);
  EXPECT_GT(cmapcmp(&b, &a), 0);
  EXPECT_EQ(cmapcmp(&a, &a2), 0);
}
}  // namespace
