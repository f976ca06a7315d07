// The thread loop the 16-palette and 640-mode searches share. Not part of
// the module's public surface: only src/shr's encoders include it.
#ifndef VORLIX_SHR_PARALLEL_FOR_H
#define VORLIX_SHR_PARALLEL_FOR_H

#include <atomic>
#include <thread>
#include <vector>

#include "shr/shr_encode.h"

// Runs fn(0) .. fn(n - 1) on as many threads as `s` allows (its count, or
// one per core, less what its budget cannot spare). Each call must write
// only its own results, so that the outcome does not depend on who ran what.
template <typename Fn>
void shrParallelFor(int n, const ShrEncodeSettings& s, const Fn& fn) {
  int threads = s.threads > 0 ? s.threads : int(std::thread::hardware_concurrency());
  int extra = threads > n ? n - 1 : threads - 1;
  if (extra < 0) extra = 0;
  if (s.budget) extra = threadBudgetTake(s.budget, extra);
  std::atomic<int> next{0};
  auto run = [&] {
    for (int i; (i = next.fetch_add(1)) < n;) fn(i);
  };
  std::vector<std::thread> helpers;
  for (int t = 0; t < extra; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (...) {
      break;  // fewer threads only make it slower; this one works in any case
    }
  }
  run();
  for (std::thread& h : helpers) h.join();
  if (s.budget) threadBudgetGive(s.budget, extra);
}

#endif  // VORLIX_SHR_PARALLEL_FOR_H
