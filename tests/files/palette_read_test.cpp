// files/palette_read: palette files of 16 colours, plain and GIMP, and the
// one-line message for each way a file can be wrong.
#include "files/palette_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

// Equal when the r, g and b channels all match.
bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// 16 hexadecimal lines: colour i is (16 i, 255 - i, i).
std::vector<std::string> hexLines(int n) {
  std::vector<std::string> lines;
  // Six hexadecimal digits and the terminating NUL fit in 16 bytes.
  char buf[16];
  for (int i = 0; i < n; ++i) {
    // The uint8_t casts wrap 16 i past 255: colour 2 is written 20FD02, and colour 16 (only in the
    // 17-colour case) is 00EF10.
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", unsigned(uint8_t(16 * i)),
                  unsigned(uint8_t(255 - i)), unsigned(uint8_t(i)));
    lines.push_back(buf);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string s;
  // Every line gets the ending, the last one included; the "no line end at the end" case drops
  // only the final character, which removes the whole ending only when it is the one-byte "\n".
  for (const std::string& l : lines) s += l + end;
  return s;
}

std::string gimp(int n) {
  std::string s = "GIMP Palette\nName: test\nColumns: 4\n#\n";
  for (int i = 0; i < n; ++i) {
    // The channels are separated once by a space and once by a tab, and each entry ends with a
    // name after a tab.
    s += std::to_string(16 * i) + " " + std::to_string(255 - i) + "\t" + std::to_string(i) +
         "\tcolour " + std::to_string(i) + "\n";
  }
  return s;
}

struct ReadResult {
  bool ok;
  std::string out;
  Pixel lores[16];
};

ReadResult readText(const std::string& text) {
  TempDir dir;
  std::string name = dir.file("pal.txt");
  writeFileText(name, text);
  // The braces zero-fill lores, so any colour the reader leaves unwritten reads as black.
  ReadResult r{};
  captureStdout();
  r.ok = paletteFromFile(name.c_str(), r.lores);
  r.out = capturedStdout();
  const std::string prefix = "Can't read palette file '" + name + "': ";
  // rfind from position 0 is a starts-with test; output without the prefix is kept whole, so
  // unexpected text still fails the comparison.
  if (r.out.rfind(prefix, 0) == 0) r.out = r.out.substr(prefix.size());  // the reason alone
  return r;
}

TEST(PaletteRead, AcceptedForms) {
  std::vector<std::string> hex = hexLines(16);
  std::vector<std::string> mixed = hex;
  mixed[0] = "#" + mixed[0];
  mixed[5] = "  " + mixed[5] + " \t";
  for (char& c : mixed[9]) c = char(std::tolower(c));
  // The inserts run in order on the list as it grows: the comment goes before colour 3, the empty
  // line then shifts everything down, and the three-space line lands between colours 5 and 6, so
  // the 16 colours keep their order and the same expected values hold.
  mixed.insert(mixed.begin() + 3, "; a comment");
  mixed.insert(mixed.begin(), "");
  mixed.insert(mixed.begin() + 8, "   ");
  // In the CR LF GIMP case, substr(13) drops "GIMP Palette\n", so only the header line ends in CR
  // LF.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"plain", joined(hex)},
      {"no line end at the end", joined(hex).substr(0, joined(hex).size() - 1)},
      {"hash, blanks, lower case, comments, blank lines", joined(mixed)},
      {"CR LF line ends", joined(hex, "\r\n")},
      {"byte-order mark", "\xEF\xBB\xBF" + joined(hex)},
      {"GIMP palette", gimp(16)},
      {"GIMP palette with CR LF", "GIMP Palette\r\n" + gimp(16).substr(13)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = readText(c.text);
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(r.out, "");
    for (int i = 0; i < 16; ++i) {
      EXPECT_TRUE(samePixel(r.lores[i], Pixel{uint8_t(16 * i), uint8_t(255 - i), uint8_t(i)}))
          << "colour " << i;
    }
  }
}

// One line naming the line and the reason; nothing else printed.
TEST(PaletteRead, BadFilesNameTheLine) {
  // at is 0-based, so the message names line at + 1.
  auto withLine = [](int at, const std::string& line) {
    std::vector<std::string> l = hexLines(16);
    l[size_t(at)] = line;
    return joined(l);
  };
  std::string nul = withLine(2, "FF");
  nul.insert(nul.find("FF\n"), std::string("00\0", 3));
  std::string gimpBad = gimp(16);
  gimpBad.replace(gimpBad.find("32 253"), 6, "32 256");
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"not hexadecimal", withLine(2, "12345G"), "line 3: not a colour (RRGGBB or #RRGGBB)\n"},
      {"five digits", withLine(0, "#12345"), "line 1: not a colour (RRGGBB or #RRGGBB)\n"},
      {"text after the colour", withLine(15, "FF0000 red"),
       "line 16: not a colour (RRGGBB or #RRGGBB)\n"},
      {"decimal in a plain file", withLine(4, "255 0 0"),
       "line 5: not a colour (RRGGBB or #RRGGBB)\n"},
      {"a NUL byte", nul, "line 3: not a colour (RRGGBB or #RRGGBB)\n"},
      {"17 colours", joined(hexLines(17)), "line 17: more than 16 colours\n"},
      {"15 colours", joined(hexLines(15)),
       "line 16: the file ends after 15 colours, 16 are needed\n"},
      {"empty", "", "line 1: the file ends after 0 colours, 16 are needed\n"},
      {"only comments", "; nothing\n\n", "line 3: the file ends after 0 colours, 16 are needed\n"},
      {"a long line", std::string(300, 'A') + "\n", "line 1: more than 255 characters\n"},
      {"GIMP channel over 255", gimpBad, "line 7: not a colour (R G B, each 0 to 255)\n"},
      {"GIMP two numbers", "GIMP Palette\n1 2\n", "line 2: not a colour (R G B, each 0 to 255)\n"},
      {"GIMP hexadecimal", "GIMP Palette\nFF0000\n",
       "line 2: not a colour (R G B, each 0 to 255)\n"},
      {"GIMP 15 entries", gimp(15), "line 20: the file ends after 15 colours, 16 are needed\n"},
      {"GIMP 17 entries", gimp(17), "line 21: more than 16 colours\n"},
      {"a MiB of blank lines", std::string((1 << 20) + 1, '\n'),
       "line 1048577: more than 1 MiB without a colour\n"},
      {"a MiB of comments after the colours",
       joined(hexLines(16)) + joined(std::vector<std::string>(1 << 19, ";")) + ";\n",
       "line 524305: more than 1 MiB without a colour\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = readText(c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, c.message);
  }
}

TEST(PaletteRead, UnreadableFiles) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {dir.file("missing.txt"), "No such file or directory\n"},
      {dir.path, "line 1: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixel lores[16];
    captureStdout();
    EXPECT_FALSE(paletteFromFile(c.name.c_str(), lores));
    EXPECT_EQ(capturedStdout(), "Can't read palette file '" + c.name + "': " + c.message);
  }
}

}  // namespace
