// The look-ahead search on the bundled photo: -hgr and -dhgr at look-ahead
// 2, 4, 6, 8 and 12, on the colour display and with -ntsc, on one core. The
// goals: at most 0.5 s at look-ahead 8, and with -ntsc at most 0.25 s at its
// default look-ahead and 0.5 s at 12.
//   build/release/vorlix_bench --benchmark_filter=Lookahead
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "files/file_ptr.h"
#include "files/png_read.h"
#include "hires/lookahead.h"
#include "hires/screen.h"
#include "image/message_log.h"
#include "image/scale.h"

namespace {

constexpr float HIRES_ASPECT = 1.904762f;  // the driver's 140x192 raster; 560 points: / 4

// The bundled photo scaled for the display, as the driver scales it.
ImagePtr rocketFor(bool dhgr, DisplayKind kind) {
  FilePtr f(std::fopen(VORLIX_PICTURES "/rocket_640x427.png", "rb"));
  if (!f) return nullptr;
  ImagePtr picture(imageFromPNG(f.get(), nullptr));
  uint32_t w = lookaheadWidth(dhgr, kind);
  ImagePtr scaled(imageNew(w, 192));
  if (!picture || !scaled) return nullptr;
  MessageLog quiet;
  quiet.live = false;
  imageScale(picture.get(), scaled.get(), HIRES_ASPECT * 140 / float(w), &quiet);
  return scaled;
}

// Arguments: DHGR (0 or 1), composite (0 or 1), look-ahead.
void BM_Lookahead(benchmark::State& state) {
  initBaseAddrs();
  bool dhgr = state.range(0) != 0;
  LookaheadSettings ls;
  ls.display.kind = state.range(1) ? DISPLAY_COMPOSITE : DISPLAY_COLOUR;
  ls.depth = int(state.range(2));
  ImagePtr picture = rocketFor(dhgr, ls.display.kind);
  if (!picture) {
    state.SkipWithError("can't read the bundled photo");
    return;
  }
  std::vector<uint8_t> screen(16384);
  for (auto _ : state) {
    bool ok = dhgr ? dhgrLookahead(ls, picture.get(), screen.data())
                   : hgrLookahead(ls, picture.get(), screen.data());
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(screen.data());
  }
}

void lookaheadArgs(benchmark::internal::Benchmark* b) {
  for (int dhgr : {0, 1}) {
    for (int ntsc : {0, 1}) {
      for (int depth : {2, 4, 6, 8, 12}) b->Args({dhgr, ntsc, depth});
    }
  }
  b->ArgNames({"dhgr", "ntsc", "lookahead"});
  b->Unit(benchmark::kMillisecond);
  b->MeasureProcessCPUTime();
  b->UseRealTime();
}

BENCHMARK(BM_Lookahead)->Apply(lookaheadArgs);

}  // namespace
