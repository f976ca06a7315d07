#include "driver/jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk_image.h"
#include "driver/convert.h"
#include "driver/encode.h"
#include "image/message_log.h"
#include "shr/shr_encode.h"

namespace {

// Where a base name's files land, the same however the folder was spelt
// ("./p", "p", "sub/../p"), so that jobs writing the same files can be told.
std::string outputKey(const std::string& base) {
  size_t slash = base.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : base.substr(0, slash);
  std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return base;
  std::string key = std::string(real) + "/" + name;
  std::free(real);
  return key;
}

// Jobs that write the same names run in command-line order, so the files
// left are the ones a one-at-a-time run leaves.
void orderSameOutputs(std::vector<Job>& jobs) {
  std::map<std::string, long> last;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].stop) continue;
    auto [at, fresh] = last.emplace(outputKey(jobs[i].base), long(i));
    if (!fresh) {
      jobs[i].after = at->second;
      at->second = long(i);
    }
  }
}

// The name of a screen file another picture of the run could also write,
// or "": with -naps the $06 screens ("photo#062000" for HGR,
// "photo.dhgr#062000" for DHGR, "photo#060400" for lo-res, "photo.dgr#060400"
// for double lo-res), and the standard super hi-res screens, whose 640-mode
// form carries ".640" ("photo.640.C1.0000" is also the -shr screen of a
// picture called "photo.640").
std::string clashableName(const Job& job) {
  if (job.stop || !job.s.disk.empty()) return "";
  if (job.s.grt == SHR16 || job.s.grt == GS640) {
    std::string base = job.base + (job.s.grt == GS640 ? SHR640_NAME : "");
    if (job.s.naps) return base + (job.s.pack ? "#c00001" : "#c10000");
    return base + (job.s.pack ? ".C0.0001" : ".C1.0000");
  }
  if (!job.s.naps || job.s.pack) return "";
  if (job.s.grt == HGR) return job.base + "#062000";
  if (job.s.grt == DHGR && !job.s.bmp) return job.base + ".dhgr#062000";
  if (job.s.grt == GR) return job.base + "#060400";
  if (job.s.grt == DGR) return job.base + ".dgr#060400";
  return "";
}

// A -naps DHGR screen of "photo" and the HGR screen of a picture called
// "photo.dhgr" would both be photo.dhgr#062000 (and likewise double lo-res
// and lo-res, photo.dgr#060400, and the 640-mode and standard super hi-res
// screens, photo.640.C1.0000): the later picture is not converted, so that
// no file of the run silently replaces another. (Jobs of the same base name
// are ordered instead, as for every output.)
void refuseNameClashes(std::vector<Job>& jobs) {
  std::map<std::string, size_t> first;
  for (size_t i = 0; i < jobs.size(); ++i) {
    std::string name = clashableName(jobs[i]);
    if (name.empty()) continue;
    auto [at, fresh] = first.emplace(outputKey(name), i);
    const Job& earlier = jobs[at->second];
    if (fresh || outputKey(earlier.base) == outputKey(jobs[i].base)) continue;
    jobs[i].clash = name;
    jobs[i].clashWith = earlier.word;
  }
}

// A job's line on standard error, said when its turn in the output comes:
// after what the pictures before it printed, before its own lines.
void sayNote(const Job& job) {
  if (job.note.empty()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", job.note.c_str());
}

// One picture's place in a run on several threads.
struct JobSlot {
  MessageLog log;
  bool done = false;
  bool ok = false;
};

// Converts the jobs on `workers` threads. Each picture's messages come out
// as one block in command-line order: the first unfinished picture prints as
// it goes, the others hold theirs until every picture before them is done.
bool convertAll(const std::vector<Job>& jobs, int workers, int cores,
                std::vector<std::vector<DiskFile>>& disk) {
  size_t n = jobs.size();
  std::unique_ptr<JobSlot[]> slots(new JobSlot[n]);
  for (size_t i = 1; i < n; ++i) slots[i].log.live = false;
  for (size_t i = 0; i < n; ++i) slots[i].log.quiet = jobs[i].s.quiet;
  // Threads a super hi-res search may add: the cores its own worker and the
  // other workers leave free, and later those of workers out of pictures.
  ThreadBudget budget;
  budget.spare = (cores > workers ? cores : workers) - workers;
  std::atomic<size_t> next{0};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  auto work = [&]() {
    for (size_t i; (i = next++) < n;) {
      if (jobs[i].after >= 0) {
        // Taken before this one, so it is already being converted.
        std::unique_lock<std::mutex> hold(doneLock);
        doneSignal.wait(hold, [&] { return slots[jobs[i].after].done; });
      }
      bool ok = convertJob(jobs[i], &slots[i].log, &budget, &disk[i]);
      std::lock_guard<std::mutex> hold(doneLock);
      slots[i].ok = ok;
      slots[i].done = true;
      doneSignal.notify_all();
    }
    threadBudgetGive(&budget, 1);
  };
  if (n > 0) sayNote(jobs[0]);
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  if (threads.empty()) work();  // no thread could start: this one does it all
  bool ok = true;
  for (size_t i = 0; i < n; ++i) {
    {
      std::unique_lock<std::mutex> hold(doneLock);
      doneSignal.wait(hold, [&] { return slots[i].done; });
      ok = slots[i].ok && ok;
    }
    if (i + 1 == n) continue;
    sayNote(jobs[i + 1]);
    logGoLive(&slots[i + 1].log);
  }
  for (std::thread& t : threads) t.join();
  return ok;
}

// With -disk: each image named gets the Apple II files of its pictures, in
// command-line order, once every picture is converted; its size is the
// -disksize in force at its first picture. True when every image was written.
bool writeDiskImages(const std::vector<Job>& jobs, std::vector<std::vector<DiskFile>>& disk) {
  std::vector<std::string> keys;  // the images, in the order first named
  std::vector<size_t> firstJob;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].stop || jobs[i].s.disk.empty()) continue;
    std::string key = outputKey(jobs[i].s.disk);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    firstJob.push_back(i);
  }
  ProdosTime now = prodosNow();
  bool ok = true;
  for (size_t k = 0; k < keys.size(); ++k) {
    std::vector<DiskFile> files;
    for (size_t i = firstJob[k]; i < jobs.size(); ++i) {
      if (jobs[i].stop || jobs[i].s.disk.empty() || outputKey(jobs[i].s.disk) != keys[k]) continue;
      for (DiskFile& f : disk[i]) files.push_back(std::move(f));
    }
    const Settings& s = jobs[firstJob[k]].s;
    if (!files.empty() && !diskImageWrite(s.disk, s.diskBlocks, files, now)) ok = false;
  }
  return ok;
}

}  // namespace

void scheduleJobs(std::vector<Job>& jobs) {
  orderSameOutputs(jobs);
  refuseNameClashes(jobs);
}

bool runJobs(const std::vector<Job>& jobs, long workers) {
  int cores = int(std::thread::hardware_concurrency());
  if (cores < 1) cores = 1;
  if (workers <= 0) workers = cores;
  if (size_t(workers) > jobs.size()) workers = long(jobs.size());
  std::vector<std::vector<DiskFile>> disk(jobs.size());
  bool ok = convertAll(jobs, int(workers), cores, disk);
  return writeDiskImages(jobs, disk) && ok;
}
