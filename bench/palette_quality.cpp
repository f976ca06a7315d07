// What -palette buys: for each display palette X and each picture, the mean
// CIEDE2000 after a sigma-1 blur (bench/picture_quality.h) between the
// scaled picture and its screen shown in X's colours, once converted for
// vorlix's default colours and once with -palette X. Screens are decoded
// from their bytes by the test support's decoders and documented colours.
//   vorlix_palette_quality [picture...]   (default: the bundled photos)
#include <cstdio>
#include <string>
#include <vector>

#include "bench/picture_quality.h"
#include "files/file_ptr.h"
#include "files/jpeg_read.h"
#include "files/picture_read.h"
#include "files/png_read.h"
#include "hires/dhgr.h"
#include "hires/hgr.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/message_log.h"
#include "image/scale.h"
#include "support/screen_decode.h"

namespace {

constexpr float HIRES_ASPECT = 1.904762f;  // the driver's 140x192 raster

ImagePtr readPicture(const std::string& path) {
  bool jpeg = path.size() > 4 &&
              (path.substr(path.size() - 4) == ".jpg" || path.substr(path.size() - 4) == ".JPG");
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  // As the converter reads it: upright and in sRGB.
  return ImagePtr(::readPicture(jpeg ? PICTURE_JPG : PICTURE_PNG, f.get(), ReadLimits()));
}

// The screen of `scaled` converted for `pal`, shown in the colours `shown`.
ImagePtr shownScreen(ImageRef scaled, bool dhgr, DitherType alg, const HiresPalette& pal,
                     const DisplayColours& shown) {
  ImagePtr work(imageCopy(scaled));
  std::vector<uint8_t> screen(65536);
  if (dhgr) {
    dhgrDither(alg, work.get(), screen.data(), 0, pal);
  } else {
    hgrDither(alg, work.get(), screen.data(), 0, pal);
  }
  std::vector<Pixel> px =
      dhgr ? decodeDhgrScreen(screen.data(), shown) : decodeHgrScreen(screen.data(), shown);
  for (size_t i = 0; i < px.size(); ++i) work->p[i] = px[i];
  return work;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pictures;
  for (int i = 1; i < argc; ++i) pictures.push_back(argv[i]);
  if (pictures.empty()) {
    pictures = {VORLIX_PICTURES "/rocket_640x427.png", VORLIX_PICTURES "/camera_512x512_grey.jpg"};
  }
  initBaseAddrs();
  std::printf("%-28s %-5s %-6s %-7s %9s %11s %7s\n", "picture", "mode", "kernel", "palette",
              "default", "-palette X", "gain");
  int worse = 0;
  for (const std::string& path : pictures) {
    ImagePtr picture = readPicture(path);
    ImagePtr scaled(imageNew(140, 192));
    if (!picture || !scaled) {
      std::printf("%s: can't read\n", path.c_str());
      return 1;
    }
    MessageLog quiet;
    quiet.live = false;  // the scaler's lines
    imageScale(picture.get(), scaled.get(), HIRES_ASPECT, &quiet);
    std::string name = path.substr(path.rfind('/') + 1);
    for (const char* palName : {"iigs", "ntsc"}) {
      HiresPalette pal{};
      DisplayColours shown{};
      if (!hiresPaletteBuiltIn(palName, &pal) || !builtInDisplay(palName, &shown)) return 1;
      for (bool dhgr : {false, true}) {
        for (DitherType alg : {EDIFF, ATKIN}) {
          ImagePtr asToday = shownScreen(scaled.get(), dhgr, alg, VORLIX_PALETTE, shown);
          ImagePtr forX = shownScreen(scaled.get(), dhgr, alg, pal, shown);
          double before = meanBlurredCiede2000(asToday.get(), scaled.get());
          double after = meanBlurredCiede2000(forX.get(), scaled.get());
          worse += after >= before;
          std::printf("%-28s %-5s %-6s %-7s %9.3f %11.3f %6.1f%%\n", name.c_str(),
                      dhgr ? "dhgr" : "hgr", alg == ATKIN ? "atkin" : "fs", palName, before, after,
                      100.0 * (before - after) / before);
        }
      }
    }
  }
  std::printf("%s\n",
              worse ? "-palette X was not better everywhere" : "-palette X better everywhere");
  return worse ? 1 : 0;
}
