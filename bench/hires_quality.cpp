// What -lookahead buys: for each picture, mode (HGR, DHGR) and display (the
// colour display with the vorlix, iigs and ntsc palettes, the composite
// display of -ntsc, the monochrome one of -mono), the mean CIEDE2000 after
// a sigma-1 blur (bench/picture_quality.h) between the scaled picture and
// its screen as the display module shows it, for the one-pass dither and
// for the look-ahead search. Screens are compared at 140x192: the display's
// 560 points a line averaged 4 by 4, the picture scaled to 140x192 (for
// -mono, its lightness as grey). The one-pass dither on the composite
// display is today's -palette ntsc screen shown on it.
// The blur (and the 4-point mean) averages linear light, as the eye averages
// the light a screen sends out: half the dots lit look like sRGB 188, not
// 128. With -values they average the stored sRGB values instead, which
// scores a dither right when its values, not its light, are right on
// average (-linear, the default, is accepted).
// With -only MODE/DISPLAY (for example dhgr/iigs) only that case is run.
//   vorlix_hires_quality [-lookahead N] [-atkin] [-values] [-only M/D] [-sheet DIR] [picture...]
// With -sheet, DIR receives one contact sheet per mode and display
// (source | one-pass | look-ahead, a row per picture, each line twice).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/picture_quality.h"
#include "display/display.h"
#include "files/file_ptr.h"
#include "files/jpeg_read.h"
#include "files/png_read.h"
#include "files/png_write.h"
#include "hires/colour_match.h"
#include "hires/dhgr.h"
#include "hires/hgr.h"
#include "hires/lookahead.h"
#include "hires/mono.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/message_log.h"
#include "image/scale.h"

