// view/view: telling an Apple II picture file's format, decoding hand-made
// files of the documented layouts, and refusing broken and hostile ones.
#include "view/view.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hires/packbytes.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "support/apf_walk.h"
#include "support/shr_reference.h"
#include "support/shr_screen_read.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes packed(const Bytes& in) {
  obuf o;
  if (!packBytes(in.data(), uint32_t(in.size()), &o)) return {};
  Bytes out(o.p, o.p + o.len);
  std::free(o.p);
  return out;
}

// An APF block: its length (itself and the name included), name, data.
Bytes apfBlock(const std::string& name, const Bytes& data) {
  Bytes b;
  put32(b, uint32_t(4 + 1 + name.size() + data.size()));
  b.push_back(uint8_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  return cat({b, data});
}

using Table = std::vector<uint16_t>;  // 16 colour words
struct ApfLine {
  uint16_t mode;
  Bytes pixels;  // unpacked
};

Bytes apfMainData(uint16_t master, uint16_t pixelsPerLine, const std::vector<Table>& tables,
                  const std::vector<ApfLine>& lines) {
  Bytes d;
  put16(d, master);
  put16(d, pixelsPerLine);
  put16(d, uint32_t(tables.size()));
  for (const Table& t : tables)
    for (uint16_t w : t) put16(d, w);
  put16(d, uint32_t(lines.size()));
  std::vector<Bytes> packs;
  for (const ApfLine& l : lines) {
    packs.push_back(packed(l.pixels));
    put16(d, uint32_t(packs.back().size()));
    put16(d, l.mode);
  }
  for (const Bytes& p : packs) d.insert(d.end(), p.begin(), p.end());
  return d;
}

Bytes apfMultipalData(const std::vector<Table>& tables) {
  Bytes d;
  put16(d, uint32_t(tables.size()));
  for (const Table& t : tables)
    for (uint16_t w : t) put16(d, w);
  return d;
}

Table greyTable() {
  Table t(16);
  for (int k = 0; k < 16; ++k) t[size_t(k)] = uint16_t(k * 0x111);
  return t;
}
Table redTable() {  // entry k: full red with blue level k
  Table t(16);
  for (int k = 0; k < 16; ++k) t[size_t(k)] = uint16_t(0x0F00 | k);
  return t;
}
Pixel grey(int k) { return Pixel{uint8_t(17 * k), uint8_t(17 * k), uint8_t(17 * k)}; }
Pixel red(int k) { return Pixel{255, 0, uint8_t(17 * k)}; }

// A small APF file: a 640-mode line in table 0 and a 320-mode line in
// table 1, behind a block nobody knows.
Bytes handMadeApf() {
  Bytes line0(160, 0), line1(160, 0);
  line0[0] = 0x1B;  // 640 mode: values 0, 1, 2, 3
  line1[0] = 0x5A;  // 320 mode: entries 5 and 10
  Bytes mainData =
      apfMainData(0x80, 640, {greyTable(), redTable()}, {{0x80, line0}, {0x01, line1}});
  return cat({apfBlock("NOTE", {3, 0, 'h', 'i', '!'}), apfBlock("MAIN", mainData)});
}

ViewScreen decodeOk(ViewFormat f, const Bytes& b) {
  ViewScreen s;
  std::string why;
  EXPECT_TRUE(viewDecode(f, b.data(), b.size(), &s, &why)) << why;
  return s;
}

struct ImageFree {
  void operator()(image* im) const { imageFree(im); }
};
using Rendered = std::unique_ptr<image, ImageFree>;

Rendered render(const ViewScreen& s) { return Rendered(viewRender(s, DisplaySettings())); }

Pixel at(const Rendered& im, uint32_t x, uint32_t y) { return im->p[size_t(y) * im->w + x]; }

class View : public testing::Test {
 protected:
  static void SetUpTestSuite() { initBaseAddrs(); }
};

struct FormatCase {
  const char* name;
  Bytes bytes;
  ViewFormat want;
};

Bytes zeros(size_t n) { return Bytes(n, 0); }
Bytes head3201() { return cat({{0xC1, 0xD0, 0xD0, 0x00}, zeros(6400)}); }
Bytes sig3201() { return cat({head3201(), {0x00, 0x00}}); }

TEST_F(View, FormatFromSuffixExtensionSizeAndContent) {
  const Bytes apf = handMadeApf();
  const FormatCase cases[] = {
      {"p.hgr", zeros(8192), VIEW_HGR},
      {"P.HGR", zeros(8184), VIEW_HGR},
      {"p.dhgr", zeros(16384), VIEW_DHGR},
      {"p.hgr", zeros(16384), VIEW_HGR},  // the name wins; decoding says what is wrong
      {"p#062000", zeros(8192), VIEW_HGR},
      {"p#062000", zeros(16384), VIEW_DHGR},
      {"p#060400", zeros(1024), VIEW_LORES},
      {"p#084000", {0xC0, 0}, VIEW_HGR_PACKED},
      {"p#084001", {0xC0, 0}, VIEW_DHGR_PACKED},
      {"p#080000", zeros(8192), VIEW_FOT},
      {"p#083FFF", zeros(8192), VIEW_FOT},
      {"p#c00000", zeros(600), VIEW_PAINTWORKS},
      {"p#C00001", {0xC0, 0}, VIEW_SHR_PACKED},
      {"dir.x/p#c00002", apf, VIEW_APF},
      {"p#c10000", zeros(32768), VIEW_SHR},
      {"p#c10002", zeros(38400), VIEW_SHR3200},
      {"p.08.4000", {0xC0, 0}, VIEW_HGR_PACKED},
      {"p.08.4001", {0xC0, 0}, VIEW_DHGR_PACKED},
      {"p.C0.0001", {0xC0, 0}, VIEW_SHR_PACKED},
      {"p.C0.0002", apf, VIEW_APF},
      {"p.C1.0000", zeros(32768), VIEW_SHR},
      {"p.C1.0002", zeros(38400), VIEW_SHR3200},
      {"p.A2FC", zeros(16384), VIEW_DHGR},
      {"p.SHR", zeros(32768), VIEW_SHR},
      {"p.3200", zeros(38400), VIEW_SHR3200},
      {"p.3201", sig3201(), VIEW_SHR3201},
      {"p.PIC", zeros(32768), VIEW_SHR},
      {"p.pic", zeros(38400), VIEW_SHR3200},
      {"p.APF", apf, VIEW_APF},
      {"p.PNT", apf, VIEW_APF},
      {"p.pnt", packed(zeros(32768)), VIEW_SHR_PACKED},
      {"p.PNT", cat({zeros(0x222), packed(zeros(32000))}), VIEW_PAINTWORKS},
      {"p.BIN", zeros(8192), VIEW_HGR},
      {"p.bin", zeros(16384), VIEW_DHGR},
      {"p.gr", zeros(1024), VIEW_LORES},
      {"p.dgr", zeros(2048), VIEW_DLORES},
      {"P.DGR", zeros(1024), VIEW_DLORES},  // the name wins; decoding says what is wrong
      {"p#060400", zeros(2048), VIEW_DLORES},
      {"p.dgr#060400", zeros(2048), VIEW_DLORES},
      {"p#084002", {0xC0, 0}, VIEW_LORES_PACKED},
      {"p#084003", {0xC0, 0}, VIEW_DLORES_PACKED},
      {"p.08.4002", {0xC0, 0}, VIEW_LORES_PACKED},
      {"p.08.4003", {0xC0, 0}, VIEW_DLORES_PACKED},
      {"p#060400", zeros(1500), VIEW_UNKNOWN},
      {"p#062000", zeros(2048), VIEW_UNKNOWN},
      {"p.BIN", zeros(2048), VIEW_UNKNOWN},
      {"noname", zeros(2048), VIEW_UNKNOWN},
      {"noname", zeros(8184), VIEW_HGR},
      {"noname", zeros(32768), VIEW_SHR},
      {"x.dat", zeros(38400), VIEW_SHR3200},
      {"noname", apf, VIEW_APF},
      {"noname", sig3201(), VIEW_SHR3201},
      // Disk tools extract other pictures as BIN ($06) files: by name, else by size and content.
      {"P.3200#060000", zeros(38400), VIEW_SHR3200},
      {"P.3201#060000", sig3201(), VIEW_SHR3201},
      {"p.3201.06.2000", sig3201(), VIEW_SHR3201},
      {"p.apf#060000", apf, VIEW_APF},
      {"p.PIC#060000", zeros(32768), VIEW_SHR},
      {"p#060000", zeros(38400), VIEW_SHR3200},
      {"p#062000", apf, VIEW_APF},
      {"p.3200#060000", zeros(5000), VIEW_SHR3200},  // the name wins, as without the type
      {"p#040000", zeros(8192), VIEW_UNKNOWN},       // a text file
      {"p#062000", zeros(5000), VIEW_UNKNOWN},
      {"p.txt#060000", zeros(5000), VIEW_UNKNOWN},
      {"p.BIN", zeros(100), VIEW_UNKNOWN},
      {"noname", zeros(5000), VIEW_UNKNOWN},
      {"noname", {}, VIEW_UNKNOWN},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
    std::string why;
    EXPECT_EQ(viewFormatOf(c.name, c.bytes.data(), c.bytes.size(), &why), c.want);
    EXPECT_EQ(why.empty(), c.want != VIEW_UNKNOWN) << why;
  }
}

// A $06 file that is no screen by its size keeps the type's reason when
// nothing else tells what it is.
TEST_F(View, BinaryFileOfNoScreenSizeSaysSo) {
  Bytes b = zeros(5000);
  std::string why;
  EXPECT_EQ(viewFormatOf("p.txt#060000", b.data(), b.size(), &why), VIEW_UNKNOWN);
  EXPECT_EQ(why, "a binary file of 5000 bytes is no hi-res or lo-res screen");
}

// $08 files: the mode byte at +$78 says black and white or colour, and
// whether the file is hi-res or double hi-res. The display shows 560 points
// a line: an HGR dot is two, a DHGR dot one, a colour pixel four.
TEST_F(View, GraphicsFileModeByte) {
  const Pixel white = VORLIX_PALETTE.hgr1[3], black = VORLIX_PALETTE.hgr1[0];
  Bytes hgr = zeros(8192);
  hgr[0] = 0x01;  // dot 0 lit
  hgr[120] = 0;   // 280 x 192 black and white
  Rendered mono = render(decodeOk(VIEW_FOT, hgr));
  ASSERT_EQ(mono->w, 560u);
  EXPECT_EQ(at(mono, 1, 0), white);
  EXPECT_EQ(at(mono, 2, 0), black);
  hgr[120] = 5;  // limited colour, page 2: the lone even dot is violet
  Rendered colour = render(decodeOk(VIEW_FOT, hgr));
  EXPECT_EQ(at(colour, 2, 0), VORLIX_PALETTE.hgr1[1]);
  Bytes dhgr = zeros(16384);
  dhgr[0] = 0x01;  // dot 0: code 1
  dhgr[120] = 2;   // 560 x 192 black and white
  Rendered dmono = render(decodeOk(VIEW_FOT, dhgr));
  EXPECT_EQ(at(dmono, 0, 0), VORLIX_PALETTE.dhgr[15]);
  EXPECT_EQ(at(dmono, 1, 0), VORLIX_PALETTE.dhgr[0]);
  dhgr[120] = 3;
  Rendered dcolour = render(decodeOk(VIEW_FOT, dhgr));
  EXPECT_EQ(at(dcolour, 3, 0), VORLIX_PALETTE.dhgr[1]);
}

TEST_F(View, LoresBlocksInTextPageOrder) {
  Bytes page = zeros(1024);
  page[0] = 0x2F;    // row 0, column 0: white on top, dark blue below
  page[128] = 0x09;  // text row 1 (blocks 2 and 3): orange on top
  page[40] = 0x0C;   // text row 8 (blocks 16 and 17): green on top
  Rendered im = render(decodeOk(VIEW_LORES, page));
  ASSERT_EQ(im->w, 560u);
  ASSERT_EQ(im->h, 192u);
  const Pixel* dhgr = VORLIX_PALETTE.dhgr;
  EXPECT_EQ(at(im, 0, 0), dhgr[dhgrCodeOfLores(15)]);
  EXPECT_EQ(at(im, 13, 3), dhgr[dhgrCodeOfLores(15)]);
  EXPECT_EQ(at(im, 14, 0), dhgr[0]);
  EXPECT_EQ(at(im, 0, 4), dhgr[dhgrCodeOfLores(2)]);
  EXPECT_EQ(at(im, 0, 8), dhgr[dhgrCodeOfLores(9)]);
  EXPECT_EQ(at(im, 0, 64), dhgr[dhgrCodeOfLores(12)]);
}

// Double lo-res: the even blocks of a row from the auxiliary page, their
// colours rotated left by one bit there, the odd ones from the main page;
// each block 7 points by 4 lines. Every colour, from its written-out aux
// nibble.
TEST_F(View, DoubleLoresAuxiliaryColoursRotated) {
  const uint8_t auxNibble[16] = {0x0, 0x2, 0x4, 0x6, 0x8, 0xA, 0xC, 0xE,
                                 0x1, 0x3, 0x5, 0x7, 0x9, 0xB, 0xD, 0xF};
  const Pixel* dhgr = VORLIX_PALETTE.dhgr;
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE("colour " + std::to_string(c));
    Bytes page = zeros(2048);
    page[0] = auxNibble[c];              // block 0 of row 0
    page[1024] = uint8_t(c << 4);        // block 1 of row 1
    page[1024 + 128 + 39] = uint8_t(c);  // block 79 of row 2
    Rendered im = render(decodeOk(VIEW_DLORES, page));
    ASSERT_EQ(im->w, 560u);
    EXPECT_EQ(at(im, 0, 0), dhgr[dhgrCodeOfLores(c)]);
    EXPECT_EQ(at(im, 6, 3), dhgr[dhgrCodeOfLores(c)]);
    EXPECT_EQ(at(im, 7, 4), dhgr[dhgrCodeOfLores(c)]);
    EXPECT_EQ(at(im, 13, 7), dhgr[dhgrCodeOfLores(c)]);
    EXPECT_EQ(at(im, 7, 0), dhgr[0]);
    EXPECT_EQ(at(im, 559, 8), dhgr[dhgrCodeOfLores(c)]);
    EXPECT_EQ(at(im, 553, 11), dhgr[dhgrCodeOfLores(c)]);
    EXPECT_EQ(at(im, 552, 8), dhgr[0]);
  }
}

