#ifndef VORLIX_TESTS_SUPPORT_RUN_PROGRAM_H
#define VORLIX_TESTS_SUPPORT_RUN_PROGRAM_H
#include <string>
#include <vector>

#include "support/temp_dir.h"

// What a program run printed, and its exit status (-1 when it did not exit).
struct RunResult {
  int status;
  std::string out, err;
};

// `s` as one word for the shell, in single quotes.
std::string quoted(const std::string& s);

// Runs `exe` with `args` inside `dir`, after the shell command `before`; its
// standard input comes through a pipe from the file `input` of `dir` when one
// is named. A sanitizer report on standard error fails the calling test.
RunResult runProgram(const std::string& exe, const TempDir& dir,
                     const std::vector<std::string>& args, const std::string& input = "",
                     const std::string& before = "");

#endif  // VORLIX_TESTS_SUPPORT_RUN_PROGRAM_H
