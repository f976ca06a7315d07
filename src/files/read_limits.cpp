#include "files/read_limits.h"

#include <cinttypes>
#include <cstdio>

namespace {
uint64_t cappedLimit(const ReadLimits& lim) {
  return lim.maxPixels < READ_MAX_PIXELS_CAP ? lim.maxPixels : READ_MAX_PIXELS_CAP;
}

uint64_t mebibytesUp(uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }
}  // namespace

uint64_t readBufferBudget(const ReadLimits& lim) {
  return cappedLimit(lim) * READ_BUFFER_BYTES_PER_PIXEL;
}

bool readAreaOk(const ReadLimits& lim, uint64_t w, uint64_t h) {
  // Sides come from 32-bit fields, so the product cannot wrap.
  return w * h <= cappedLimit(lim);
}

// Short enough for libjpeg's 80-byte message parameter.
void readAreaMessage(char* buf, size_t size, uint64_t w, uint64_t h, const ReadLimits& lim) {
  std::snprintf(buf, size,
                "Image of %" PRIu64 "x%" PRIu64 " pixels is over the -maxpixels limit of %" PRIu64,
                w, h, cappedLimit(lim));
}

void readBufferMessage(char* buf, size_t size, uint64_t bytes, const ReadLimits& lim) {
  std::snprintf(buf, size,
                "Image needs a %" PRIu64 " MiB buffer, over the -maxpixels budget of %" PRIu64
                " MiB",
                mebibytesUp(bytes), readBufferBudget(lim) >> 20);
}