// Packed lo-res pages expand to exactly their screen, or are refused.
TEST_F(View, PackedLoresPages) {
  Bytes page = zeros(1024);
  page[0] = 0x2F;
  Rendered im = render(decodeOk(VIEW_LORES_PACKED, packed(page)));
  EXPECT_EQ(at(im, 0, 0), VORLIX_PALETTE.dhgr[dhgrCodeOfLores(15)]);
  Bytes dpage = zeros(2048);
  dpage[1024] = 0x09;
  Rendered dim = render(decodeOk(VIEW_DLORES_PACKED, packed(dpage)));
  EXPECT_EQ(at(dim, 7, 0), VORLIX_PALETTE.dhgr[dhgrCodeOfLores(9)]);
  ViewScreen s;
  std::string why;
  EXPECT_FALSE(viewDecode(VIEW_LORES_PACKED, packed(dpage).data(), packed(dpage).size(), &s, &why));
  EXPECT_EQ(why, "its PackBytes stream expands to more than 1024 bytes");
  EXPECT_FALSE(viewDecode(VIEW_DLORES_PACKED, packed(page).data(), packed(page).size(), &s, &why));
  EXPECT_EQ(why, "its PackBytes stream expands to 1024 bytes, not 2048");
  EXPECT_FALSE(viewDecode(VIEW_DLORES, page.data(), page.size(), &s, &why));
  EXPECT_EQ(why, "a double lo-res screen is 2048 bytes, not 1024");
}

