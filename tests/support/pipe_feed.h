#ifndef VORLIX_TESTS_SUPPORT_PIPE_FEED_H
#define VORLIX_TESTS_SUPPORT_PIPE_FEED_H
#include <cstdio>
#include <thread>
#include <vector>

// A stream that cannot seek, fed `bytes` by another thread, as a pipe or a
// FIFO feeds a reader. The reader may stop early: the feeder then gives up
// quietly (no SIGPIPE).
struct PipeFeed {
  std::FILE* f = nullptr;  // the reading end; null if it could not be made
  explicit PipeFeed(std::vector<unsigned char> bytes, const char* mode = "rb");
  ~PipeFeed();
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;

 private:
  int writeFd = -1;
  std::thread feeder;
};

#endif  // VORLIX_TESTS_SUPPORT_PIPE_FEED_H
