#ifndef VORLIX_FILES_READ_LIMITS_H
#define VORLIX_FILES_READ_LIMITS_H
#include <cstddef>
#include <cstdint>

// Pictures larger than this many pixels are refused unless the user raises
// the limit (-maxpixels): 16384 x 16384 still converts.
constexpr uint64_t READ_DEFAULT_MAX_PIXELS = uint64_t(1) << 28;
// The highest limit that means anything: both sides at IMAGE_MAX_SIDE.
constexpr uint64_t READ_MAX_PIXELS_CAP = uint64_t(1) << 48;
// A whole-picture buffer may take this many bytes per pixel of the limit
// (256 MiB by default, so a run stays within 512 MB whatever a file claims);
// raising the limit raises both.
constexpr uint64_t READ_BUFFER_BYTES_PER_PIXEL = 1;

// What reading one picture may cost. The readers check a picture against it
// from its header, before any memory for its pixels exists.
struct ReadLimits {
  uint64_t maxPixels = READ_DEFAULT_MAX_PIXELS;
};

// Bytes a whole-picture buffer (an interlaced PNG's passes, a multi-scan
// JPEG's coefficients) may take under `lim`.
uint64_t readBufferBudget(const ReadLimits& lim);
// Whether a w x h picture is within the area limit.
bool readAreaOk(const ReadLimits& lim, uint64_t w, uint64_t h);
// The refusals, as one line of text without a line end, in `buf` (cut to
// `size` bytes): a picture over the area limit, a buffer over the budget.
void readAreaMessage(char* buf, size_t size, uint64_t w, uint64_t h, const ReadLimits& lim);
void readBufferMessage(char* buf, size_t size, uint64_t bytes, const ReadLimits& lim);

#endif  // VORLIX_FILES_READ_LIMITS_H
