#include "support/screen_decode.h"

#include <random>
#include <string>

namespace {

constexpr Pixel BLACK{0, 0, 0};
constexpr Pixel WHITE{255, 255, 255};
constexpr Pixel VIOLET{232, 44, 248};
constexpr Pixel GREEN{29, 214, 9};
constexpr Pixel BLUE{52, 133, 252};
constexpr Pixel ORANGE{208, 129, 1};

// The 16 double hi-res colours by code; 5 and 10 are the same grey.
constexpr Pixel DHGR_COLOURS[16] = {
    {1, 4, 8},      {32, 54, 212},   {51, 111, 0},    {7, 168, 225},
    {99, 77, 0},    {126, 126, 126}, {67, 200, 0},    {93, 248, 133},
    {148, 12, 125}, {188, 55, 255},  {126, 126, 126}, {158, 172, 255},
    {249, 86, 29},  {255, 129, 236}, {221, 206, 23},  {248, 250, 244}};

// The IIgs master colour values of the lo-res colours (Apple IIgs Technical
// Note #63, table 1), each nibble times 17.
constexpr Pixel IIGS_LORES[16] = {
    {0x00, 0x00, 0x00}, {0xDD, 0x00, 0x33}, {0x00, 0x00, 0x99}, {0xDD, 0x22, 0xDD},
    {0x00, 0x77, 0x22}, {0x55, 0x55, 0x55}, {0x22, 0x22, 0xFF}, {0x66, 0xAA, 0xFF},
    {0x88, 0x55, 0x00}, {0xFF, 0x66, 0x00}, {0xAA, 0xAA, 0xAA}, {0xFF, 0x99, 0x88},
    {0x11, 0xDD, 0x00}, {0xFF, 0xFF, 0x00}, {0x44, 0xFF, 0x99}, {0xFF, 0xFF, 0xFF}};

// The NTSC colours as the README's table gives them.
constexpr Pixel NTSC_LORES[16] = {
    {0, 0, 0},    {192, 0, 112},   {37, 33, 255},   {228, 22, 255},
    {0, 138, 15}, {128, 128, 128}, {0, 172, 255},   {164, 161, 255},
    {91, 94, 0},  {255, 83, 0},    {128, 128, 128}, {255, 117, 240},
    {27, 233, 0}, {218, 222, 0},   {63, 255, 143},  {255, 255, 255}};

// The lo-res colour a DHGR code shows: lo-res colour n is the dot pattern of
// code n rotated right by one bit, as vorlix's table and Apple's double
// hi-res colour chart pair them.
int loresOfCode(int code) { return ((code << 1) | (code >> 3)) & 15; }

bool hgrDotLit(const uint8_t* line, int dot) { return (line[dot / 7] >> (dot % 7)) & 1; }
bool hgrDotShifted(const uint8_t* line, int dot) { return line[dot / 7] & 0x80; }

Pixel hgrPixel(const uint8_t* line, int x, const DisplayColours& d) {
  int even = 2 * x, odd = 2 * x + 1;
  bool e = hgrDotLit(line, even), o = hgrDotLit(line, odd);
  if (e && o) return d.white;
  if (e) return hgrDotShifted(line, even) ? d.blue : d.violet;
  if (o) return hgrDotShifted(line, odd) ? d.orange : d.green;
  return d.black;
}

// Dot d of the 560-dot DHGR line whose 40 bytes start at `aux` and `main`.
bool dhgrDotLit(const uint8_t* aux, const uint8_t* main, int dot) {
  int byteInSequence = dot / 7;  // aux0, main0, aux1, main1, ...
  const uint8_t* bank = byteInSequence % 2 == 0 ? aux : main;
  return (bank[byteInSequence / 2] >> (dot % 7)) & 1;
}

uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

Pixel picturePixel(ScreenPicture kind, int x, int y, std::mt19937& rng) {
  switch (kind) {
    case PIC_GRADIENT:
      return Pixel{uint8_t(x * 255 / 139), uint8_t(y * 255 / 191), uint8_t((x + y) * 255 / 330)};
    case PIC_NOISE: {
      std::uniform_int_distribution<int> d(0, 255);
      uint8_t r = uint8_t(d(rng)), g = uint8_t(d(rng)), b = uint8_t(d(rng));
      return Pixel{r, g, b};
    }
    default: {
      // Saturated bars over the top two thirds, a grey ramp with a tint below.
      static const Pixel bars[] = {WHITE,         {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                   {255, 0, 255}, {255, 0, 0},   {0, 0, 255},   BLACK};
      if (y < 128) return bars[x * 8 / 140];
      int v = x * 255 / 139;
      return Pixel{clampByte(v + 20), uint8_t(v), clampByte(v - 20)};
    }
  }
}

}  // namespace

uint32_t hiresLineOffset(int y) {
  return uint32_t((y % 8) * 1024 + (y / 8 % 8) * 128 + (y / 64) * 40);
}

int nonzeroHoleBytes(const uint8_t* page) {
  int n = 0;
  for (int block = 0; block < 64; ++block) {
    for (int i = 120; i < 128; ++i) n += page[block * 128 + i] != 0;
  }
  return n;
}

DisplayColours vorlixDisplay() {
  DisplayColours d{};
  for (int n = 0; n < 16; ++n) {
    int code = ((n >> 1) | (n << 3)) & 15;
    d.lores[n] = DHGR_COLOURS[code];
  }
  d.black = BLACK;
  d.violet = VIOLET;
  d.green = GREEN;
  d.blue = BLUE;
  d.orange = ORANGE;
  d.white = WHITE;
  return d;
}

DisplayColours displayFromLores(const Pixel* lores) {
  DisplayColours d{};
  for (int n = 0; n < 16; ++n) d.lores[n] = lores[n];
  d.black = lores[0];
  d.violet = lores[3];
  d.green = lores[12];
  d.blue = lores[6];
  d.orange = lores[9];
  d.white = lores[15];
  return d;
}

bool builtInDisplay(const char* name, DisplayColours* out) {
  std::string n = name;
  if (n == "vorlix") *out = vorlixDisplay();
  else if (n == "iigs") *out = displayFromLores(IIGS_LORES);
  else if (n == "ntsc") *out = displayFromLores(NTSC_LORES);
  else return false;
  return true;
}

std::vector<TestPalette> testPalettes() {
  std::vector<TestPalette> out;
  for (const char* name : {"vorlix", "iigs", "ntsc"}) {
    TestPalette t{name, {}, {}};
    if (hiresPaletteBuiltIn(name, &t.pal) && builtInDisplay(name, &t.shown)) out.push_back(t);
  }
  Pixel lores[16];
  for (int n = 0; n < 16; ++n) lores[n] = IIGS_LORES[n];
  lores[9] = lores[3];   // orange shows as purple
  lores[6] = lores[12];  // medium blue as green
  out.push_back(TestPalette{"collisions", hiresPaletteFromLores(lores), displayFromLores(lores)});
  return out;
}

std::vector<Pixel> decodeHgrScreen(const uint8_t* screen) {
  return decodeHgrScreen(screen, vorlixDisplay());
}

std::vector<Pixel> decodeHgrScreen(const uint8_t* screen, const DisplayColours& shown) {
  std::vector<Pixel> out(SCREEN_W * SCREEN_H);
  for (int y = 0; y < SCREEN_H; ++y) {
    const uint8_t* line = screen + hiresLineOffset(y);
    for (int x = 0; x < SCREEN_W; ++x) out[y * SCREEN_W + x] = hgrPixel(line, x, shown);
  }
  return out;
}

std::vector<uint8_t> decodeDhgrCodes(const uint8_t* screen) {
  std::vector<uint8_t> out(SCREEN_W * SCREEN_H);
  for (int y = 0; y < SCREEN_H; ++y) {
    const uint8_t* aux = screen + hiresLineOffset(y);
    const uint8_t* main = aux + 8192;
    for (int x = 0; x < SCREEN_W; ++x) {
      int code = 0;
      for (int k = 0; k < 4; ++k) code |= dhgrDotLit(aux, main, 4 * x + k) << k;
      out[y * SCREEN_W + x] = uint8_t(code);
    }
  }
  return out;
}

std::vector<Pixel> decodeDhgrScreen(const uint8_t* screen) {
  return decodeDhgrScreen(screen, vorlixDisplay());
}

std::vector<Pixel> decodeDhgrScreen(const uint8_t* screen, const DisplayColours& shown) {
  std::vector<uint8_t> codes = decodeDhgrCodes(screen);
  std::vector<Pixel> out(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) out[i] = shown.lores[loresOfCode(codes[i])];
  return out;
}

std::vector<Pixel> decodeHgrMono(const uint8_t* screen, Pixel black, Pixel white) {
  std::vector<Pixel> out(280 * SCREEN_H);
  for (int y = 0; y < SCREEN_H; ++y) {
    const uint8_t* line = screen + hiresLineOffset(y);
    for (int dot = 0; dot < 280; ++dot) out[y * 280 + dot] = hgrDotLit(line, dot) ? white : black;
  }
  return out;
}

std::vector<Pixel> decodeDhgrMono(const uint8_t* screen, Pixel black, Pixel white) {
  std::vector<Pixel> out(560 * SCREEN_H);
  for (int y = 0; y < SCREEN_H; ++y) {
    const uint8_t* aux = screen + hiresLineOffset(y);
    const uint8_t* main = aux + 8192;
    for (int dot = 0; dot < 560; ++dot) {
      out[y * 560 + dot] = dhgrDotLit(aux, main, dot) ? white : black;
    }
  }
  return out;
}

std::array<uint8_t, 7> dhgrGroupCodes(const uint8_t* bytes) {
  // A group's bytes as they lie on one line: aux, main, aux, main.
  const uint8_t aux[2] = {bytes[0], bytes[2]};
  const uint8_t main[2] = {bytes[1], bytes[3]};
  std::array<uint8_t, 7> codes{};
  for (int x = 0; x < 7; ++x) {
    for (int k = 0; k < 4; ++k) codes[x] |= uint8_t(dhgrDotLit(aux, main, 4 * x + k) << k);
  }
  return codes;
}

Pixel dhgrCodeColour(int code) { return DHGR_COLOURS[code & 15]; }

const char* screenPictureName(ScreenPicture kind) {
  static const char* names[] = {"gradient", "noise", "bars"};
  return names[kind];
}

ImageRef makeScreenPicture(ScreenPicture kind) {
  ImageRef im = imageNew(SCREEN_W, SCREEN_H);
  if (!im) return nullptr;
  std::mt19937 rng(20240611);  // fixed seed: the same picture every run
  for (int y = 0; y < SCREEN_H; ++y) {
    for (int x = 0; x < SCREEN_W; ++x) im->p[y * SCREEN_W + x] = picturePixel(kind, x, y, rng);
  }
  return im;
}