namespace {

constexpr float HIRES_ASPECT = 1.904762f;  // the driver's 140x192 raster

ImagePtr readPicture(const std::string& path) {
  bool jpeg = path.size() > 4 &&
              (path.substr(path.size() - 4) == ".jpg" || path.substr(path.size() - 4) == ".JPG");
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return ImagePtr(jpeg ? imageFromJPG(f.get()) : imageFromPNG(f.get(), nullptr));
}

ImagePtr scaledTo(ImageRef picture, uint32_t w, float aspect) {
  ImagePtr out(imageNew(w, 192));
  MessageLog quiet;
  quiet.live = false;  // the scaler's lines
  imageScale(picture, out.get(), aspect, &quiet);
  return out;
}

struct Display {
  const char* name;
  const char* sheet;  // the contact sheet's name after the mode
  DisplayKind kind;
  const char* palette;
};
const Display DISPLAYS[] = {{"vorlix", "vorlix", DISPLAY_COLOUR, "vorlix"},
                            {"iigs", "iigs", DISPLAY_COLOUR, "iigs"},
                            {"ntsc", "ntsc", DISPLAY_COLOUR, "ntsc"},
                            {"-ntsc", "composite", DISPLAY_COMPOSITE, "ntsc"},
                            {"-mono", "mono", DISPLAY_MONO, "vorlix"}};

// The raster a display's encoders work from, and its aspect.
ImagePtr workingPicture(ImageRef picture, bool dhgr, DisplayKind kind, bool lookahead) {
  if (kind == DISPLAY_MONO) {
    return dhgr ? scaledTo(picture, DHGR_MONO_W, DHGR_MONO_ASPECT)
                : scaledTo(picture, HGR_MONO_W, HGR_MONO_ASPECT);
  }
  if (kind == DISPLAY_COMPOSITE && lookahead) return scaledTo(picture, 560, HIRES_ASPECT / 4);
  return scaledTo(picture, 140, HIRES_ASPECT);
}

// The screen of `picture` (one-pass when depth is 0), shown on the display, 560x192.
ImagePtr shown(ImageRef picture, bool dhgr, DitherType alg, const DisplaySettings& ds, int depth) {
  ImagePtr work = workingPicture(picture, dhgr, ds.kind, depth > 0);
  std::vector<uint8_t> screen(65536);
  const HiresPalette& pal = ds.pal;
  if (depth > 0) {
    LookaheadSettings ls;
    ls.alg = alg;
    ls.depth = depth;
    ls.display = ds;
    bool ok = dhgr ? dhgrLookahead(ls, work.get(), screen.data())
                   : hgrLookahead(ls, work.get(), screen.data());
    if (!ok) return nullptr;
  } else if (ds.kind == DISPLAY_MONO) {
    if (dhgr) {
      dhgrMonoDither(alg, work.get(), screen.data(), 0, pal.dhgr[0], pal.dhgr[15], pal.match);
    } else {
      hgrMonoDither(alg, work.get(), screen.data(), 0, pal.hgr1[0], pal.hgr1[3], pal.match);
    }
  } else if (dhgr) {
    dhgrDither(alg, work.get(), screen.data(), 0, pal);
  } else {
    hgrDither(alg, work.get(), screen.data(), 0, pal);
  }
  return ImagePtr(dhgr ? displayDhgrScreen(screen.data(), ds)
                       : displayHgrScreen(screen.data(), ds));
}

// `im` (140 wide) repeated to 560 points a line.
ImagePtr widened(ImageRef im) {
  ImagePtr out(imageNew(560, im->h));
  for (uint32_t i = 0; i < 560 * im->h; ++i)
    out->p[i] = im->p[(i / 560) * im->w + (i % 560) * im->w / 560];
  return out;
}

// A contact sheet: rows of three 560x192 panels.
struct Sheet {
  std::vector<ImagePtr> panels;
};

bool writeSheet(const Sheet& sheet, const std::string& name) {
  uint32_t rows = uint32_t(sheet.panels.size() / 3);
  ImagePtr im(imageNew(3 * 560, 192 * rows));
  if (!im) return false;
  for (size_t k = 0; k < sheet.panels.size(); ++k) {
    uint32_t x0 = uint32_t(k % 3) * 560, y0 = uint32_t(k / 3) * 192;
    for (uint32_t y = 0; y < 192; ++y) {
      std::memcpy(&im->p[(y0 + y) * im->w + x0], &sheet.panels[k]->p[y * 560], 560 * sizeof(Pixel));
    }
  }
  return write_png(name.c_str(), im.get(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  int depth = 8;
  DitherType alg = EDIFF;
  std::string sheetDir;
  bool linearBlur = true;
  std::vector<std::string> pictures;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-lookahead") && i + 1 < argc) {
      depth = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-linear")) {
      linearBlur = true;
    } else if (!std::strcmp(argv[i], "-values")) {
      linearBlur = false;
    } else if (!std::strcmp(argv[i], "-atkin")) {
      alg = ATKIN;
    } else if (!std::strcmp(argv[i], "-only") && i + 1 < argc) {
      only = argv[++i];
    } else if (!std::strcmp(argv[i], "-sheet") && i + 1 < argc) {
      sheetDir = argv[++i];
    } else {
      pictures.push_back(argv[i]);
    }
  }
  if (pictures.empty()) {
    pictures = {VORLIX_PICTURES "/rocket_640x427.png", VORLIX_PICTURES "/camera_512x512_grey.jpg"};
  }
  initBaseAddrs();
  auto skipped = [&](int mode, int d) {
    return !only.empty() && only != std::string(mode ? "dhgr/" : "hgr/") + DISPLAYS[d].name;
  };
  auto blockMean = linearBlur ? imageBlockMeanLinear : imageBlockMean;
  std::printf("%-28s %-5s %-7s %9s %11s %7s\n", "picture", "mode", "display", "one-pass",
              "lookahead", "change");
  std::vector<Sheet> sheets(2 * (sizeof DISPLAYS / sizeof DISPLAYS[0]));
  double sum[2][5][2] = {};
  for (const std::string& path : pictures) {
    ImagePtr picture = readPicture(path);
    if (!picture) {
      std::printf("%s: can't read\n", path.c_str());
      return 1;
    }
    ImagePtr source = scaledTo(picture.get(), 140, HIRES_ASPECT);
    ImagePtr grey(imageCopy(source.get()));
    imageToLightness(grey.get());
    std::string name = path.substr(path.rfind('/') + 1);
    for (int mode = 0; mode < 2; ++mode) {
      for (int d = 0; d < 5; ++d) {
        if (skipped(mode, d)) continue;
        const Display& disp = DISPLAYS[d];
        DisplaySettings ds;
        ds.kind = disp.kind;
        hiresPaletteBuiltIn(disp.palette, &ds.pal);
        DisplaySettings onePass = ds;
        ImagePtr a = shown(picture.get(), mode, alg, onePass, 0);
        ImagePtr b = shown(picture.get(), mode, alg, ds, depth);
        ImageRef want = disp.kind == DISPLAY_MONO ? grey.get() : source.get();
        if (!a || !b) return 1;
        double sa = meanBlurredCiede2000(blockMean(a.get(), 4, 1).get(), want, linearBlur);
        double sb = meanBlurredCiede2000(blockMean(b.get(), 4, 1).get(), want, linearBlur);
        sum[mode][d][0] += sa;
        sum[mode][d][1] += sb;
        std::printf("%-28s %-5s %-7s %9.3f %11.3f %6.1f%%\n", name.c_str(), mode ? "dhgr" : "hgr",
                    disp.name, sa, sb, 100 * (sb - sa) / sa);
        if (!sheetDir.empty()) {
          Sheet& sheet = sheets[size_t(mode) * 5 + size_t(d)];
          sheet.panels.push_back(widened(want));
          sheet.panels.push_back(std::move(a));
          sheet.panels.push_back(std::move(b));
        }
      }
    }
  }
  for (int mode = 0; mode < 2; ++mode) {
    for (int d = 0; d < 5; ++d) {
      if (skipped(mode, d)) continue;
      double sa = sum[mode][d][0] / double(pictures.size());
      double sb = sum[mode][d][1] / double(pictures.size());
      std::printf("%-28s %-5s %-7s %9.3f %11.3f %6.1f%%\n", "mean", mode ? "dhgr" : "hgr",
                  DISPLAYS[d].name, sa, sb, 100 * (sb - sa) / sa);
      if (!sheetDir.empty()) {
        std::string file = sheetDir + "/" + (mode ? "dhgr_" : "hgr_") + DISPLAYS[d].sheet + ".png";
        if (!writeSheet(sheets[size_t(mode) * 5 + size_t(d)], file)) return 1;
      }
    }
  }
  return 0;
}
