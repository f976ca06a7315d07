// Super hi-res timings on a scaled photo with the seed fixed, so that every
// run searches the same way. Each fast figure has its plain reference beside
// it in the same run:
//   referenceLineSearch / lineSearch        25 line searches at quality 16,
//                                           one thread
//   referenceGS320Dither / fastGS320Dither  the whole encoder at quality 16; the
//                                           reference searches line by line in
//                                           one thread, the fast one on every core
//   shr16Dither                             the standard screen (16 palettes) at
//                                           quality 16 on every core
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVORLIX_BENCH=ON -DVORLIX_TESTS=OFF
//   cmake --build build/bench --target vorlix_bench && build/bench/vorlix_bench
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "files/file_ptr.h"
#include "files/png_read.h"
#include "image/scale.h"
#include "shr/palette_search.h"
#include "shr/shr16_encode.h"
#include "shr/shr_encode.h"
#include "shr/shr_screen.h"
#include "support/reference_search.h"

namespace {

constexpr uint32_t SEED = 1765843200;

// Standard output to /dev/null while alive: the scaler and the progress line
// would otherwise flood the report.
struct QuietStdout {
  std::FILE* saved = stdout;
  QuietStdout() { stdout = std::fopen("/dev/null", "w"); }
  ~QuietStdout() {
    std::fclose(stdout);
    stdout = saved;
  }
};

// The photo scaled to 320x200 as the driver does it; null if unreadable.
ImagePtr scaledPhoto() {
  FilePtr f(std::fopen(VORLIX_PICTURES "/rocket_640x427.png", "rb"));
  if (!f) return nullptr;
  ImagePtr src(imageFromPNG(f.get()));
  if (!src) return nullptr;
  ImagePtr dst(imageNew(320, 200));
  QuietStdout quiet;
  imageScale(src.get(), dst.get(), 0.8333333f);
  return dst;
}

template <bool REFERENCE>
void lineSearchAt16(benchmark::State& state) {
  ImagePtr im = scaledPhoto();
  if (!im) return state.SkipWithError("picture not found");
  Pixel pal[16];
  for (auto _ : state) {
    // Every 8th line, so that one iteration is a fair sample of the photo.
    for (uint32_t y = 0; y < 200; y += 8) {
      if (REFERENCE)
        referenceDitherPalette(pal, EDIFF, im.get(), y, 16, SEED);
      else
        GS320DitherPaletteSeeded(pal, EDIFF, im.get(), y, 16, SEED);
      benchmark::DoNotOptimize(pal);
    }
  }
  state.SetItemsProcessed(state.iterations() * 25);  // lines
}
void referenceLineSearch(benchmark::State& state) { lineSearchAt16<true>(state); }
void lineSearch(benchmark::State& state) { lineSearchAt16<false>(state); }
BENCHMARK(referenceLineSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(lineSearch)->Unit(benchmark::kMillisecond);

template <bool REFERENCE>
void wholeAt16(benchmark::State& state) {
  initGreyPals();
  ImagePtr im = scaledPhoto();
  if (!im) return state.SkipWithError("picture not found");
  ImagePtr work(imageNew(320, 200));
  FilePtr sink(std::fopen("/dev/null", "wb"));
  ShrEncodeSettings settings;
  settings.search = REFERENCE ? referenceDitherPalette : nullptr;
  settings.fixedSeed = true;
  settings.seed = SEED;
  QuietStdout quiet;
  for (auto _ : state) {
    std::memcpy(work->p, im->p, 320 * 200 * 3);
    benchmark::DoNotOptimize(GS320DitherWith(EDIFF, work.get(), 16, FTC00002, sink.get(), settings));
  }
}
void referenceGS320Dither(benchmark::State& state) { wholeAt16<true>(state); }
void fastGS320Dither(benchmark::State& state) { wholeAt16<false>(state); }
BENCHMARK(referenceGS320Dither)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fastGS320Dither)->Unit(benchmark::kMillisecond)->UseRealTime();

void shr16DitherAt16(benchmark::State& state) {
  ImagePtr im = scaledPhoto();
  if (!im) return state.SkipWithError("picture not found");
  ImagePtr work(imageNew(320, 200));
  std::vector<uint8_t> screen(SHR_SCREEN_BYTES + 512);
  ShrEncodeSettings settings;
  settings.fixedSeed = true;
  settings.seed = SEED;
  QuietStdout quiet;
  for (auto _ : state) {
    std::memcpy(work->p, im->p, 320 * 200 * 3);
    benchmark::DoNotOptimize(shr16Dither(EDIFF, work.get(), 16, 0, screen.data(), settings));
  }
}
BENCHMARK(shr16DitherAt16)->Name("shr16Dither")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
