// What each -dither gives: for each picture, the mean CIEDE2000 after a
// sigma-1 blur (bench/picture_quality.h) between the scaled picture and its
// DHGR screen and standard super hi-res (-shr) screen, decoded from their
// bytes by the test support's decoders, for every dither -dither names and
// Floyd-Steinberg with -serpentine. Lower is closer. The -shr palettes are
// searched once per picture (seed 1, quality 16) for the Floyd-Steinberg and
// once for the Atkinson row form, then every dither dithers with them.
//   vorlix_dither_quality [picture...]   (default: the bundled photos)
#include <cstdio>
#include <string>
#include <vector>

#include "bench/picture_quality.h"
#include "files/file_ptr.h"
#include "files/jpeg_read.h"
#include "files/png_read.h"
#include "hires/dhgr.h"
#include "hires/dither.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/message_log.h"
#include "image/scale.h"
#include "shr/shr16_encode.h"
#include "shr/shr_encode.h"
#include "shr/shr_screen.h"
#include "support/screen_decode.h"
#include "support/shr_screen_read.h"

namespace {

constexpr float HIRES_ASPECT = 1.904762f;  // the driver's rasters
constexpr float SHR_ASPECT = 0.8333333f;

ImagePtr readPicture(const std::string& path) {
  bool jpeg = path.size() > 4 &&
              (path.substr(path.size() - 4) == ".jpg" || path.substr(path.size() - 4) == ".JPG");
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return ImagePtr(jpeg ? imageFromJPG(f.get()) : imageFromPNG(f.get(), nullptr));
}

ImagePtr scaledInto(ImageRef picture, uint32_t w, uint32_t h, float aspect) {
  ImagePtr scaled(imageNew(w, h));
  MessageLog quiet;
  quiet.live = false;  // the scaler's lines
  imageScale(picture, scaled.get(), aspect, &quiet);
  return scaled;
}

double dhgrScore(ImageRef scaled, const Dither& d) {
  ImagePtr work(imageCopy(scaled));
  std::vector<uint8_t> screen(65536);
  dhgrDither(d, work.get(), screen.data(), 0, VORLIX_PALETTE);
  std::vector<Pixel> px = decodeDhgrScreen(screen.data(), vorlixDisplay());
  for (size_t i = 0; i < px.size(); ++i) work->p[i] = px[i];
  return meanBlurredCiede2000(work.get(), scaled);
}

double shrScore(ImageRef scaled, const Dither& d, const Shr16Palettes& pals) {
  ImagePtr work(imageCopy(scaled));
  std::vector<uint8_t> screen(SHR_SCREEN_BYTES);
  shr16DitherScreen(d, work.get(), pals, screen.data());
  ShrScreen shown;
  std::string err;
  if (!shrScreenRead(screen, &shown, &err)) return -1;
  std::vector<Pixel> px = shrScreenShow(shown);
  for (size_t i = 0; i < px.size(); ++i) work->p[i] = px[i];
  return meanBlurredCiede2000(work.get(), scaled);
}

std::vector<Dither> benchDithers() {
  std::vector<Dither> all;
  for (int k = 0; k < KERNEL_COUNT; ++k) {
    Dither d;
    d.kernel = DitherKernel(k);
    all.push_back(d);
  }
  Dither serpentine;
  serpentine.serpentine = true;
  all.push_back(serpentine);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pictures;
  for (int i = 1; i < argc; ++i) pictures.push_back(argv[i]);
  if (pictures.empty()) {
    pictures = {VORLIX_PICTURES "/rocket_640x427.png", VORLIX_PICTURES "/camera_512x512_grey.jpg",
                VORLIX_PICTURES "/horse_400x328.png"};
  }
  initBaseAddrs();
  initGreyPals();
  std::printf("%-26s %-16s %8s %8s\n", "picture", "dither", "dhgr", "shr");
  for (const std::string& path : pictures) {
    ImagePtr picture = readPicture(path);
    if (!picture) {
      std::printf("%s: can't read\n", path.c_str());
      return 1;
    }
    ImagePtr hires = scaledInto(picture.get(), 140, 192, HIRES_ASPECT);
    ImagePtr shr = scaledInto(picture.get(), 320, 200, SHR_ASPECT);
    ShrEncodeSettings settings;
    settings.fixedSeed = true;
    settings.seed = 1;
    MessageLog quiet;
    quiet.live = false;  // the search's progress lines
    settings.log = &quiet;
    Shr16Palettes pals[2];
    for (int form = 0; form < 2; ++form) {
      if (!shr16FindPalettes(form ? ATKIN : EDIFF, shr.get(), 16, settings, &pals[form])) return 1;
    }
    std::string name = path.substr(path.rfind('/') + 1);
    for (const Dither& d : benchDithers()) {
      std::string label = ditherKernelName(d.kernel);
      if (d.serpentine) label += " serpentine";
      double a = dhgrScore(hires.get(), d);
      double b = shrScore(shr.get(), d, pals[ditherSearchForm(d) == ATKIN]);
      std::printf("%-26s %-16s %8.3f %8.3f\n", name.c_str(), label.c_str(), a, b);
    }
  }
  return 0;
}
