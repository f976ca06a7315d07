#include "shr/shr_encode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "shr/palette_search.h"

const uint8_t lumiVals[15][16] = {
    {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255},
    {34, 34, 34, 34, 102, 102, 102, 102, 170, 170, 170, 170, 238, 238, 238, 238},
    {0, 0, 0, 34, 34, 34, 68, 102, 153, 187, 221, 221, 221, 255, 255, 255},
    {0, 0, 17, 17, 34, 34, 51, 51, 68, 68, 85, 85, 102, 102, 119, 119},
    {17, 17, 34, 34, 51, 51, 68, 68, 85, 85, 102, 102, 119, 119, 136, 136},
    {34, 34, 51, 51, 68, 68, 85, 85, 102, 102, 119, 119, 136, 136, 153, 153},
    {51, 51, 68, 68, 85, 85, 102, 102, 119, 119, 136, 136, 153, 153, 170, 170},
    {68, 68, 85, 85, 102, 102, 119, 119, 136, 136, 153, 153, 170, 170, 187, 187},
    {85, 85, 102, 102, 119, 119, 136, 136, 153, 153, 170, 170, 187, 187, 204, 204},
    {102, 102, 119, 119, 136, 136, 153, 153, 170, 170, 187, 187, 204, 204, 221, 221},
    {119, 119, 136, 136, 153, 153, 170, 170, 187, 187, 204, 204, 221, 221, 238, 238},
    {136, 136, 153, 153, 170, 170, 187, 187, 204, 204, 221, 221, 238, 238, 255, 255},
    {0, 34, 68, 102, 136, 170, 187, 187, 204, 204, 221, 221, 238, 238, 255, 255},
    {0, 0, 17, 17, 34, 34, 51, 51, 68, 68, 102, 119, 153, 187, 221, 255},
    {0, 34, 68, 85, 102, 102, 119, 119, 136, 136, 153, 153, 170, 187, 221, 255},
};

Pixel greyPals[15][16];

namespace {

constexpr uint32_t SHR_W = 320;
constexpr uint32_t SHR_H = 200;
constexpr uint32_t LINE_BYTES = 160;

// Index of the grey palette whose values, in order, come closest to the
// luminances of `pal`; the lowest index wins ties.
uint8_t nearestGreyPalette(const Pixel* pal) {
  int32_t best = 0x0FFFFFFF;
  uint8_t num = 0;
  for (int i = 0; i < 15; ++i) {
    int32_t d = paletteLumiDistance(pal, greyPals[i]);
    if (d < best) {
      best = d;
      num = uint8_t(i);
    }
  }
  return num;
}

void releaseLines(obuf* packline, uint32_t count) {
  for (uint32_t y = 0; y < count; ++y) std::free(packline[y].p);
}

}  // namespace

// Hands out the lines in order. Each line's progress line is printed and its
// seed taken when it is handed out, so both happen in line order and before
// that line's search starts, whichever thread runs it. While the picture is
// still being read, a line is handed out only once its row is final, and the
// progress lines wait until the reader's own messages are out: standard
// output is what reading first and searching afterwards prints.
struct ShrRowGate {
  std::mutex lock;
  std::condition_variable rowsCame;
  uint32_t next = 0;
  uint32_t rowsFinal = SHR_H;  // rows a search may read
  bool reading = false;        // the picture is being read
  bool readFailed = false;
  uint32_t unprinted = 0;  // lines handed out during the reading
  int quality;
  Pixel (*bpal)[16];
  const ShrEncodeSettings* settings;
  ShrRowGate(int q, Pixel (*pals)[16], const ShrEncodeSettings* s)
      : quality(q), bpal(pals), settings(s) {}
};

void shrRowsFinal(ShrRowGate* gate, uint32_t rows) {
  std::lock_guard<std::mutex> hold(gate->lock);
  if (rows > gate->rowsFinal) {
    gate->rowsFinal = rows;
    gate->rowsCame.notify_all();
  }
}