TEST_F(View, PaintworksPictureInPaletteZero) {
  Bytes head = zeros(0x222);
  head[2] = 0x00;  // entry 1: red
  head[3] = 0x0F;
  Bytes pixels = zeros(32000);
  pixels[0] = 0x11;
  pixels[160] = 0x10;
  Rendered im = render(decodeOk(VIEW_PAINTWORKS, cat({head, packed(pixels)})));
  ASSERT_EQ(im->w, 640u);
  ASSERT_EQ(im->h, 200u);
  EXPECT_EQ(at(im, 3, 0), (Pixel{255, 0, 0}));
  EXPECT_EQ(at(im, 4, 0), (Pixel{0, 0, 0}));
  EXPECT_EQ(at(im, 1, 1), (Pixel{255, 0, 0}));
  EXPECT_EQ(at(im, 2, 1), (Pixel{0, 0, 0}));
  // The tall form: 396 lines.
  Rendered tall = render(decodeOk(VIEW_PAINTWORKS, cat({head, packed(zeros(396 * 160))})));
  EXPECT_EQ(tall->h, 396u);
}

// 3200 colours, raw and packed: each line's palette is stored entry 15 first.
TEST_F(View, ThirtyTwoHundredPalettesAreReversed) {
  Bytes pixels = zeros(32000), palettes = zeros(6400);
  pixels[0] = 0xF0;    // line 0: entry 15, then entry 0
  palettes[0] = 0xFF;  // stored word 0 = entry 15: white
  palettes[1] = 0x0F;
  palettes[30] = 0x23;  // stored word 15 = entry 0: 0x0123
  palettes[31] = 0x01;
  palettes[32 + 30] = 0x00;  // line 1, entry 0: red
  palettes[32 + 31] = 0x0F;
  for (const Bytes& file :
       {cat({pixels, palettes}), cat({{0xC1, 0xD0, 0xD0, 0x00}, palettes, packed(pixels)})}) {
    ViewFormat f = file.size() == 38400 ? VIEW_SHR3200 : VIEW_SHR3201;
    SCOPED_TRACE(viewFormatName(f));
    Rendered im = render(decodeOk(f, file));
    EXPECT_EQ(at(im, 0, 0), (Pixel{255, 255, 255}));
    EXPECT_EQ(at(im, 2, 0), (Pixel{17, 34, 51}));
    EXPECT_EQ(at(im, 0, 1), (Pixel{255, 0, 0}));
  }
}

