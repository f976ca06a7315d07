#include "files/out_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// The stream's writer: writes to the descriptor and keeps the errno of the
// first failed write, which a stdio stream would lose.
struct OutCookie {
  int fd;
  int error;
};

namespace {

// ---- Signal cleanup ---------------------------------------------------------
//
// The names of the named temporaries open now, for a signal handler to
// remove. This registry is the one piece of mutable state at namespace scope
// in the converter: a handler can reach nothing else. It is lock-free, and the
// handler only reads it, so it is async-signal-safe: a slot is claimed by
// compare-and-swap, filled, then published; the handler takes a published slot
// by compare-and-swap before it reads the name, so no one rewrites a name
// being removed.
constexpr int TEMP_SLOTS = 64;
constexpr size_t TEMP_NAME_BYTES = PATH_MAX;
enum SlotState { SLOT_FREE, SLOT_FILLING, SLOT_READY, SLOT_REMOVING };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

struct TempSlot {
  std::atomic<int> state{SLOT_FREE};
  char name[TEMP_NAME_BYTES];
};
TempSlot tempSlots[TEMP_SLOTS];

// The slot now holding `name`, or -1 when the registry is full or the name too
// long (the file is then not removed on a signal; the write goes on).
int registerTemp(const std::string& name) {
  if (name.size() >= TEMP_NAME_BYTES) return -1;
  for (int i = 0; i < TEMP_SLOTS; ++i) {
    int expected = SLOT_FREE;
    if (!tempSlots[i].state.compare_exchange_strong(expected, SLOT_FILLING)) continue;
    std::memcpy(tempSlots[i].name, name.c_str(), name.size() + 1);
    tempSlots[i].state.store(SLOT_READY, std::memory_order_release);
    return i;
  }
  return -1;
}

// Frees the slot once its file is renamed or removed. A slot the handler has
// taken stays taken: the process is ending.
void unregisterTemp(int& slot) {
  if (slot < 0) return;
  int expected = SLOT_READY;
  tempSlots[slot].state.compare_exchange_strong(expected, SLOT_FREE);
  slot = -1;
}

// Steps that create, link or rename a file (a named temporary made and
// registered, a temporary renamed over its name) run whole or not at all
// once a signal's cleanup has begun: the handler waits for the steps under
// way, then removes what is registered, and no step starts after it began.
// Otherwise a worker could create a temporary just after the handler swept
// the registry, or find its temporary gone in the middle of a rename. A step
// is a few system calls and never allocates or frees, so it cannot wait for
// a lock held by the thread the handler interrupted.
std::atomic<bool> cleanupBegun{false};
std::atomic<int> fileSteps{0};  // steps under way, in all threads
// Steps under way in this thread, so that a handler run by a thread that it
// interrupted in a step does not wait for that step. Initial-exec: a plain
// thread-pointer access, safe in a handler.
__attribute__((tls_model("initial-exec"))) thread_local int fileStepsHere = 0;

struct FileStep {
  FileStep() {
    ++fileStepsHere;  // before the shared count: a handler never waits for itself
    fileSteps.fetch_add(1);
    if (!cleanupBegun.load()) return;
    fileSteps.fetch_sub(1);
    --fileStepsHere;
    for (;;) pause();  // the process is ending
  }
  ~FileStep() {
    fileSteps.fetch_sub(1);
    --fileStepsHere;
  }
  FileStep(const FileStep&) = delete;
  FileStep& operator=(const FileStep&) = delete;
};

// Waits, within 10 s, for the steps of other threads to end.
void waitForFileSteps() {
  timespec pauseTime{0, 1000000};  // 1 ms
  for (int i = 0; i < 10000 && fileSteps.load() > fileStepsHere; ++i)
    nanosleep(&pauseTime, nullptr);
}

void cleanupHandler(int sig) {
  cleanupBegun.store(true);
  waitForFileSteps();
  outRemoveTemporaries();
  _exit(128 + sig);
}

// ---- Names --------------------------------------------------------------------

// The folder part of `name` with its final '/', or "" for a name in the
// current folder.
std::string folderPrefix(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string folderOf(const std::string& name) {
  std::string p = folderPrefix(name);
  return p.empty() ? std::string(".") : p;
}

// `n` characters for a temporary name, from the system's random source (or,
// failing that, the clock), so that names seldom collide.
std::string randomSuffix(size_t n) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[16] = {};
  if (getrandom(bytes, n, GRND_NONBLOCK) != ssize_t(n)) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    unsigned long long v =
        (unsigned long long)t.tv_nsec * 2654435761u ^ (unsigned long long)getpid();
    for (size_t i = 0; i < n; ++i, v = v * 6364136223846793005ull + 1442695040888963407ull)
      bytes[i] = (unsigned char)(v >> 56);
  }
  std::string s;
  for (size_t i = 0; i < n; ++i) s += kChars[bytes[i] % (sizeof kChars - 1)];
  return s;
}

