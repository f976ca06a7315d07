// One timing per stage of a hi-res conversion, on the bundled pictures:
// reading, scaling, the HGR and DHGR encoders (raw and packed), PackBytes on
// a whole screen, the preview writers, and whole conversions without the
// process start. A whole conversion should cost little more than reading its
// picture plus writing its preview; tools/time_runs.sh times whole runs.
//   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVORLIX_BENCH=ON
//   cmake --build build/release --target vorlix_bench
//   build/release/vorlix_bench --benchmark_filter='read|scale|Rocket|pack|Preview|convert'
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "driver/driver.h"
#include "files/bmp_write.h"
#include "files/file_ptr.h"
#include "files/jpeg_read.h"
#include "files/png_read.h"
#include "files/png_write.h"
#include "files/xpm_read.h"
#include "files/xpm_write.h"
#include "hires/dhgr.h"
#include "hires/hgr.h"
#include "hires/packbytes.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/scale.h"

namespace {

constexpr float HIRES_ASPECT = 1.904762f;  // the driver's values
constexpr float SHR_ASPECT = 0.8333333f;
const char* const ROCKET = VORLIX_PICTURES "/rocket_640x427.png";

// Sends standard output to /dev/null while it lives: the scaler prints three
// lines per call.
struct QuietStdout {
  int saved;
  QuietStdout() {
    std::fflush(stdout);
    saved = dup(1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    close(devNull);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

// A fresh temporary folder for the files a benchmark writes; removed with
// them at the end.
struct BenchDir {
  std::string path;
  BenchDir() {
    char tmpl[] = "/tmp/vorlix_bench_XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~BenchDir() {
    if (path.empty()) return;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
          std::remove(file(e->d_name).c_str());
      }
      closedir(d);
    }
    rmdir(path.c_str());
  }
  std::string file(const char* name) const { return path + "/" + name; }
};

using Reader = ImageRef (*)(std::FILE*);
// The readers that can print, with their messages going to standard output.
ImageRef pngReader(std::FILE* f) { return imageFromPNG(f); }
ImageRef xpmReader(std::FILE* f) { return imageFromXPM(f); }
ImageRef jpegReader(std::FILE* f) { return imageFromJPG(f); }

ImageRef readFile(const char* path, Reader reader, const char* mode = "rb") {
  FilePtr f(std::fopen(path, mode));
  return f ? reader(f.get()) : nullptr;
}

// Copies the file at `from` to `to`; false on any failure.
bool copyFile(const char* from, const char* to) {
  FilePtr in(std::fopen(from, "rb"));
  FilePtr out(std::fopen(to, "wb"));
  if (!in || !out) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) {
    if (std::fwrite(buf, 1, n, out.get()) != n) return false;
  }
  return !std::ferror(in.get());
}

// The rocket scaled into a w by h working image, as the driver does it.
ImagePtr scaledRocket(uint32_t w, uint32_t h, float aspect) {
  ImagePtr src(readFile(ROCKET, pngReader));
  if (!src) return nullptr;
  ImagePtr dst(imageNew(w, h));
  QuietStdout quiet;
  imageScale(src.get(), dst.get(), aspect);
  return dst;
}

// The rocket scaled to 140x192 and dithered by `encode` (hgrDither or dhgrDither).
using Encoder = uint32_t (*)(const Dither&, ImageRef, uint8_t*, int, const HiresPalette&);
ImagePtr ditheredRocket(Encoder encode, uint8_t* screen) {
  initBaseAddrs();
  ImagePtr im = scaledRocket(140, 192, HIRES_ASPECT);
  if (im) encode(EDIFF, im.get(), screen, 0, VORLIX_PALETTE);
  return im;
}

void readPicture(benchmark::State& state, const char* name, Reader reader, const char* mode) {
  std::string path = std::string(VORLIX_PICTURES "/") + name;
  for (auto _ : state) {
    ImagePtr im(readFile(path.c_str(), reader, mode));
    if (!im) return state.SkipWithError("picture not readable");
  }
}
BENCHMARK_CAPTURE(readPicture, png, "rocket_640x427.png", pngReader, "rb")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readPicture, jpeg, "camera_512x512_grey.jpg", jpegReader, "rb")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readPicture, xpm, "logo_200x200_1cpp.xpm", xpmReader, "r")
    ->Unit(benchmark::kMillisecond);