TEST_F(View, ApfModesPerLineAndUnknownBlocksSkipped) {
  Rendered im = render(decodeOk(VIEW_APF, handMadeApf()));
  ASSERT_EQ(im->w, 640u);
  ASSERT_EQ(im->h, 2u);
  const int line0[] = {8, 13, 2, 7};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(at(im, uint32_t(x), 0), grey(line0[x])) << x;
  EXPECT_EQ(at(im, 1, 1), red(5));
  EXPECT_EQ(at(im, 2, 1), red(10));
  EXPECT_EQ(at(im, 4, 1), red(0));
  // With a MULTIPAL block every line shows its own table, whatever its SCB.
  Bytes file =
      cat({handMadeApf(), apfBlock("MULTIPAL", apfMultipalData({redTable(), greyTable()}))});
  Rendered multi = render(decodeOk(VIEW_APF, file));
  EXPECT_EQ(at(multi, 0, 0), red(8));
  EXPECT_EQ(at(multi, 2, 1), grey(10));
}

// Files some converters write: a line that unpacks one byte short (its last
// byte repeated) and a master mode with reserved bits set (only the 640-mode
// bit counts) are shown as the file meant them.
TEST_F(View, ApfOutOfLineFilesSomeConvertersWrite) {
  Bytes full(160, 0);
  for (size_t i = 0; i < full.size(); ++i) full[i] = uint8_t(0x10 + i % 7);
  full[159] = full[158];  // what a line a byte short shows
  const Bytes cut(full.begin(), full.end() - 1);
  const Bytes whole = apfBlock("MAIN", apfMainData(0, 320, {greyTable()}, {{0, full}, {0, full}}));
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"one line a byte short",
       apfBlock("MAIN", apfMainData(0, 320, {greyTable()}, {{0, cut}, {0, full}}))},
      {"every line a byte short",
       apfBlock("MAIN", apfMainData(0, 320, {greyTable()}, {{0, cut}, {0, cut}}))},
      {"reserved bits of the master mode",
       apfBlock("MAIN", apfMainData(0xFF7F, 320, {greyTable()}, {{0, full}, {0, full}}))},
  };
  Rendered want = render(decodeOk(VIEW_APF, whole));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewScreen s = decodeOk(VIEW_APF, c.file);
    ASSERT_EQ(s.lineBytes, 160u);
    EXPECT_EQ(s.pixels, cat({full, full}));
    Rendered im = render(s);
    ASSERT_EQ(im->w, want->w);
    ASSERT_EQ(im->h, want->h);
    for (uint32_t i = 0; i < im->w * im->h; ++i) ASSERT_EQ(im->p[i], want->p[i]) << i;
  }
  // The width bit of a master mode with its high byte set still makes 640 mode.
  Bytes wide = apfBlock("MAIN", apfMainData(0x0180, 640, {greyTable()}, {{0x80, full}}));
  EXPECT_EQ(decodeOk(VIEW_APF, wide).lineBytes, 160u);
}

