#ifndef VORLIX_TESTS_SUPPORT_PICTURE_FIXTURE_H
#define VORLIX_TESTS_SUPPORT_PICTURE_FIXTURE_H
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

// Small pictures of every kind vorlix reads, written with each format's own
// library (giflib, libtiff, libwebp, libjpeg, lcms) or, for BMP, from the
// published layout; never through the program's readers. Each returns false
// (and adds a gtest failure) when it cannot write.

// A repeatable picture of w x h pixels using at most `colours` colours.
std::vector<Pixel> testPicture(uint32_t w, uint32_t h, int colours);

// GIF: one frame of the whole screen, colours indexed in order of first use
// (at most 256).
bool writeTestGif(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                  bool interlaced = false);

// BMP of 1, 4, 8 (colour table in order of first use), 24 or 32 bits;
// bottom-up unless topDown; 8-bit with rle8 compressed as RLE8.
bool writeTestBmp(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                  int bpp, bool topDown = false, bool rle8 = false);

// TIFF through libtiff, in strips of `rowsPerStrip` rows (0: tiled 16 x 16).
// kind: "rgb", "rgba", "grey", "palette"; bits 8 or 16; compression a
// libtiff COMPRESSION_* value. `orientation` is written when not 1.
struct TestTiff {
  std::string kind = "rgb";
  int bits = 8;
  int compression = 1;
  uint32_t rowsPerStrip = 4;
  int orientation = 1;
};
bool writeTestTiff(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                   const TestTiff& t);

// Lossless WebP through libwebp (every pixel kept exactly).
bool writeTestWebpLossless(const std::string& path, uint32_t w, uint32_t h,
                           const std::vector<Pixel>& px);

// JPEG through libjpeg at quality 98 without chroma subsampling, with an EXIF block holding
// `orientation` (none when 0) and an ICC profile when `icc` is not empty; progressive when asked.
bool writeTestJpeg(const std::string& path, uint32_t w, uint32_t h, const std::vector<Pixel>& px,
                   int orientation, const std::vector<uint8_t>& icc = {}, bool progressive = false);

// An 8-bit RGB PNG carrying `icc` in an iCCP chunk.
bool writeTestPngWithIcc(const std::string& path, uint32_t w, uint32_t h,
                         const std::vector<Pixel>& px, const std::vector<uint8_t>& icc);

// An 8-bit RGB PNG with a gAMA chunk of `gamma` (x 100000).
bool writeTestPngWithGamma(const std::string& path, uint32_t w, uint32_t h,
                           const std::vector<Pixel>& px, uint32_t gamma);

// An RGB ICC profile with the primaries of Adobe RGB (1998) and gamma 2.2,
// made by lcms; and the picture converted from it to sRGB by lcms directly
// (relative colorimetric, the same for this matrix-shaper profile as
// perceptual).
std::vector<uint8_t> wideGamutProfile();
std::vector<Pixel> wideGamutToSrgb(const std::vector<Pixel>& px);

#endif  // VORLIX_TESTS_SUPPORT_PICTURE_FIXTURE_H