void scale(benchmark::State& state, uint32_t w, uint32_t h, float aspect) {
  ImagePtr src(readFile(ROCKET, pngReader));
  ImagePtr dst(imageNew(w, h));
  if (!src || !dst) return state.SkipWithError("picture not readable");
  QuietStdout quiet;
  for (auto _ : state) imageScale(src.get(), dst.get(), aspect);
}
BENCHMARK_CAPTURE(scale, to140x192, 140u, 192u, HIRES_ASPECT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scale, to320x200, 320u, 200u, SHR_ASPECT)->Unit(benchmark::kMillisecond);

// Each iteration dithers a fresh copy of the scaled rocket; the 80 KB copy
// is part of the time.
void encodeRocket(benchmark::State& state, Encoder encode, int pack) {
  initBaseAddrs();
  ImagePtr scaled = scaledRocket(140, 192, HIRES_ASPECT);
  ImagePtr work(imageNew(140, 192));
  if (!scaled || !work) return state.SkipWithError("picture not readable");
  static uint8_t screen[65536];
  for (auto _ : state) {
    std::memcpy(work->p, scaled->p, 140 * 192 * 3);
    benchmark::DoNotOptimize(encode(EDIFF, work.get(), screen, pack, VORLIX_PALETTE));
  }
}
BENCHMARK_CAPTURE(encodeRocket, hgrDither_raw, hgrDither, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeRocket, hgrDither_packed, hgrDither, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeRocket, dhgrDither_raw, dhgrDither, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeRocket, dhgrDither_packed, dhgrDither, 1)->Unit(benchmark::kMillisecond);

void packScreen(benchmark::State& state) {
  static uint8_t screen[65536];
  if (!ditheredRocket(hgrDither, screen)) return state.SkipWithError("picture not readable");
  for (auto _ : state) {
    obuf o;
    if (!packBytes(screen, HGR_SCREEN_BYTES, &o)) return state.SkipWithError("out of memory");
    std::free(o.p);
  }
}
BENCHMARK(packScreen)->Unit(benchmark::kMicrosecond);

// The preview writers on the dithered rocket, as the driver calls them.
using Writer = bool (*)(const char*, ImageRef);
bool pngPreview(const char* name, ImageRef im) { return write_png(name, im, 4); }
bool xpmPreview(const char* name, ImageRef im) { return hgrToXPM(name, im, 4) == 0; }
bool bmpPicture(const char* name, ImageRef im) {
  return write_bmp16(name, im, VORLIX_PALETTE.dhgr);
}

void writePreview(benchmark::State& state, Encoder encode, Writer writer, const char* name) {
  static uint8_t screen[65536];
  ImagePtr im = ditheredRocket(encode, screen);
  BenchDir dir;
  if (!im || dir.path.empty()) return state.SkipWithError("set-up failed");
  std::string path = dir.file(name);
  for (auto _ : state) {
    if (!writer(path.c_str(), im.get())) return state.SkipWithError("write failed");
  }
}
BENCHMARK_CAPTURE(writePreview, write_png_hgr, hgrDither, pngPreview, "rocket_hgr.png")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writePreview, write_png_dhgr, dhgrDither, pngPreview, "rocket_dhgr.png")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writePreview, hgrToXPM, hgrDither, xpmPreview, "rocket_hgr.xpm")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writePreview, write_bmp16, dhgrDither, bmpPicture, "rocket_dhgr.bmp")
    ->Unit(benchmark::kMillisecond);

// A whole conversion of the rocket as `vorlix <mode> rocket.png` does it,
// without starting a process: read, scale, encode, preview, screen file.
void convert(benchmark::State& state, const char* mode) {
  BenchDir dir;
  std::string word = dir.file("rocket.png");
  if (dir.path.empty() || !copyFile(ROCKET, word.c_str()))
    return state.SkipWithError("set-up failed");
  char* argv[] = {const_cast<char*>("vorlix"), const_cast<char*>(mode), &word[0], nullptr};
  QuietStdout quiet;
  for (auto _ : state) {
    if (vorlixMain(3, argv) != 0) return state.SkipWithError("conversion failed");
  }
}
BENCHMARK_CAPTURE(convert, hgr, "-hgr")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, dhgr, "-dhgr")->Unit(benchmark::kMillisecond);

}  // namespace