namespace {

using LineQueue = ShrRowGate;

void printProgress(const LineQueue* q, uint32_t y) {
  logProgress(q->settings->log, "\rquantizing with quality %d: line %3d", q->quality, int(y + 1));
  if (q->settings->progress) q->settings->progress(q->settings->progressCtx, int(y + 1), SHR_H);
}

bool takeLine(void* ctx, LineJob* job) {
  LineQueue* q = static_cast<LineQueue*>(ctx);
  std::unique_lock<std::mutex> hold(q->lock);
  // Another thread may take the awaited line meanwhile: the next line is
  // looked at again after each wait.
  q->rowsCame.wait(hold,
                   [&] { return q->next == SHR_H || q->rowsFinal > q->next || q->readFailed; });
  if (q->next == SHR_H || q->readFailed) return false;
  uint32_t y = q->next++;
  if (q->reading) {
    ++q->unprinted;
  } else {
    printProgress(q, y);
    logFlush(q->settings->log);
  }
  uint32_t seed = q->settings->fixedSeed ? q->settings->seed : shrClockSeed();
  *job = LineJob{q->bpal[y], y, seed};
  return true;
}

// Reads the picture through the settings' source, if any; the searches
// running meanwhile wait for rows. False when it could not be read.
bool readSource(LineQueue* queue) {
  const ShrPictureSource* source = queue->settings->source;
  if (!source) return true;
  bool ok = source->read(source->ctx, queue);
  std::lock_guard<std::mutex> hold(queue->lock);
  queue->reading = false;
  if (ok) {
    queue->rowsFinal = SHR_H;
    for (uint32_t y = 0; y < queue->unprinted; ++y) printProgress(queue, y);
    if (queue->unprinted) logFlush(queue->settings->log);
  } else {
    queue->readFailed = true;
  }
  queue->rowsCame.notify_all();
  return ok;
}

// Lines only read the scaled picture, so their searches run on every core,
// and begin while the picture is still being read. False when it could not
// be read.
bool searchAllLines(DitherType alg, ImageRef im, int quality, LineQueue* queue) {
  const ShrEncodeSettings& s = *queue->settings;
  int threads = s.threads;
  if (threads <= 0) threads = int(std::thread::hardware_concurrency());
  int extra = threads > 1 ? threads - 1 : 0;
  if (s.budget) extra = threadBudgetTake(s.budget, extra);
  std::vector<std::thread> helpers;
  for (int t = 0; t < extra; ++t) {
    try {
      helpers.emplace_back(GS320DitherPaletteLines, takeLine, queue, alg, im, quality);
    } catch (...) {
      break;  // fewer threads only make it slower; this one searches in any case
    }
  }
  bool ok = readSource(queue);
  if (ok) GS320DitherPaletteLines(takeLine, queue, alg, im, quality);
  for (std::thread& h : helpers) h.join();
  if (s.budget) threadBudgetGive(s.budget, extra);
  return ok;
}

// GS320FindPalettes, reading the picture first when the settings give a
// source. False when it could not be read.
bool findPalettes(DitherType alg, ImageRef im, int quality, Pixel bpal[200][16],
                  const ShrEncodeSettings& settings) {
  LineQueue queue(quality, bpal, &settings);
  if (settings.source) {
    queue.rowsFinal = 0;
    queue.reading = true;
  }
  if (settings.search) {
    if (!readSource(&queue)) return false;
    for (LineJob job; takeLine(&queue, &job);)
      settings.search(job.bpal, alg, im, job.y, quality, job.seed);
  } else if (!searchAllLines(alg, im, quality, &queue)) {
    return false;
  }
  logProgress(settings.log, "\n");  // ends the progress line
  for (uint32_t y = 0; y < SHR_H; ++y) sortPixelsOnLumi(bpal[y], 16);
  return true;
}

}  // namespace

void initGreyPals() {
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 16; ++j) {
      uint8_t v = lumiVals[i][j];
      greyPals[i][j] = Pixel{v, v, v};
    }
}

int32_t pixelLumi(Pixel p) { return 77 * p.r + 151 * p.g + 28 * p.b; }

