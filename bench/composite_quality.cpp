// How composite screens hold up on every decoder of the family: for each
// picture and mode (HGR, DHGR), the screen made by the one-pass dither
// (-palette ntsc) and by the -ntsc search with a given mix of decoders,
// each shown through every member and scored against the scaled picture
// (mean CIEDE2000 after a sigma-1 blur averaged as linear light,
// bench/picture_quality.h; lower is closer). Members marked * are held out:
// the search's mix is chosen on the others. For tuning the search; the
// written files of any build are scored by tools/composite_quality.sh.
//   vorlix_composite_quality [-mix a,b,..] [-lookahead N] [-rows] [-sheet DIR] [picture...]
// With -sheet, DIR receives for each mode and for the decoders centred,
// causal and slow a contact sheet composite_MODE_DECODER.png: a row per
// picture, the scaled picture | the search as -ntsc searched before the
// family (centred alone, look-ahead 6) | the search with the mix, both shown
// through that decoder (each line twice).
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
#include "hires/dhgr.h"
#include "hires/hgr.h"
#include "hires/lookahead.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/message_log.h"
#include "image/scale.h"

namespace {

constexpr float HIRES_ASPECT = 1.904762f;  // the driver's 140x192 raster

// The members the search is not tuned on.
bool heldOut(int decoder) {
  std::string name = compositeDecoderName(decoder);
  return name == "wide" || name == "comb" || name == "slow";
}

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
  quiet.live = false;
  imageScale(picture, out.get(), aspect, &quiet);
  return out;
}

// The screen of `picture`: one-pass with the ntsc colours (depth 0) or the search.
bool makeScreen(ImageRef picture, bool dhgr, int depth, const CompositeMix& mix,
                std::vector<uint8_t>& screen) {
  HiresPalette ntsc;
  hiresPaletteBuiltIn("ntsc", &ntsc);
  if (depth == 0) {
    ImagePtr work = scaledTo(picture, 140, HIRES_ASPECT);
    if (dhgr) return dhgrDither(EDIFF, work.get(), screen.data(), 0, ntsc) > 0;
    return hgrDither(EDIFF, work.get(), screen.data(), 0, ntsc) > 0;
  }
  ImagePtr work = scaledTo(picture, 560, HIRES_ASPECT / 4);
  LookaheadSettings ls;
  ls.alg = EDIFF;
  ls.depth = depth;
  ls.display.kind = DISPLAY_COMPOSITE;
  ls.mix = mix;
  return dhgr ? dhgrLookahead(ls, work.get(), screen.data())
              : hgrLookahead(ls, work.get(), screen.data());
}

CompositeMix mixOf(const char* list) {
  CompositeMix mix;
  mix.count = 0;
  std::string s = list;
  size_t at = 0;
  while (at <= s.size() && mix.count < LOOKAHEAD_MIX_MAX) {
    size_t comma = s.find(',', at);
    std::string name = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    int d = compositeDecoderByName(name.c_str());
    if (d < 0) {
      std::fprintf(stderr, "no decoder %s\n", name.c_str());
      std::exit(2);
    }
    mix.decoders[mix.count++] = d;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return mix;
}

// A contact sheet: rows of three 560x192 panels, each line written twice.
bool writeSheet(const std::vector<ImagePtr>& panels, const std::string& name) {
  uint32_t rows = uint32_t(panels.size() / 3);
  ImagePtr im(imageNew(3 * 560, 192 * rows));
  if (!im) return false;
  for (size_t k = 0; k < panels.size(); ++k) {
    uint32_t x0 = uint32_t(k % 3) * 560, y0 = uint32_t(k / 3) * 192;
    for (uint32_t y = 0; y < 192; ++y) {
      std::memcpy(&im->p[(y0 + y) * im->w + x0], &panels[k]->p[y * 560], 560 * sizeof(Pixel));
    }
  }
  return write_png(name.c_str(), im.get(), 1);  // each line twice
}

// `im` (140 wide) repeated to 560 points a line.
ImagePtr widened(ImageRef im) {
  ImagePtr out(imageNew(560, im->h));
  for (uint32_t i = 0; i < 560 * im->h; ++i)
    out->p[i] = im->p[(i / 560) * im->w + (i % 560) * im->w / 560];
  return out;
}

ImagePtr shownThrough(const std::vector<uint8_t>& screen, bool dhgr, int decoder) {
  DisplaySettings ds;
  ds.kind = DISPLAY_COMPOSITE;
  ds.decoder = decoder;
  return ImagePtr(dhgr ? displayDhgrScreen(screen.data(), ds)
                       : displayHgrScreen(screen.data(), ds));
}

double scoreThrough(const std::vector<uint8_t>& screen, bool dhgr, int decoder, ImageRef want) {
  ImagePtr shown = shownThrough(screen, dhgr, decoder);
  return meanBlurredCiede2000(imageBlockMeanLinear(shown.get(), 4, 1).get(), want, true);
}

// The contact sheets of -sheet into `dir`.
bool writeSheets(const std::vector<std::string>& pictures, const CompositeMix& mix, int depth,
                 const std::string& dir) {
  for (int mode = 0; mode < 2; ++mode) {
    for (const char* name : {"centred", "causal", "slow"}) {
      int d = compositeDecoderByName(name);
      std::vector<ImagePtr> panels;
      for (const std::string& path : pictures) {
        ImagePtr picture = readPicture(path);
        if (!picture) return false;
        std::vector<uint8_t> before(16384), after(16384);
        if (!makeScreen(picture.get(), mode, 6, CompositeMix{1, {0}}, before) ||
            !makeScreen(picture.get(), mode, depth ? depth : lookaheadCompositeDepth(mode), mix,
                        after))
          return false;
        panels.push_back(widened(scaledTo(picture.get(), 140, HIRES_ASPECT).get()));
        panels.push_back(shownThrough(before, mode, d));
        panels.push_back(shownThrough(after, mode, d));
      }
      std::string file = dir + "/composite_" + (mode ? "dhgr_" : "hgr_") + name + ".png";
      if (!writeSheet(panels, file)) return false;
      std::printf("%s\n", file.c_str());
    }
  }
  return true;
}

void printRow(const char* mode, const char* way, const std::string& name, const double* v) {
  std::printf("%-4s %-8s %-28s", mode, way, name.c_str());
  double tune = 0, held = 0;
  int nt = 0, nh = 0;
  for (int d = 0; d < COMPOSITE_DECODERS; ++d) {
    std::printf(" %8.3f", v[d]);
    (heldOut(d) ? held : tune) += v[d];
    ++(heldOut(d) ? nh : nt);
  }
  std::printf(" %8.3f %8.3f\n", tune / nt, held / nh);
}

}  // namespace

