#ifndef VORLIX_IMAGE_MESSAGE_LOG_H
#define VORLIX_IMAGE_MESSAGE_LOG_H
#include <cstdint>
#include <mutex>
#include <string>

// Where one conversion's messages for standard output go. Pictures converted
// side by side must not mix their lines, so a conversion that is not first in
// line holds its text until the driver lets it speak; the first one prints as
// it goes. Functions that print take a MessageLog*; null means standard output.
struct MessageLog {
  std::mutex lock;
  std::string held;   // text waiting to be printed
  bool live = true;   // print at once instead of holding
  bool quiet = false;  // -quiet: progress (logProgress) is dropped, other messages stay
};

// Formats like printf into `log`: printed at once on standard output when
// `log` is null or live, otherwise appended to its held text.
void logPrintf(MessageLog* log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// As logPrintf, for progress only (the scaler's lines, the super hi-res
// search's line count): dropped when `log` is quiet.
void logProgress(MessageLog* log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Flushes standard output when `log` is null or live (a progress line that
// must show now); held text waits.
void logFlush(MessageLog* log);
// Prints what `log` held and makes it live from now on.
void logGoLive(MessageLog* log);

// Says on standard error, at once, that a block of `bytes` for reading a
// picture could not be had ("vorlix: out of memory reading the picture (a
// block of 1048576 bytes)"), as under a tight ulimit -v. Returns false.
bool readOutOfMemory(uint64_t bytes);

#endif  // VORLIX_IMAGE_MESSAGE_LOG_H
