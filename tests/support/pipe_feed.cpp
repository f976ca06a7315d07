#include "support/pipe_feed.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

PipeFeed::PipeFeed(std::vector<unsigned char> bytes, const char* mode) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  f = fdopen(fds[0], mode);
  if (!f) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  writeFd = fds[1];
  feeder = std::thread([this, data = std::move(bytes)] {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = send(writeFd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the reader has gone
      done += size_t(n);
    }
    shutdown(writeFd, SHUT_WR);  // the end of the stream
  });
}

PipeFeed::~PipeFeed() {
  if (f) std::fclose(f);  // unblocks a feeder whose reader stopped early
  if (feeder.joinable()) feeder.join();
  if (writeFd >= 0) close(writeFd);
}