// A narrower APF picture keeps its own width.
TEST_F(View, ApfOfOtherSizes) {
  Bytes line(40, 0x12);
  Bytes file =
      apfBlock("MAIN", apfMainData(0, 80, {greyTable()}, {{0, line}, {0, line}, {0, line}}));
  Rendered im = render(decodeOk(VIEW_APF, file));
  EXPECT_EQ(im->w, 160u);
  EXPECT_EQ(im->h, 3u);
  EXPECT_EQ(at(im, 159, 2), grey(2));
}

TEST_F(View, TwoFileDoubleHiRes) {
  Bytes aux = zeros(8192), main = zeros(8184);
  aux[0] = 0x0F;   // dots 0..3: code 15
  main[0] = 0x01;  // dot 7: pixel 1's fourth dot
  ViewScreen s;
  std::string why;
  ASSERT_TRUE(viewDecodeTwoFiles(aux.data(), aux.size(), main.data(), main.size(), &s, &why));
  Rendered im = render(s);
  EXPECT_EQ(at(im, 0, 0), VORLIX_PALETTE.dhgr[15]);
  EXPECT_EQ(at(im, 4, 0), VORLIX_PALETTE.dhgr[8]);
  EXPECT_FALSE(viewDecodeTwoFiles(aux.data(), 4000, main.data(), main.size(), &s, &why));
  std::string other;
  bool isAux = false;
  ASSERT_TRUE(viewCompanionName("dir/PIC.BIN", &other, &isAux));
  EXPECT_EQ(other, "dir/PIC.AUX");
  EXPECT_TRUE(isAux);
  ASSERT_TRUE(viewCompanionName("pic.aux", &other, &isAux));
  EXPECT_EQ(other, "pic.bin");
  EXPECT_FALSE(isAux);
  EXPECT_FALSE(viewCompanionName("pic.hgr", &other, &isAux));
}

