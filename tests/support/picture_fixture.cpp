#include "support/picture_fixture.h"

#include <cstdio>
#include <cstring>
#include <map>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "support/temp_dir.h"

namespace {

bool pixelLess(const Pixel& a, const Pixel& b) { return std::memcmp(&a, &b, sizeof(Pixel)) < 0; }
struct PixelOrder {
  bool operator()(const Pixel& a, const Pixel& b) const { return pixelLess(a, b); }
};

// Colours in order of first use, and each pixel's index.
void indexPicture(const std::vector<Pixel>& px, std::vector<Pixel>* table,
                  std::vector<uint8_t>* idx) {
  std::map<Pixel, uint8_t, PixelOrder> seen;
  for (const Pixel& p : px) {
    auto it = seen.find(p);
    if (it == seen.end()) {
      it = seen.emplace(p, uint8_t(table->size())).first;
      table->push_back(p);
    }
    idx->push_back(it->second);
  }
}

void putLE(std::vector<uint8_t>* b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<Pixel> testPicture(uint32_t w, uint32_t h, int colours) {
  std::vector<Pixel> table;
  uint32_t s = 12345;
  for (int i = 0; i < colours; ++i) {
    s = s * 1103515245u + 12345u;
    table.push_back(Pixel{uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8)});
  }
  std::vector<Pixel> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px.push_back(table[((x / 3) * 7 + (y / 2) * 5 + x * y) % colours]);
  return px;
}

bool writeTestGif(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                  bool interlaced) {
  std::vector<Pixel> table;
  std::vector<uint8_t> idx;
  indexPicture(px, &table, &idx);
  if (table.size() > 256) {
    ADD_FAILURE() << "GIF fixture of more than 256 colours";
    return false;
  }
  GifColorType colours[256] = {};
  for (size_t i = 0; i < table.size(); ++i)
    colours[i] = GifColorType{table[i].r, table[i].g, table[i].b};
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = g && map && EGifPutScreenDesc(g, int(w), int(h), 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(g, 0, 0, int(w), int(h), interlaced, nullptr) == GIF_OK;
  static const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; ok && pass < (interlaced ? 4 : 1); ++pass)
    for (uint32_t y = interlaced ? start[pass] : 0; ok && y < h; y += interlaced ? step[pass] : 1)
      ok = EGifPutLine(g, &idx[size_t(y) * w], int(w)) == GIF_OK;
  GifFreeMapObject(map);
  if (g && EGifCloseFile(g, &err) != GIF_OK) ok = false;
  EXPECT_TRUE(ok) << "giflib could not write " << path;
  return ok;
}

bool writeTestBmp(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                  int bpp, bool topDown, bool rle8) {
  std::vector<Pixel> table;
  std::vector<uint8_t> idx;
  if (bpp <= 8) indexPicture(px, &table, &idx);
  if (bpp <= 8 && table.size() > (1u << bpp)) {
    ADD_FAILURE() << "BMP fixture has too many colours";
    return false;
  }
  uint32_t stride = (w * uint32_t(bpp) + 31) / 32 * 4;
  std::vector<uint8_t> data;
  for (uint32_t r = 0; r < h; ++r) {
    uint32_t y = topDown ? r : h - 1 - r;
    std::vector<uint8_t> row(stride, 0);
    for (uint32_t x = 0; x < w; ++x) {
      const Pixel& p = px[size_t(y) * w + x];
      if (bpp <= 8) {
        uint32_t bit = x * uint32_t(bpp);
        row[bit / 8] |= uint8_t(idx[size_t(y) * w + x] << (8 - bpp - bit % 8));
      } else {
        uint8_t* o = &row[x * uint32_t(bpp) / 8];
        o[0] = p.b, o[1] = p.g, o[2] = p.r;
        if (bpp == 32) o[3] = 0x80;  // an alpha the reader must not blend
      }
    }
    if (!rle8) {
      data.insert(data.end(), row.begin(), row.end());
      continue;
    }
    // Runs of one index, at most 255 long, then the end of the line.
    for (uint32_t x = 0; x < w;) {
      uint32_t n = 1;
      while (x + n < w && n < 255 && row[x + n] == row[x]) ++n;
      data.push_back(uint8_t(n));
      data.push_back(row[x]);
      x += n;
    }
    data.push_back(0), data.push_back(0);
  }
  if (rle8) data.push_back(0), data.push_back(1);
  uint32_t tableBytes = bpp <= 8 ? (1u << bpp) * 4 : 0;
  uint32_t offset = 14 + 40 + tableBytes;
  std::vector<uint8_t> b = {'B', 'M'};
  putLE(&b, offset + uint32_t(data.size()), 4);
  putLE(&b, 0, 4);
  putLE(&b, offset, 4);
  putLE(&b, 40, 4);
  putLE(&b, w, 4);
  putLE(&b, topDown ? uint32_t(-int32_t(h)) : h, 4);
  putLE(&b, 1, 2);
  putLE(&b, uint32_t(bpp), 2);
  putLE(&b, rle8 ? 1 : 0, 4);
  putLE(&b, uint32_t(data.size()), 4);
  putLE(&b, 2835, 4), putLE(&b, 2835, 4);
  putLE(&b, 0, 4), putLE(&b, 0, 4);
  for (uint32_t i = 0; i < tableBytes / 4; ++i) {
    Pixel p = i < table.size() ? table[i] : Pixel{0, 0, 0};
    b.push_back(p.b), b.push_back(p.g), b.push_back(p.r), b.push_back(0);
  }
  b.insert(b.end(), data.begin(), data.end());
  writeFileBytes(path, b);
  return true;
}

namespace {
// One TIFF sample row of the picture, as `t` stores it.
std::vector<uint8_t> tiffRow(const std::vector<Pixel>& px, uint32_t w, uint32_t y,
                             const TestTiff& t, const std::vector<uint8_t>& idx) {
  std::vector<uint16_t> s;
  for (uint32_t x = 0; x < w; ++x) {
    const Pixel& p = px[size_t(y) * w + x];
    if (t.kind == "palette") {
      s.push_back(idx[size_t(y) * w + x]);
      continue;
    }
    if (t.kind == "grey") {
      s.push_back(p.g);
      continue;
    }
    s.insert(s.end(), {p.r, p.g, p.b});
    if (t.kind == "rgba") s.push_back(uint16_t((x * 37 + y * 11) & 255));
  }
  std::vector<uint8_t> out;
  for (uint16_t v : s) {
    if (t.bits == 16 && t.kind != "palette") {
      uint16_t wide = uint16_t(v * 257);
      uint8_t b[2];
      std::memcpy(b, &wide, 2);
      out.insert(out.end(), b, b + 2);
    } else {
      out.push_back(uint8_t(v));
    }
  }
  return out;
}
}  // namespace

bool writeTestTiff(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                   const TestTiff& t) {
  std::vector<Pixel> table;
  std::vector<uint8_t> idx;
  if (t.kind == "palette") indexPicture(px, &table, &idx);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) {
    ADD_FAILURE() << "libtiff could not create " << path;
    return false;
  }
  int spp = t.kind == "rgb" ? 3 : t.kind == "rgba" ? 4 : 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.kind == "palette" ? 8 : t.bits);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
  int photometric = t.kind == "palette" ? PHOTOMETRIC_PALETTE
                    : t.kind == "grey"  ? PHOTOMETRIC_MINISBLACK
                                        : PHOTOMETRIC_RGB;
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  if (t.kind == "rgba") {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<uint16_t> r(256), g(256), b(256);
  for (size_t i = 0; i < table.size(); ++i)
    r[i] = uint16_t(table[i].r * 257), g[i] = uint16_t(table[i].g * 257),
    b[i] = uint16_t(table[i].b * 257);
  if (t.kind == "palette") TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  if (t.orientation != 1) TIFFSetField(tif, TIFFTAG_ORIENTATION, t.orientation);
  bool ok = true;
  if (t.rowsPerStrip) {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip);
    for (uint32_t y = 0; ok && y < h; ++y) {
      std::vector<uint8_t> row = tiffRow(px, w, y, t, idx);
      ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
  } else {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    size_t bytesPerPixel = tiffRow(px, 1, 0, t, idx).size();
    for (uint32_t ty = 0; ok && ty < h; ty += 16)
      for (uint32_t tx = 0; ok && tx < w; tx += 16) {
        std::vector<uint8_t> tile(16 * 16 * bytesPerPixel, 0);
        for (uint32_t y = ty; y < h && y < ty + 16; ++y) {
          std::vector<uint8_t> row = tiffRow(px, w, y, t, idx);
          size_t n = std::min<uint32_t>(16, w - tx) * bytesPerPixel;
          std::memcpy(&tile[(y - ty) * 16 * bytesPerPixel], &row[tx * bytesPerPixel], n);
        }
        ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
      }
  }
  TIFFClose(tif);
  EXPECT_TRUE(ok) << "libtiff could not write " << path;
  return ok;
}