int comparePixelLumi(const void* a, const void* b) {
  return pixelLumi(*static_cast<const Pixel*>(a)) - pixelLumi(*static_cast<const Pixel*>(b));
}

void sortPixelsOnLumi(Pixel* pal, int n) {
  // Insertion, with a strict comparison so that ties keep their order.
  for (int i = 1; i < n; ++i) {
    Pixel p = pal[i];
    int32_t lumi = pixelLumi(p);
    int j = i;
    for (; j > 0 && pixelLumi(pal[j - 1]) > lumi; --j) pal[j] = pal[j - 1];
    pal[j] = p;
  }
}

int32_t paletteLumiDistance(const Pixel* p1, const Pixel* p2) {
  int32_t d = 0;
  for (int j = 0; j < 16; ++j) d += std::abs(pixelLumi(p1[j]) - pixelLumi(p2[j]));
  return d;
}

int threadBudgetTake(ThreadBudget* budget, int want) {
  std::lock_guard<std::mutex> hold(budget->lock);
  int granted = want < budget->spare ? want : budget->spare;
  if (granted < 0) granted = 0;
  budget->spare -= granted;
  return granted;
}

void threadBudgetGive(ThreadBudget* budget, int n) {
  std::lock_guard<std::mutex> hold(budget->lock);
  budget->spare += n;
}

void GS320DitherLine(const Dither& alg, ImageRef im, uint32_t y, const Pixel* pal, uint8_t* line) {
  uint8_t codes[SHR_W];
  ditherRow(alg, im, y, pal, 16, codes);
  for (uint32_t k = 0; k < LINE_BYTES; ++k) line[k] = uint8_t(codes[2 * k] << 4 | codes[2 * k + 1]);
}

void GS320FindPalettes(DitherType alg, ImageRef im, int quality, Pixel bpal[200][16],
                       const ShrEncodeSettings& settings) {
  ShrEncodeSettings noSource = settings;
  noSource.source = nullptr;
  (void)findPalettes(alg, im, quality, bpal, noSource);
}

bool GS320Dither(const Dither& alg, ImageRef im, int quality, fileType ft, std::FILE* f) {
  return GS320DitherWith(alg, im, quality, ft, f, ShrEncodeSettings{});
}

bool GS320DitherWith(const Dither& alg, ImageRef im, int quality, fileType ft, std::FILE* f,
                     const ShrEncodeSettings& settings) {
  Pixel bpal[SHR_H][16];
  obuf packline[SHR_H];
  uint8_t palnum[SHR_H];
  uint8_t line[LINE_BYTES];

  // Every palette is found on the scaled picture before any pixel changes.
  if (!findPalettes(ditherSearchForm(alg), im, quality, bpal, settings)) return false;

  const ShrRowWatcher* watcher = settings.watcher;
  if (watcher) watcher->begin(watcher->ctx);
  for (uint32_t y = 0; y < SHR_H; ++y) {
    GS320DitherLine(alg, im, y, bpal[y], line);
    if (watcher) watcher->row(watcher->ctx, y);
    if (ft == FTC00002) {
      if (!settings.pack(line, LINE_BYTES, &packline[y])) {
        std::fprintf(stderr, "Out of memory in GS320Dither.\n");
        releaseLines(packline, y);
        return false;
      }
    } else if (ft == FTC10002) {
      std::fwrite(line, 1, LINE_BYTES, f);
    }
  }

  for (uint32_t y = 0; y < SHR_H; ++y) palnum[y] = nearestGreyPalette(bpal[y]);

  if (ft == FTC00002) {
    write_apf(f, greyPals, bpal, palnum, packline);
    releaseLines(packline, SHR_H);
  } else if (ft == FTC10002) {
    uint8_t table[32];
    for (uint32_t y = 0; y < SHR_H; ++y) {
      for (int k = 0; k < 16; ++k) colorWord(bpal[y][15 - k], table + 2 * k);
      std::fwrite(table, 1, sizeof table, f);
    }
  }
  return true;
}
