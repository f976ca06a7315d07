#include "support/png_fixture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct WriteGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* f = nullptr;
  ~WriteGuard() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (f) std::fclose(f);
  }
};

// One row in the file's own layout: samples packed most significant bits
// first below 8 bits, big-endian at 16.
Bytes packRow(const TestPng& png, uint32_t y) {
  size_t n = size_t(png.w) * pngChannels(png.colorType);
  const uint16_t* s = png.samples.data() + y * n;
  Bytes row;
  if (png.bitDepth == 16) {
    for (size_t i = 0; i < n; ++i) {
      row.push_back(uint8_t(s[i] >> 8));
      row.push_back(uint8_t(s[i]));
    }
    return row;
  }
  row.assign((n * png.bitDepth + 7) / 8, 0);
  for (size_t i = 0; i < n; ++i) {
    size_t bit = i * png.bitDepth;
    row[bit / 8] |= uint8_t(s[i] << (8 - png.bitDepth - bit % 8));
  }
  return row;
}

void setChunks(png_structp png, png_infop info, const TestPng& t) {
  png_set_IHDR(png, info, t.w, t.h, t.bitDepth, t.colorType,
               t.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (!t.palette.empty()) {
    std::vector<png_color> pal;
    for (const Pixel& p : t.palette) pal.push_back(png_color{p.r, p.g, p.b});
    png_set_PLTE(png, info, pal.data(), int(pal.size()));
  }
  png_color_16 trans{0, t.trnsValue[0], t.trnsValue[1], t.trnsValue[2], t.trnsValue[0]};
  if (!t.trnsAlpha.empty())
    png_set_tRNS(png, info, t.trnsAlpha.data(), int(t.trnsAlpha.size()), nullptr);
  else if (t.trnsColor)
    png_set_tRNS(png, info, nullptr, 0, &trans);
}

// Plain locals only: a libpng error jumps back here.
bool writeWithLibpng(png_structp png, png_infop info, std::FILE* f, const TestPng* t,
                     png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  setChunks(png, info, *t);
  png_write_info(png, info);
  png_write_image(png, rows);  // does the interlace passes itself
  png_write_end(png, nullptr);
  return true;
}

uint32_t getBE32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void setBE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Header fields and chunk names, walked from the bytes.
bool walkChunks(const Bytes& file, DecodedPng& out) {
  if (file.size() < 8 || Bytes(file.begin(), file.begin() + 8) != pngSignature()) return false;
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t len = getBE32(file, at);
    std::string type(file.begin() + at + 4, file.begin() + at + 8);
    out.chunks.push_back(type);
    if (type == "IHDR" && len == 13 && at + 8 + 13 <= file.size()) {
      out.bitDepth = file[at + 16];
      out.colorType = file[at + 17];
      out.interlace = file[at + 20];
    }
    at += 12 + size_t(len);
  }
  return true;
}

}  // namespace

int pngChannels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

bool makeTestPng(const std::string& path, const TestPng& png) {
  size_t want = size_t(png.w) * png.h * pngChannels(png.colorType);
  if (png.samples.size() != want) {
    ADD_FAILURE() << "makeTestPng: " << png.samples.size() << " samples, want " << want;
    return false;
  }
  std::vector<Bytes> rows;
  std::vector<png_bytep> rowPtrs;
  for (uint32_t y = 0; y < png.h; ++y) rows.push_back(packRow(png, y));
  for (Bytes& r : rows) rowPtrs.push_back(r.data());
  WriteGuard g;
  g.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (g.png) g.info = png_create_info_struct(g.png);
  g.f = std::fopen(path.c_str(), "wb");
  bool ok = g.info && g.f && writeWithLibpng(g.png, g.info, g.f, &png, rowPtrs.data());
  if (g.f && std::fclose(g.f) != 0) ok = false;
  g.f = nullptr;
  if (!ok) ADD_FAILURE() << "makeTestPng: could not write " << path;
  return ok;
}

bool makeRgbPng(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px) {
  TestPng t;
  t.w = w;
  t.h = h;
  for (const Pixel& p : px) t.samples.insert(t.samples.end(), {p.r, p.g, p.b});
  return makeTestPng(path, t);
}

DecodedPng readTestPng(const std::string& path) {
  DecodedPng out;
  if (!walkChunks(readFileBytes(path), out)) return out;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  img.format = PNG_FORMAT_RGB;
  std::vector<Pixel> px(size_t(img.width) * img.height);
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&img, &black, px.data(), 0, nullptr)) {
    png_image_free(&img);
    return out;
  }
  out.ok = true;
  out.w = img.width;
  out.h = img.height;
  out.px = std::move(px);
  return out;
}

std::string pixelDiff(const std::vector<Pixel>& got, const std::vector<Pixel>& want, uint32_t w) {
  if (got.size() != want.size())
    return "got " + std::to_string(got.size()) + " pixels, want " + std::to_string(want.size());
  auto str = [](Pixel p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")";
  };
  for (size_t i = 0; i < got.size(); ++i) {
    Pixel a = got[i], b = want[i];
    if (a.r != b.r || a.g != b.g || a.b != b.b)
      return "pixel (" + std::to_string(w ? i % w : i) + "," + std::to_string(w ? i / w : 0) +
             ") is " + str(a) + ", want " + str(b);
  }
  return "";
}

std::vector<uint8_t> pngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

std::vector<uint8_t> pngChunk(const char type[4], const std::vector<uint8_t>& data) {
  Bytes c(12 + data.size());
  setBE32(c, 0, uint32_t(data.size()));
  std::copy(type, type + 4, c.begin() + 4);
  std::copy(data.begin(), data.end(), c.begin() + 8);
  setBE32(c, 8 + data.size(), uint32_t(crc32(0L, c.data() + 4, uInt(4 + data.size()))));
  return c;
}

std::vector<uint8_t> pngIhdrData(uint32_t w, uint32_t h, int bitDepth, int colorType,
                                 bool interlaced) {
  Bytes d(13, 0);
  setBE32(d, 0, w);
  setBE32(d, 4, h);
  d[8] = uint8_t(bitDepth);
  d[9] = uint8_t(colorType);
  d[12] = interlaced ? 1 : 0;
  return d;
}
