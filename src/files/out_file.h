#ifndef VORLIX_FILES_OUT_FILE_H
#define VORLIX_FILES_OUT_FILE_H
#include <cstddef>
#include <cstdio>
#include <string>

// An output file that is either complete or absent. It is written as an
// anonymous file in the destination folder (O_TMPFILE), which no interruption
// can leave behind, and linked under its name only when every write
// succeeded. Where the file system has no anonymous files, a named temporary
// beside it is renamed over the name instead; the signal cleanup below
// removes such temporaries when the run is interrupted.
struct OutCookie;
struct OutFile {
  std::FILE* f = nullptr;       // the stream while open
  int fd = -1;                  // its descriptor (closed with the stream)
  OutCookie* cookie = nullptr;  // the stream's writer, which notes the errno of a failed write
  std::string name;             // final name
  std::string tmp;              // named temporary; empty for an anonymous file
  int slot = -1;                // the named temporary's place in the signal cleanup
  int error = 0;                // errno of the first failure, 0 while none
};

// How the temporary file is made: anonymous where the file system allows it,
// else named; or always named (to exercise that path).
enum OutTemp { OUT_TEMP_ANY, OUT_TEMP_NAMED };

// Opens the output for writing (binary, or text when `text` is set). Files are
// created with mode 0666 less the umask, as fopen creates them. False when it
// cannot be created, with the reason in of.error. Prints nothing.
[[nodiscard]] bool outOpen(OutFile& of, const char* name, bool text = false,
                           OutTemp temp = OUT_TEMP_ANY);
// Flushes and publishes the file under its name, replacing any earlier file of
// that name in one step. When a write failed, the flush, close, link or rename
// fails, removes what it made, leaves any earlier file untouched and returns
// false with the reason in of.error. Prints nothing.
[[nodiscard]] bool outCommit(OutFile& of);
// Like outCommit, but publishes the file only when nothing holds its name
// yet (not even a symbolic link leading nowhere): otherwise removes it and
// returns false with EEXIST in of.error. Prints nothing.
[[nodiscard]] bool outCommitNew(OutFile& of);
// Closes the stream if open and removes the temporary file.
void outAbandon(OutFile& of);
// The system's text for an errno value such as OutFile::error ("No space left
// on device"); "unknown error" for 0.
std::string outReason(int error);

// Writes `len` bytes at `data` as the complete file `name`. False on failure,
// with the errno in *error when given (0 when the cause was not the system's).
[[nodiscard]] bool outWriteBytes(const char* name, const void* data, size_t len,
                                 int* error = nullptr);

// A stream into memory, for output that should reach a file only once it is
// complete. Owns the bytes.
struct MemOut {
  std::FILE* f = nullptr;
  char* bytes = nullptr;
  size_t len = 0;
  MemOut() = default;
  MemOut(const MemOut&) = delete;
  MemOut& operator=(const MemOut&) = delete;
  ~MemOut();
};
// Opens the memory stream; false when memory runs out.
[[nodiscard]] bool memOpen(MemOut& m);
// Closes the stream; afterwards bytes and len hold what was written. False
// when a write ran out of memory.
[[nodiscard]] bool memClose(MemOut& m);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the run opens takes one of them and receives what is printed to
// standard output or error. Call first, before anything is opened.
void outGuardStandardDescriptors();

// Installs handlers for SIGINT, SIGTERM and SIGHUP that let the file steps
// under way (creating, linking, renaming) end, start no new one, remove every
// named temporary still open and end the process with status 128 + the
// signal (130, 143, 129). SIGXFSZ is ignored, so a file-size limit fails the write
// (reported like a full disk) instead of killing the run. Call once, early.
void outInstallSignalCleanup();
// Removes every named temporary still open. Async-signal-safe.
void outRemoveTemporaries();

#endif  // VORLIX_FILES_OUT_FILE_H