// Which files make the pair, and its banks in either order of the files.
TEST_F(View, PairRules) {
  const struct {
    const char* name;
    size_t len;
    bool wanted;
  } names[] = {{"PIC.BIN", 8192, true},  {"pic.aux", 8184, true},  {"PIC.BIN", 8193, false},
               {"PIC.BIN", 100, true},   {"PIC.HGR", 8192, false}, {"PIC.BIN", 16384, false}};
  for (const auto& n : names) {
    std::string other;
    bool otherIsAux = false;
    EXPECT_EQ(viewPairWanted(n.name, n.len, &other, &otherIsAux), n.wanted)
        << n.name << " " << n.len;
  }
  for (size_t len : {size_t(8183), size_t(8193), size_t(0)}) EXPECT_FALSE(viewPairFits(len)) << len;
  for (size_t len : {size_t(8184), size_t(8192)}) EXPECT_TRUE(viewPairFits(len)) << len;
  Bytes aux = zeros(8192), main = zeros(8192);
  aux[0] = 0x0F;
  main[0] = 0x01;
  ViewScreen want, fromMain, fromAux;
  std::string why;
  ASSERT_TRUE(viewDecodeTwoFiles(aux.data(), aux.size(), main.data(), main.size(), &want, &why));
  ASSERT_TRUE(viewDecodePair(main.data(), main.size(), aux.data(), aux.size(), true, &fromMain,
                             &why));
  ASSERT_TRUE(viewDecodePair(aux.data(), aux.size(), main.data(), main.size(), false, &fromAux,
                             &why));
  EXPECT_EQ(fromMain.hires, want.hires);
  EXPECT_EQ(fromAux.hires, want.hires);
}

