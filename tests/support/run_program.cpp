// Runs the program under test in a shell and collects what it printed.
#include "support/run_program.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

RunResult runProgram(const std::string& exe, const TempDir& dir,
                     const std::vector<std::string>& args, const std::string& input,
                     const std::string& before) {
  std::string cmd = "cd " + quoted(dir.path) + " && " + before;
  if (!input.empty()) cmd += "cat " + quoted(input) + " | ";
  cmd += quoted(exe);
  for (const std::string& a : args) cmd += " " + quoted(a);
  cmd += " >.stdout 2>.stderr";
  int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::vector<unsigned char> o = readFileBytes(dir.file(".stdout"));
  std::vector<unsigned char> e = readFileBytes(dir.file(".stderr"));
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  std::remove(dir.file(".stdout").c_str());
  std::remove(dir.file(".stderr").c_str());
  // In the sanitizer build every run is also checked for leaks and bad accesses.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  return r;
}
