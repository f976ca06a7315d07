// Image model: bounds, distances, clamping, creation limits.
#include "image/image.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

bool samePixel(Pixel a, Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(Image, NewHasSizeAndRefusesWrappingSizes) {
  ImageRef im = imageNew(140, 192);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->w, 140u);
  EXPECT_EQ(im->h, 192u);
  imageFree(im);
  EXPECT_EQ(imageNew(65536, 65536), nullptr);  // 12 GiB of pixels: would wrap in 32 bits
  EXPECT_EQ(imageNew(0x55555556u, 1), nullptr);
}

TEST(Image, ReadsAndWritesOutsideAreHarmless) {
  ImageRef im = imageNew(3, 2);
  imageClear(im);
  Pixel white{255, 255, 255};
  imagePutPixel(im, 2, 1, white);
  const uint32_t minusOne = uint32_t(0) - 1;
  imagePutPixel(im, 3, 0, white);
  imagePutPixel(im, 0, 2, white);
  imagePutPixel(im, minusOne, 0, white);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(samePixel(im->p[i], Pixel{0, 0, 0})) << i;
  EXPECT_TRUE(samePixel(imageGetPixel(im, 2, 1), white));
  EXPECT_TRUE(samePixel(imageGetPixel(im, 3, 1), Pixel{0, 0, 0}));
  EXPECT_TRUE(samePixel(imageGetPixel(im, minusOne, 1), Pixel{0, 0, 0}));
  EXPECT_EQ(imageGetPixelRef(im, 2, 1), &im->p[5]);
  EXPECT_EQ(imageGetPixelRef(im, 3, 1), nullptr);
  EXPECT_EQ(imageGetPixelRef(im, 0, 2), nullptr);
  imageFree(im);
}

TEST(Image, EmptyImageHasNoPixels) {
  for (auto wh : {std::pair<uint32_t, uint32_t>{0, 5}, {5, 0}}) {
    ImageRef im = imageNew(wh.first, wh.second);
    ASSERT_NE(im, nullptr);
    imageClear(im);
    imagePutPixel(im, 0, 0, Pixel{1, 2, 3});
    EXPECT_TRUE(samePixel(imageGetPixel(im, 0, 0), Pixel{0, 0, 0}));
    EXPECT_EQ(imageGetPixelRef(im, 0, 0), nullptr);
    imageFree(im);
  }
}

TEST(Image, CopyIsIndependent) {
  ImageRef a = imageNew(4, 3);
  for (uint32_t i = 0; i < 12; ++i) a->p[i] = Pixel{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)};
  ImageRef b = imageCopy(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(a->p, b->p, 36), 0);
  b->p[0].r = 99;
  EXPECT_EQ(a->p[0].r, 0);
  imageFree(a);
  imageFree(b);
}

TEST(Image, DistanceAndClampedAddition) {
  EXPECT_EQ(pixelDist(Pixel{0, 0, 0}, Pixel{255, 255, 255}), 195075);
  EXPECT_EQ(pixelDist(Pixel{10, 20, 30}, Pixel{10, 20, 30}), 0);
  EXPECT_EQ(pixelDist(Pixel{1, 5, 9}, Pixel{4, 1, 9}), pixelDist(Pixel{4, 1, 9}, Pixel{1, 5, 9}));
  EXPECT_EQ(pixelDist(Pixel{1, 5, 9}, Pixel{4, 1, 9}), 25);
  EXPECT_TRUE(samePixel(alterPixel(Pixel{250, 5, 128}, 10, -10, 0), Pixel{255, 0, 128}));
  EXPECT_TRUE(samePixel(alterPixel(Pixel{250, 5, 128}, -300, 300, -128), Pixel{0, 255, 0}));
}

}  // namespace
