// Super hi-res timings on a scaled photo with the seed fixed, so that every
// run searches the same way: one line search at quality 16 and the whole
// encoder.
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVORLIX_BENCH=ON
//   cmake --build build/bench --target vorlix_bench && build/bench/vorlix_bench
#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>

#include "files/file_ptr.h"
#include "files/png_read.h"
#include "image/scale.h"
#include "shr/palette_search.h"
#include "shr/shr_encode.h"

namespace {

uint32_t fixedSeed() { return 1765843200; }

// The photo scaled to 320x200 as the driver does it; null if unreadable.
ImagePtr scaledPhoto() {
  FilePtr f(std::fopen(VORLIX_PICTURES "/rocket_640x427.png", "rb"));
  if (!f) return nullptr;
  ImagePtr src(imageFromPNG(f.get()));
  if (!src) return nullptr;
  ImagePtr dst(imageNew(320, 200));
  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");  // the scaler reports its steps
  imageScale(src.get(), dst.get(), 0.8333333f);
  std::fclose(stdout);
  stdout = saved;
  return dst;
}

void lineSearchQ16(benchmark::State& state) {
  setShrSeedSource(fixedSeed);
  ImagePtr im = scaledPhoto();
  if (!im) return state.SkipWithError("picture not found");
  Pixel pal[16];
  uint32_t y = 0;
  for (auto _ : state) {
    GS320DitherPalette(pal, EDIFF, im.get(), y, 16);
    benchmark::DoNotOptimize(pal);
    y = (y + 37) % 200;
  }
}
BENCHMARK(lineSearchQ16)->Unit(benchmark::kMillisecond);

void wholeGS320Dither(benchmark::State& state) {
  setShrSeedSource(fixedSeed);
  initGreyPals();
  ImagePtr im = scaledPhoto();
  if (!im) return state.SkipWithError("picture not found");
  ImagePtr work(imageNew(320, 200));
  FilePtr sink(std::fopen("/dev/null", "wb"));
  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");  // the progress line
  for (auto _ : state) {
    std::memcpy(work->p, im->p, 320 * 200 * 3);
    benchmark::DoNotOptimize(GS320Dither(EDIFF, work.get(), 16, FTC00002, sink.get()));
  }
  std::fclose(stdout);
  stdout = saved;
}
BENCHMARK(wholeGS320Dither)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