bool writeTestWebpLossless(const std::string& path, uint32_t w, uint32_t h,
                           const std::vector<Pixel>& px) {
  uint8_t* out = nullptr;
  size_t n = WebPEncodeLosslessRGB(reinterpret_cast<const uint8_t*>(px.data()), int(w), int(h),
                                   int(w * 3), &out);
  if (!n) {
    ADD_FAILURE() << "libwebp could not encode " << path;
    return false;
  }
  writeFileBytes(path, std::vector<unsigned char>(out, out + n));
  WebPFree(out);
  return true;
}

bool writeTestJpeg(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                   int orientation, const std::vector<uint8_t>& icc, bool progressive) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    ADD_FAILURE() << "cannot create " << path;
    return false;
  }
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 98, TRUE);
  for (int i = 0; i < c.num_components; ++i)  // no chroma subsampling
    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (orientation) {
    // Big-endian TIFF structure with one IFD entry: Orientation, SHORT, 1.
    const uint8_t exif[] = {
        'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
        8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, uint8_t(orientation),
        0,   0,   0,   0,    0,    0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  if (!icc.empty()) jpeg_write_icc_profile(&c, icc.data(), unsigned(icc.size()));
  std::vector<uint8_t> row(size_t(w) * 3);
  for (uint32_t y = 0; y < h; ++y) {
    std::memcpy(row.data(), &px[size_t(y) * w], row.size());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

namespace {
bool writeColourPng(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                    const std::vector<uint8_t>& icc, uint32_t gamma);
}  // namespace

bool writeTestPngWithIcc(const std::string& path, uint32_t w, uint32_t h,
                         const std::vector<Pixel>& px, const std::vector<uint8_t>& icc) {
  return writeColourPng(path, w, h, px, icc, 0);
}

bool writeTestPngWithGamma(const std::string& path, uint32_t w, uint32_t h,
                           const std::vector<Pixel>& px, uint32_t gamma) {
  return writeColourPng(path, w, h, px, {}, gamma);
}

namespace {
bool writeColourPng(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                    const std::vector<uint8_t>& icc, uint32_t gamma) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    ADD_FAILURE() << "libpng could not write " << path;
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!icc.empty()) png_set_iCCP(png, info, "wide", 0, icc.data(), png_uint_32(icc.size()));
  if (gamma) png_set_gAMA_fixed(png, info, png_fixed_point(gamma));
  png_write_info(png, info);
  for (uint32_t y = 0; y < h; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(&px[size_t(y) * w]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}
}  // namespace

std::vector<uint8_t> wideGamutProfile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

std::vector<Pixel> wideGamutToSrgb(const std::vector<Pixel>& px) {
  std::vector<uint8_t> icc = wideGamutProfile();
  cmsHPROFILE src = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t =
      cmsCreateTransform(src, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<Pixel> out(px.size());
  cmsDoTransform(t, px.data(), out.data(), cmsUInt32Number(px.size()));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(srgb);
  return out;
}
