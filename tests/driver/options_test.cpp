// driver/options: the option table, the usage text and the manual page
// agree; the picture options' values.
#include "driver/options.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/encode.h"
#include "hires/screen.h"
#include "shr/shr_encode.h"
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

// Whether the command line takes `word value`: status 0 and nothing said.
bool takes(const char* word, const std::string& value) {
  std::string w = word, v = value;
  char* argv[] = {const_cast<char*>("vorlix"), &w[0], &v[0], nullptr};
  captureStderr();
  CommandLine cl = walkCommandLine(3, argv);
  std::string err = capturedStderr();
  return cl.status == 0 && err.empty();
}

// A number written as the parser reads it, `step` past `text`.
std::string beside(const char* text, double step) {
  char buf[64];
  double v = std::strtod(text, nullptr) + step;
  if (std::string(text).find('.') != std::string::npos || v != (long long)v)
    std::snprintf(buf, sizeof buf, "%.2f", v);
  else
    std::snprintf(buf, sizeof buf, "%lld", (long long)v);
  return buf;
}

// -ntsc takes a following decoder name, and only that: another word after it
// is a file or an option as before; the decoder sticks like other options.
TEST(OptionTable, NtscTakesADecoderNameOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<int> decoders;  // of the jobs, in order
  } cases[] = {
      {"no name", {"-ntsc", "p.png"}, {0}},
      {"a name", {"-ntsc", "causal", "p.png"}, {1}},
      {"a picture named like a decoder", {"-ntsc", "wide.png"}, {0}},
      {"sticky, and -ntsc again keeps it", {"-ntsc", "notch", "a.png", "-ntsc", "b.png"}, {3, 3}},
      {"a name not after -ntsc is no option", {"-hgr", "wide", "p.png"}, {0}},
      {"a name after -ntsc's value-taking neighbour", {"-lookahead", "2", "wide", "p.png"}, {0}},
      {"before -view files", {"-ntsc", "wide", "-view", "P.BIN"}, {2}},
      {"after -view", {"-view", "-ntsc", "causal", "P.BIN"}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = c.words;
    std::vector<char*> argv = {const_cast<char*>("vorlix")};
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    captureStderr();
    CommandLine cl = walkCommandLine(int(argv.size() - 1), argv.data());
    EXPECT_EQ(capturedStderr(), "");
    EXPECT_EQ(cl.status, 0);
    std::vector<int> got;
    for (const Job& j : cl.jobs) got.push_back(j.s.ntscDecoder);
    EXPECT_EQ(got, c.decoders);
  }
  Settings s;
  std::string said;
  ASSERT_TRUE(settingsFromWords({"-dhgr", "-ntsc", "wide"}, &s, &said)) << said;
  EXPECT_TRUE(s.ntsc);
  EXPECT_EQ(s.ntscDecoder, 2);
}

// The files and preview a small picture converts to with `words`.
std::vector<uint8_t> converted(const std::vector<std::string>& words) {
  Settings s;
  std::string said;
  EXPECT_TRUE(settingsFromWords(words, &s, &said)) << said;
  ImagePtr picture(imageNew(30, 20));
  for (uint32_t i = 0; i < 30 * 20; ++i)
    picture->p[i] = Pixel{uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 3)};
  Encoded e;
  bool cropMissed = false;
  MessageLog log;
  log.live = false;
  EXPECT_TRUE(convertPicture(picture.get(), s, "p", EncodeRun{&log}, &e, &cropMissed));
  std::vector<uint8_t> bytes;
  for (const EncodedFile& f : e.files) bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
  for (uint32_t i = 0; e.preview && i < e.preview->w * e.preview->h; ++i)
    bytes.insert(bytes.end(), {e.preview->p[i].r, e.preview->p[i].g, e.preview->p[i].b});
  return bytes;
}

// What the page is told about each value is what the parser does: the
// default converts as the option left out, every choice and both ends of a
// range are taken, a word past either end or outside the choices is not.
TEST(OptionTable, PageValuesAreTheParsers) {
  initGreyPals();
  initBaseAddrs();
  size_t n = 0;
  const OptionSpec* table = optionTable(&n);
  for (size_t i = 0; i < n; ++i) {
    const OptionSpec& o = table[i];
    SCOPED_TRACE(o.word);
    if (!o.takesValue) {
      EXPECT_TRUE(!o.defaultValue && !o.choices && !o.min && !o.max);
      continue;
    }
    if (o.defaultValue) {
      EXPECT_TRUE(takes(o.word, o.defaultValue));
      std::vector<std::string> mode = {o.id == OPT_QUALITY ? "-shr" : "-dhgr", "-seed", "3"};
      if (o.id != OPT_JOBS && o.id != OPT_DISKSIZE) {
        std::vector<std::string> given = mode;
        given.insert(given.end(), {o.word, o.defaultValue});
        EXPECT_EQ(converted(mode), converted(given)) << "the default converts as none";
      }
    }
    if (o.choices) {
      std::istringstream ws(o.choices);
      std::string choice;
      while (ws >> choice) EXPECT_TRUE(takes(o.word, choice)) << choice;
      EXPECT_FALSE(takes(o.word, "nonesuch"));
    }
    ASSERT_EQ(!o.min, !o.max);
    if (!o.min) continue;
    EXPECT_TRUE(takes(o.word, o.min));
    EXPECT_TRUE(takes(o.word, o.max));
    if (o.id == OPT_QUALITY) continue;  // any integer is taken: the range is what the page offers
    double step = std::string(o.min).find('.') != std::string::npos ||
                          std::strtod(o.max, nullptr) - std::strtod(o.min, nullptr) <= 1
                      ? 0.01
                      : 1;
    EXPECT_FALSE(takes(o.word, beside(o.min, -step))) << beside(o.min, -step);
    EXPECT_FALSE(takes(o.word, beside(o.max, step))) << beside(o.max, step);
  }
}

// The JSON the page reads: one object per row, values where the row has them.
TEST(OptionTable, JsonHoldsEveryRow) {
  std::string json = optionsJson();
  size_t n = 0;
  const OptionSpec* table = optionTable(&n);
  ASSERT_EQ(json.front(), '[');
  ASSERT_EQ(json.back(), ']');
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(table[i].word);
    EXPECT_NE(json.find(std::string("{\"word\":\"") + table[i].word + "\""), std::string::npos);
  }
  EXPECT_NE(json.find("\"word\":\"-gamma\",\"takesValue\":true,\"default\":\"1\",\"min\":0.1,"
                      "\"max\":10,\"usage\":\"-gamma [0.1..10] : gamma correction, above 1 "
                      "brightens (default = 1)\\n\"}"),
            std::string::npos);
  EXPECT_NE(json.find("\"choices\":[\"letterbox\",\"fill\",\"stretch\"]"), std::string::npos);
  EXPECT_NE(json.find("{\"word\":\"-h\",\"alias\":\"--help\",\"takesValue\":false,"),
            std::string::npos);
  // The page offers -ntsc's decoders, the default first.
  EXPECT_NE(json.find("\"decoders\":[\"centred\",\"causal\",\"wide\",\"notch\",\"comb\","
                      "\"slow\"]"),
            std::string::npos);
}

}  // namespace
