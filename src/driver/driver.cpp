#include "driver/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/jobs.h"
#include "driver/options.h"
#include "hires/screen.h"
#include "shr/shr_encode.h"

// The run: the command line (driver/options), the pictures on their
// workers (driver/jobs), each one's conversion (driver/convert).
namespace {

int runCommandLine(int argc, char** argv) {
  initGreyPals();
  initBaseAddrs();
  CommandLine cl = walkCommandLine(argc, argv);
  if (cl.exitNow) return 0;
  int status = cl.status;
  if (!cl.jobs.empty() && !runJobs(cl.jobs, cl.workers)) status = 1;
  if (!cl.did && cl.jobs.empty() && status == 0) print_usage();
  return status;
}

// What was printed must have reached standard output: a full disk or a
// closed pipe there is a failed run, as for any file.
int finishStandardOutput(int status) {
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  if (!flushed && errno)
    std::fprintf(stderr, "vorlix: can't write standard output: %s\n", std::strerror(errno));
  else
    std::fprintf(stderr, "vorlix: can't write standard output\n");
  return 1;
}

}  // namespace

int vorlixMain(int argc, char** argv) { return finishStandardOutput(runCommandLine(argc, argv)); }
