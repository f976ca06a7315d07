#include "image/message_log.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace {

// Marked as taking its callers' format, so that clang checks those instead.
__attribute__((format(printf, 2, 0))) void logVPrintf(MessageLog* log, const char* fmt,
                                                      va_list ap) {
  if (!log) {
    std::vprintf(fmt, ap);
    return;
  }
  std::lock_guard<std::mutex> hold(log->lock);
  if (log->live) {
    std::vprintf(fmt, ap);
    return;
  }
  char small[256];
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n >= 0 && size_t(n) < sizeof small) {
    log->held.append(small, size_t(n));
  } else if (n > 0) {
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), fmt, again);
    log->held.append(big.data(), size_t(n));
  }
  va_end(again);
}

}  // namespace

void logPrintf(MessageLog* log, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  logVPrintf(log, fmt, ap);
  va_end(ap);
}

void logProgress(MessageLog* log, const char* fmt, ...) {
  if (log && log->quiet) return;
  va_list ap;
  va_start(ap, fmt);
  logVPrintf(log, fmt, ap);
  va_end(ap);
}

void logFlush(MessageLog* log) {
  if (!log) {
    std::fflush(stdout);
    return;
  }
  std::lock_guard<std::mutex> hold(log->lock);
  if (log->live) std::fflush(stdout);
}

void logGoLive(MessageLog* log) {
  std::lock_guard<std::mutex> hold(log->lock);
  if (!log->held.empty()) std::fwrite(log->held.data(), 1, log->held.size(), stdout);
  log->held.clear();
  log->held.shrink_to_fit();
  log->live = true;
  std::fflush(stdout);
}

bool readOutOfMemory(uint64_t bytes) {
  std::fprintf(stderr, "vorlix: out of memory reading the picture (a block of %" PRIu64 " bytes)\n",
               bytes);
  return false;
}
