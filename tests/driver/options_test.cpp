// driver/options: the option table, the usage text and the manual page
// agree; the picture options' values.
#include "driver/options.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/capture.h"

namespace {

// The options the manual page's OPTIONS section lists: the bold words of
// each .TP or .TQ item (".B \-hgr", ".BI \-q " N"", ".BR \-h ", " \-\-help").
std::set<std::string> manualOptions() {
  std::ifstream in(std::string(VORLIX_SOURCE_DIR) + "/docs/vorlix.1");
  std::set<std::string> words;
  std::string line;
  bool inOptions = false, item = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (line == ".TP" || line == ".TQ") {
      item = true;
      continue;
    }
    if (!item) continue;
    item = false;
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;
      text += line[i];
    }
    std::istringstream ws(text);
    std::string w;
    ws >> w;  // the macro
    while (ws >> w) {
      if (w.back() == ',') w.pop_back();
      if (w.rfind("-", 0) == 0) words.insert(w);
    }
  }
  return words;
}

TEST(OptionTable, UsageParserAndManualAgree) {
  size_t n = 0;
  const OptionSpec* table = optionTable(&n);
  captureStdout();
  print_usage();
  std::string usage = capturedStdout();
  std::set<std::string> words;
  for (size_t i = 0; i < n; ++i) {
    const OptionSpec& o = table[i];
    SCOPED_TRACE(o.word);
    EXPECT_EQ(int(o.id), int(i)) << "rows in the order of the ids";
    EXPECT_EQ(optionByWord(o.word), &o);
    words.insert(o.word);
    if (o.alias) {
      EXPECT_EQ(optionByWord(o.alias), &o);
      words.insert(o.alias);
    }
    std::string u = o.usage;
    EXPECT_EQ(u.rfind(o.word, 0), 0u) << "its usage lines start with the option";
    EXPECT_EQ(u.back(), '\n');
    EXPECT_NE(usage.find(u), std::string::npos);
  }
  EXPECT_EQ(manualOptions(), words);
  EXPECT_EQ(optionByWord("-dhrg"), nullptr);
  EXPECT_EQ(optionByWord("-HGR"), nullptr);
  EXPECT_EQ(optionByWord("--hgr"), nullptr);
}

TEST(PictureValues, GoodAndBad) {
  struct Case {
    OptionId id;
    const char* word;
    bool ok;
  } cases[] = {
      {OPT_DITHER, "sierralite", true}, {OPT_DITHER, "Sierra", false},
      {OPT_DIFFUSION, "0", true},       {OPT_DIFFUSION, "1", true},
      {OPT_DIFFUSION, ".5", true},      {OPT_DIFFUSION, "-0.1", false},
      {OPT_DIFFUSION, "nan", false},    {OPT_DIFFUSION, "", false},
      {OPT_FIT, "stretch", true},       {OPT_FIT, "Fill", false},
      {OPT_CROP, "1x1", true},          {OPT_CROP, "1x1+0", false},
      {OPT_BRIGHTNESS, "-100", true},   {OPT_BRIGHTNESS, "+100", true},
      {OPT_BRIGHTNESS, "10x", false},   {OPT_CONTRAST, "100", true},
      {OPT_CONTRAST, "", false},        {OPT_SATURATION, "400", true},
      {OPT_SATURATION, "401", false},   {OPT_GAMMA, "0.1", true},
      {OPT_GAMMA, "10", true},          {OPT_GAMMA, "0.09", false},
      {OPT_GAMMA, "0x2", false},        {OPT_GAMMA, "inf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    PictureLook look;
    look.framing.tone.brightness = 7;
    captureStderr();
    EXPECT_EQ(readPictureValue(c.id, c.word, &look), c.ok);
    std::string err = capturedStderr();
    EXPECT_EQ(err.empty(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
      EXPECT_EQ(look.framing.tone.brightness, 7) << "unchanged";
      EXPECT_EQ(look.dither.kernel, KERNEL_FS);
    }
  }
  PictureLook look;
  ASSERT_TRUE(readPictureValue(OPT_DIFFUSION, "0.25", &look));
  EXPECT_EQ(look.dither.diffusion, DIFFUSION_FULL / 4);
  ASSERT_TRUE(readPictureValue(OPT_GAMMA, "2.2", &look));
  EXPECT_DOUBLE_EQ(look.framing.tone.gamma, 2.2);
}

}  // namespace