int main(int argc, char** argv) {
  int depth = 0;  // 0: -ntsc's default for the mode
  CompositeMix mix;
  bool rows = false;
  std::string sheetDir;
  std::vector<std::string> pictures;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-lookahead") && i + 1 < argc) {
      depth = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-mix") && i + 1 < argc) {
      mix = mixOf(argv[++i]);
    } else if (!std::strcmp(argv[i], "-sheet") && i + 1 < argc) {
      sheetDir = argv[++i];
    } else if (!std::strcmp(argv[i], "-rows")) {
      rows = true;
    } else {
      pictures.push_back(argv[i]);
    }
  }
  if (pictures.empty()) {
    for (const char* p : {"rocket_640x427.png", "camera_512x512_grey.jpg", "horse_400x328.png",
                          "logo_500x500_rgba.png"})
      pictures.push_back(std::string(VORLIX_PICTURES) + "/" + p);
  }
  initBaseAddrs();
  if (!sheetDir.empty()) return writeSheets(pictures, mix, depth, sheetDir) ? 0 : 1;
  std::printf("%-4s %-8s %-28s", "mode", "way", "picture");
  for (int d = 0; d < COMPOSITE_DECODERS; ++d) {
    std::printf(" %8s", (std::string(compositeDecoderName(d)) + (heldOut(d) ? "*" : "")).c_str());
  }
  std::printf(" %8s %8s\n", "tuning", "held-out");
  for (int mode = 0; mode < 2; ++mode) {
    for (int way = 0; way < 2; ++way) {
      std::vector<double> sum(COMPOSITE_DECODERS, 0.0);
      for (const std::string& path : pictures) {
        ImagePtr picture = readPicture(path);
        if (!picture) {
          std::printf("%s: can't read\n", path.c_str());
          return 1;
        }
        ImagePtr want = scaledTo(picture.get(), 140, HIRES_ASPECT);
        std::vector<uint8_t> screen(16384);
        int searched = depth ? depth : lookaheadCompositeDepth(mode);
        if (!makeScreen(picture.get(), mode, way ? searched : 0, mix, screen)) return 1;
        double v[COMPOSITE_DECODERS];
        for (int d = 0; d < COMPOSITE_DECODERS; ++d) {
          v[d] = scoreThrough(screen, mode, d, want.get());
          sum[size_t(d)] += v[d];
        }
        if (rows)
          printRow(mode ? "dhgr" : "hgr", way ? "search" : "one-pass",
                   path.substr(path.rfind('/') + 1), v);
      }
      for (double& s : sum) s /= double(pictures.size());
      printRow(mode ? "dhgr" : "hgr", way ? "search" : "one-pass", "mean", sum.data());
    }
  }
  return 0;
}