constexpr size_t SUFFIX_CHARS = 6;
constexpr int NAME_TRIES = 100;

// A named temporary beside `name`: its name with "." and six random
// characters, the name's last component cut so that the temporary's stays
// within NAME_MAX.
std::string namedTempFor(const std::string& name) {
  std::string prefix = folderPrefix(name);
  std::string base = name.substr(prefix.size());
  size_t keep = NAME_MAX - 1 - SUFFIX_CHARS;
  if (base.size() > keep) base.resize(keep);
  return prefix + base + "." + randomSuffix(SUFFIX_CHARS);
}

// ---- The stream ----------------------------------------------------------------

ssize_t cookieWrite(void* c, const char* buf, size_t size) {
  OutCookie* k = static_cast<OutCookie*>(c);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(k->fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!k->error) k->error = n < 0 ? errno : EIO;
      return ssize_t(done);  // 0 tells the stream that nothing more went out
    }
    done += size_t(n);
  }
  return ssize_t(size);
}

int cookieClose(void* c) {
  OutCookie* k = static_cast<OutCookie*>(c);
  int rc = close(k->fd);
  delete k;
  return rc;
}

void noteError(OutFile& of, int error) {
  if (!of.error) of.error = error ? error : EIO;
}

// Wraps the new file's descriptor in a stream; on failure closes it.
bool attachStream(OutFile& of, int fd, bool text) {
  OutCookie* k = new (std::nothrow) OutCookie{fd, 0};
  cookie_io_functions_t io{nullptr, cookieWrite, nullptr, cookieClose};
  std::FILE* f = k ? fopencookie(k, text ? "w" : "wb", io) : nullptr;
  if (!f) {
    noteError(of, ENOMEM);
    delete k;
    close(fd);
    return false;
  }
  of.f = f;
  of.fd = fd;
  of.cookie = k;
  return true;
}

// Creates a fresh named temporary of our own (O_EXCL never follows a planted
// link) with mode 0666, which the umask narrows as it does for fopen. The
// name is registered before the file exists, so a signal never misses it.
bool openNamed(OutFile& of, bool text) {
  for (int i = 0; i < NAME_TRIES; ++i) {
    std::string tmp = namedTempFor(of.name);
    int slot, fd;
    {
      FileStep step;
      slot = registerTemp(tmp);
      fd = open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    }
    if (fd >= 0) {
      of.tmp = tmp;
      of.slot = slot;
      if (attachStream(of, fd, text)) return true;
      unlink(tmp.c_str());
      of.tmp.clear();
      unregisterTemp(of.slot);
      return false;
    }
    int err = errno;
    unregisterTemp(slot);
    if (err != EEXIST) {
      noteError(of, err);
      return false;
    }
  }
  noteError(of, EEXIST);
  return false;
}

// Closes the stream, keeping the first error.
bool closeStream(OutFile& of) {
  if (!of.f) return true;
  if (of.cookie && of.cookie->error) noteError(of, of.cookie->error);
  bool ok = std::fclose(of.f) == 0;
  if (!ok) noteError(of, errno);
  of.f = nullptr;
  of.fd = -1;
  of.cookie = nullptr;
  return ok;
}

// Gives the anonymous file the name `to`; false with errno set.
bool linkAnonymous(int fd, const std::string& to) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  int err = errno;
  if (err == ENOENT && linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return true;
  errno = err;
  return false;
}

// An earlier file holds the name: links the anonymous file to a short
// temporary name beside it, then renames that over the name, which replaces
// the earlier file in one step.
bool replaceWithAnonymous(OutFile& of) {
  std::string prefix = folderPrefix(of.name);
  for (int i = 0; i < NAME_TRIES; ++i) {
    std::string tmp = prefix + ".vorlix-" + randomSuffix(SUFFIX_CHARS);
    int slot, err = 0;
    {
      FileStep step;
      slot = registerTemp(tmp);
      if (!linkAnonymous(of.fd, tmp)) err = errno;
    }
    if (err) {
      unregisterTemp(slot);
      if (err == EEXIST) continue;
      noteError(of, err);
      closeStream(of);
      return false;
    }
    bool ok = closeStream(of);
    FileStep step;
    if (ok && std::rename(tmp.c_str(), of.name.c_str()) != 0) {
      noteError(of, errno);
      ok = false;
    }
    if (!ok) unlink(tmp.c_str());
    unregisterTemp(slot);
    return ok;
  }
  noteError(of, EEXIST);
  closeStream(of);
  return false;
}

