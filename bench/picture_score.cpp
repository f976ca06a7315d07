// Prints how far a preview looks from the picture it was made from: the mean
// CIEDE2000 after a sigma-1 blur (bench/picture_quality.h) between the preview
// taken back to its working raster and the source scaled into that raster as
// the converter scales it, before dithering.
//   vorlix_score [-grey] [-linear] [-640] [-scaled out.png] picture preview.png
// -grey compares with the picture's lightness (for -mono previews); -linear
// blurs and averages linear light instead of the stored sRGB values;
// -scaled writes the scaled picture compared with, at the preview's size.
// The raster follows from the preview's size: 640x400 is super hi-res
// (320x200, 2x2 blocks), 560x384 hi-res, double hi-res, lo-res or double
// lo-res (140x192, 4x2: lo-res frames a picture as hi-res does, so its
// blocks are scored on the raster of the screens it is compared with);
// with -640 a 640x400 preview is taken as the 640-mode raster (640x200,
// 1x2 blocks), so that its own pixels are judged, not only their pairs.
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "bench/picture_quality.h"
#include "files/file_ptr.h"
#include "files/picture_read.h"
#include "files/png_write.h"
#include "image/scale.h"

namespace {

// Read as the converter reads it: upright and in sRGB.
ImagePtr readAny(const char* name) {
  const char* dot = std::strrchr(name, '.');
  bool xpm = dot && (!std::strcmp(dot, ".xpm") || !std::strcmp(dot, ".XPM"));
  bool jpg = dot && (!std::strcmp(dot, ".jpg") || !std::strcmp(dot, ".JPG"));
  FilePtr f(std::fopen(name, xpm ? "r" : "rb"));
  if (!f) return nullptr;
  PictureKind kind = xpm ? PICTURE_XPM : jpg ? PICTURE_JPG : PICTURE_PNG;
  return ImagePtr(readPicture(kind, f.get(), ReadLimits()));
}

}  // namespace

int main(int argc, char** argv) {
  bool grey = false, linear = false, fine = false;
  const char* scaledOut = nullptr;
  while (argc > 3 && argv[1][0] == '-') {
    grey = grey || !std::strcmp(argv[1], "-grey");
    linear = linear || !std::strcmp(argv[1], "-linear");
    fine = fine || !std::strcmp(argv[1], "-640");
    if (!std::strcmp(argv[1], "-scaled") && argc > 4) {
      scaledOut = argv[2];
      ++argv;
      --argc;
    }
    ++argv;
    --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: vorlix_score [-grey] [-linear] [-640] [-scaled out.png] picture preview.png\n");
    return 2;
  }
  // The readers and the scaler talk on standard output; the score alone goes there.
  std::FILE* out = fdopen(dup(fileno(stdout)), "w");
  if (!out || !std::freopen("/dev/null", "w", stdout)) return 2;
  ImagePtr source = readAny(argv[1]);
  ImagePtr preview = readAny(argv[2]);
  if (!source || !preview) {
    std::fprintf(stderr, "can't read %s\n", source ? argv[2] : argv[1]);
    return 1;
  }
  bool shr = preview->w == 640 && preview->h == 400;
  if (!shr && !(preview->w == 560 && preview->h == 384)) {
    std::fprintf(stderr, "%s is no preview (640x400 or 560x384)\n", argv[2]);
    return 1;
  }
  fine = fine && shr;
  uint32_t across = fine ? 1 : shr ? 2 : 4;
  ImagePtr shown = linear ? imageBlockMeanLinear(preview.get(), across, 2)
                          : imageBlockMean(preview.get(), across, 2);
  ImagePtr scaled(fine ? imageNew(640, 200) : shr ? imageNew(320, 200) : imageNew(140, 192));
  if (!shown || !scaled) return 1;
  imageScale(source.get(), scaled.get(), fine ? 0.8333333f / 2 : shr ? 0.8333333f : 1.904762f);
  if (grey) imageToLightness(scaled.get());
  if (scaledOut && !write_png(scaledOut, scaled.get(), shr ? 2 : 4)) return 1;
  std::fprintf(out, "%.3f\n", meanBlurredCiede2000(shown.get(), scaled.get(), linear));
  return std::fclose(out) == 0 ? 0 : 1;
}