// The $C1 screens, with every kind of scan-line control byte, give the
// pixels of a third party's reading of the format (support/shr_reference).
TEST_F(View, ShrScreensAgreeWithPublicReading) {
  std::mt19937 rng(1919);
  for (int trial = 0; trial < 4; ++trial) {
    Bytes file(32768);
    for (uint8_t& b : file) b = uint8_t(rng() % 3 == 0 ? 0 : rng());
    for (int y = 0; y < 200; ++y) file[size_t(32000 + y)] &= 0xAF;  // 640, fill, palette
    Rendered im = render(decodeOk(VIEW_SHR, file));
    ShrScreen ref;
    std::string err;
    ASSERT_TRUE(shrScreenRead(file, &ref, &err)) << err;
    for (uint32_t y = 0; y < 200; ++y) {
      std::vector<uint8_t> idx = referenceShrLineIndices(&ref.lines[160 * y], ref.scb[y]);
      const uint16_t* pal = ref.palette[ref.scb[y] & 15];
      for (uint32_t x = 0; x < 640; ++x)
        ASSERT_EQ(at(im, x, y), apfColour(pal[idx[x]])) << "line " << y << " column " << x;
    }
  }
  // 3200 colours: the public reading stores each palette entry 15 first.
  Bytes raw(38400);
  for (uint8_t& b : raw) b = uint8_t(rng());
  Rendered im = render(decodeOk(VIEW_SHR3200, raw));
  std::vector<Pixel> ref = shr3200RawShow(raw);
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 640; ++x) ASSERT_EQ(at(im, x, y), ref[320 * y + x / 2]);
}

struct BrokenCase {
  const char* name;
  ViewFormat format;
  Bytes bytes;
  const char* says;  // a part of the reason
};

Bytes apfWith(const Bytes& mainData) { return apfBlock("MAIN", mainData); }
Bytes apfHeader(uint16_t master, uint16_t ppl, uint16_t tables, uint16_t lines) {
  Bytes d;
  put16(d, master);
  put16(d, ppl);
  put16(d, tables);
  for (int i = 0; i < 16 * tables; ++i) put16(d, 0);
  put16(d, lines);
  return d;
}
// A MAIN block of one 320-pixel line whose packed bytes are `stream`.
Bytes apfOneLine(const Bytes& stream, uint16_t mode = 0) {
  Bytes d = apfHeader(0, 320, 1, 1);
  put16(d, uint32_t(stream.size()));
  put16(d, mode);
  return apfWith(cat({d, stream}));
}
Bytes lyingLength(Bytes file, uint32_t len) {
  file[0] = uint8_t(len);
  file[1] = uint8_t(len >> 8);
  file[2] = uint8_t(len >> 16);
  file[3] = uint8_t(len >> 24);
  return file;
}
Bytes withMode(Bytes file, uint8_t mode) {
  file[120] = mode;
  return file;
}
Bytes longRuns(int n) {  // n units of 256 bytes
  Bytes s;
  for (int i = 0; i < n; ++i) s.insert(s.end(), {0xFF, 0x00});
  return s;
}