bool publishAnonymous(OutFile& of) {
  int err = 0;
  {
    FileStep step;
    if (!linkAnonymous(of.fd, of.name)) err = errno;
  }
  if (!err) {
    if (closeStream(of)) return true;
    unlink(of.name.c_str());  // ours: no earlier file had the name
    return false;
  }
  if (err == EEXIST) return replaceWithAnonymous(of);
  noteError(of, err);
  closeStream(of);
  return false;
}

bool publishNamed(OutFile& of) {
  bool ok = closeStream(of);
  {
    FileStep step;
    if (ok && std::rename(of.tmp.c_str(), of.name.c_str()) != 0) {
      noteError(of, errno);
      ok = false;
    }
    if (!ok) unlink(of.tmp.c_str());
    unregisterTemp(of.slot);
  }
  of.tmp.clear();
  return ok;
}

// Gives the file its name only when nothing holds that name yet.
bool publishNew(OutFile& of) {
  int err = 0;
  {
    FileStep step;
    if (of.tmp.empty() ? !linkAnonymous(of.fd, of.name) : link(of.tmp.c_str(), of.name.c_str()))
      err = errno;
  }
  if (err) noteError(of, err);
  bool ok = closeStream(of) && !err;
  {
    FileStep step;
    if (!ok && !err) unlink(of.name.c_str());  // ours: it was linked just now
    if (!of.tmp.empty()) unlink(of.tmp.c_str());
    unregisterTemp(of.slot);
  }
  of.tmp.clear();
  return ok;
}

// Flushes the stream; on failure notes why and abandons the file.
bool flushForCommit(OutFile& of) {
  if (!of.f) return false;
  if (std::fflush(of.f) == 0 && !std::ferror(of.f)) return true;
  noteError(of, of.cookie && of.cookie->error ? of.cookie->error : errno);
  outAbandon(of);
  return false;
}

}  // namespace

bool outOpen(OutFile& of, const char* name, bool text, OutTemp temp) {
  of.name = name;
  of.tmp.clear();
  of.error = 0;
  if (temp == OUT_TEMP_ANY) {
    int fd = open(folderOf(of.name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return attachStream(of, fd, text);
    // No anonymous files here, or no folder: a named temporary says which.
  }
  return openNamed(of, text);
}

bool outCommit(OutFile& of) {
  if (!flushForCommit(of)) return false;
  return of.tmp.empty() ? publishAnonymous(of) : publishNamed(of);
}

bool outCommitNew(OutFile& of) { return flushForCommit(of) && publishNew(of); }

void outAbandon(OutFile& of) {
  closeStream(of);
  if (!of.tmp.empty()) unlink(of.tmp.c_str());
  of.tmp.clear();
  unregisterTemp(of.slot);
}

namespace {

// strerror_r's two forms: the GNU one returns the text, the POSIX one (the
// browser build's C library) fills the buffer and returns 0.
[[maybe_unused]] std::string errorText(const char* text, const char*) { return text; }
[[maybe_unused]] std::string errorText(int status, const char* buf) {
  return status == 0 ? buf : "unknown error";
}

}  // namespace

std::string outReason(int error) {
  if (error == 0) return "unknown error";
  char buf[256];
  return errorText(strerror_r(error, buf, sizeof buf), buf);
}

bool outWriteBytes(const char* name, const void* data, size_t len, int* error) {
  OutFile of;
  bool ok = outOpen(of, name);
  if (ok && len > 0 && std::fwrite(data, 1, len, of.f) != len) {
    noteError(of, of.cookie && of.cookie->error ? of.cookie->error : errno);
    outAbandon(of);
    ok = false;
  }
  if (ok) ok = outCommit(of);
  if (error) *error = ok ? 0 : of.error;
  return ok;
}

MemOut::~MemOut() {
  if (f) std::fclose(f);
  std::free(bytes);
}

bool memOpen(MemOut& m) {
  m.f = open_memstream(&m.bytes, &m.len);
  return m.f != nullptr;
}

bool memClose(MemOut& m) {
  if (!m.f) return false;
  bool ok = std::fflush(m.f) == 0 && !std::ferror(m.f);
  ok = std::fclose(m.f) == 0 && ok;
  m.f = nullptr;
  return ok;
}

void outRemoveTemporaries() {
  for (TempSlot& slot : tempSlots) {
    int expected = SLOT_READY;
    if (slot.state.compare_exchange_strong(expected, SLOT_REMOVING)) unlink(slot.name);
  }
}

void outGuardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the ones below are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void outInstallSignalCleanup() {
  struct sigaction sa {};
  sa.sa_handler = cleanupHandler;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);  // one handler at a time
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}