TEST_F(View, BrokenAndHostileFilesAreRefused) {
  const Bytes good = packed(zeros(160));
  const Bytes apf = handMadeApf();
  const BrokenCase cases[] = {
      {"short hi-res", VIEW_HGR, zeros(5000), "8184 to 8192"},
      {"double hi-res of 8192", VIEW_DHGR, zeros(8192), "16384"},
      {"packed hi-res cut in a unit", VIEW_HGR_PACKED, {0xC0, 0x00, 0x05, 1}, "ends inside"},
      {"packed hi-res claims too much", VIEW_HGR_PACKED, longRuns(33), "more than 8192"},
      {"packed hi-res claims 4 GB worth", VIEW_HGR_PACKED, longRuns(70000), "more than 8192"},
      {"packed hi-res too short", VIEW_HGR_PACKED, longRuns(31), "7936 bytes, not 8192"},
      {"packed double hi-res of one screen", VIEW_DHGR_PACKED, longRuns(32),
       "8192 bytes, not 16384"},
      {"graphics file without mode byte", VIEW_FOT, zeros(100), "no mode byte"},
      {"mode byte 9", VIEW_FOT, withMode(zeros(8192), 9), "not 0 to 7"},
      {"mode byte says double hi-res", VIEW_FOT, withMode(zeros(8192), 3), "says double hi-res"},
      {"mode byte says hi-res", VIEW_FOT, withMode(zeros(16384), 1), "says hi-res"},
      {"super hi-res of 32000", VIEW_SHR, zeros(32000), "32768"},
      {"packed super hi-res too long", VIEW_SHR_PACKED, longRuns(129), "more than 32768"},
      {"3200 colours one byte short", VIEW_SHR3200, zeros(38399), "38400"},
      {"3201 without its signature", VIEW_SHR3201, zeros(7000), "APP"},
      {"3201 with half the pixels", VIEW_SHR3201, cat({head3201(), longRuns(60)}),
       "15360 bytes, not 32000"},
      {"Paintworks header only", VIEW_PAINTWORKS, zeros(0x222), "more than 546"},
      {"Paintworks of 300 lines", VIEW_PAINTWORKS, cat({zeros(0x222), packed(zeros(48000))}),
       "neither 200 nor 396"},
      {"Paintworks claims too much", VIEW_PAINTWORKS, cat({zeros(0x222), longRuns(300)}),
       "neither"},
      {"lo-res of 2048", VIEW_LORES, zeros(2048), "1016 to 1024"},
      {"APF block claims past the end", VIEW_APF, lyingLength(apf, 1u << 31), "claims 2147483648"},
      {"APF block shorter than its name", VIEW_APF, lyingLength(apf, 6), "claims 6"},
      {"APF without MAIN", VIEW_APF, apfBlock("MASK", zeros(10)), "no MAIN"},
      {"APF empty", VIEW_APF, {}, "no MAIN"},
      {"APF MAIN cut in its header", VIEW_APF, apfWith({0, 0, 0x40}), "cut short"},
      {"APF 0 pixels a line", VIEW_APF, apfWith(apfHeader(0, 0, 1, 1)), "0 pixels"},
      {"APF 5000 pixels a line", VIEW_APF, apfWith(apfHeader(0, 5000, 1, 1)), "5000 pixels"},
      {"APF no colour tables", VIEW_APF, apfWith(apfHeader(0, 320, 0, 1)), "0 colour tables"},
      {"APF 17 colour tables", VIEW_APF, apfWith(apfHeader(0, 320, 17, 1)), "17 colour tables"},
      {"APF 0 lines", VIEW_APF, apfWith(apfHeader(0, 320, 1, 0)), "0 scan lines"},
      {"APF 60000 lines", VIEW_APF, apfWith(apfHeader(0, 320, 1, 60000)), "60000 scan lines"},
      {"APF directory cut", VIEW_APF, apfWith(apfHeader(0, 320, 1, 200)), "directory is cut"},
      {"APF directory claims more than the block", VIEW_APF,
       apfWith(cat({apfHeader(0, 320, 1, 1), {0xFF, 0xFF, 0, 0}})), "claims 65535 packed bytes"},
      {"APF line expands too far", VIEW_APF, apfOneLine(longRuns(1)), "line 0 does not expand"},
      {"APF line too short", VIEW_APF, apfOneLine(packed(zeros(100))), "line 0 does not expand"},
      {"APF line two bytes short", VIEW_APF, apfOneLine(packed(zeros(158))),
       "line 0 does not expand to its 160 bytes"},
      {"APF line of one byte that unpacks to none", VIEW_APF,
       apfWith(cat({apfHeader(0, 2, 1, 1), {0, 0, 0, 0}})), "line 0 does not expand to its 1 "},
      {"APF line cut in a unit", VIEW_APF, apfOneLine({0x05, 1, 2}), "line 0 ends inside"},
      {"APF line shows a missing table", VIEW_APF, apfOneLine(good, 3), "colour table 3 of 1"},
      {"MULTIPAL count disagrees", VIEW_APF,
       cat({apf, apfBlock("MULTIPAL", apfMultipalData({greyTable()}))}), "1 colour tables for 2"},
      {"MULTIPAL cut short", VIEW_APF, cat({apf, apfBlock("MULTIPAL", {2, 0, 1, 2, 3})}),
       "MULTIPAL block is cut short"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ViewScreen s;
    std::string why;
    EXPECT_FALSE(viewDecode(c.format, c.bytes.data(), c.bytes.size(), &s, &why));
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

}  // namespace
