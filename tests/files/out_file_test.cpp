// files/out_file: output files are complete or absent, no temporary file
// stays (not even after a signal), failures keep their reason, and names of
// any length the file system allows can be written.
#include "files/out_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using Names = std::vector<std::string>;

std::string fileText(const std::string& name) {
  std::vector<unsigned char> b = readFileBytes(name);
  return std::string(b.begin(), b.end());
}

struct TempKind {
  const char* name;
  OutTemp temp;
  size_t filesWhileOpen;  // what the folder shows while the file is written
};
// Both ways of making the temporary: this file system has anonymous files, so
// the named one is asked for explicitly.
const TempKind kKinds[] = {{"anonymous", OUT_TEMP_ANY, 0}, {"named", OUT_TEMP_NAMED, 1}};

TEST(OutFile, CommitPublishesTheWholeFileUnderItsName) {
  for (const TempKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    // The mode comes from open and the umask, which is never read or changed.
    mode_t old = umask(027);
    OutFile of;
    bool opened = outOpen(of, dir.file("a.bin").c_str(), false, k.temp);
    umask(old);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(of.f);
    std::fputs("hello", of.f);
    EXPECT_FALSE(fileExists(dir.file("a.bin")));  // not visible half-written
    EXPECT_EQ(listDir(dir.path).size(), k.filesWhileOpen);
    ASSERT_TRUE(outCommit(of));
    EXPECT_EQ(fileText(dir.file("a.bin")), "hello");
    EXPECT_EQ(listDir(dir.path), Names{"a.bin"});
    struct stat st;
    ASSERT_EQ(stat(dir.file("a.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    outAbandon(of);  // after a commit: nothing left to undo
    EXPECT_EQ(fileText(dir.file("a.bin")), "hello");
  }
}

// outCommitNew publishes only under a name nothing holds, not even a
// symbolic link leading nowhere; otherwise it leaves that alone, says EEXIST
// and leaves no temporary behind.
TEST(OutFile, CommitNewNeverReplaces) {
  for (const TempKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    writeFileText(dir.file("held.bin"), "old");
    ASSERT_EQ(symlink("nowhere.bin", dir.file("link.bin").c_str()), 0);
    for (const char* held : {"held.bin", "link.bin"}) {
      SCOPED_TRACE(held);
      OutFile of;
      ASSERT_TRUE(outOpen(of, dir.file(held).c_str(), false, k.temp));
      std::fputs("new", of.f);
      EXPECT_FALSE(outCommitNew(of));
      EXPECT_EQ(of.error, EEXIST);
    }
    EXPECT_EQ(fileText(dir.file("held.bin")), "old");
    EXPECT_FALSE(fileExists(dir.file("nowhere.bin")));
    OutFile of;
    ASSERT_TRUE(outOpen(of, dir.file("free.bin").c_str(), false, k.temp));
    std::fputs("new", of.f);
    ASSERT_TRUE(outCommitNew(of));
    EXPECT_EQ(fileText(dir.file("free.bin")), "new");
    EXPECT_EQ(listDir(dir.path), (Names{"free.bin", "held.bin", "link.bin"}));
  }
}

// A new file replaces an earlier one of the name in one step; failed or
// abandoned outputs leave the earlier file as it was.
TEST(OutFile, ReplacesOrKeepsTheEarlierFile) {
  for (const TempKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    std::string name = dir.file("a.bin");
    writeFileText(name, "old");
    {
      SCOPED_TRACE("write error on the stream");
      OutFile of;
      ASSERT_TRUE(outOpen(of, name.c_str(), false, k.temp));
      std::fputs("new", of.f);
      EXPECT_EQ(std::fgetc(of.f), EOF);  // reading a write-only stream sets its error flag
      EXPECT_FALSE(outCommit(of));
      EXPECT_EQ(fileText(name), "old");
      EXPECT_EQ(listDir(dir.path), Names{"a.bin"});
    }
    {
      SCOPED_TRACE("abandoned");
      OutFile of;
      ASSERT_TRUE(outOpen(of, name.c_str(), false, k.temp));
      std::fputs("new", of.f);
      outAbandon(of);
      outAbandon(of);
      EXPECT_FALSE(outCommit(of));
      EXPECT_EQ(fileText(name), "old");
      EXPECT_EQ(listDir(dir.path), Names{"a.bin"});
    }
    {
      SCOPED_TRACE("committed");
      OutFile of;
      ASSERT_TRUE(outOpen(of, name.c_str(), false, k.temp));
      std::fputs("new", of.f);
      ASSERT_TRUE(outCommit(of));
      EXPECT_EQ(fileText(name), "new");
      EXPECT_EQ(listDir(dir.path), Names{"a.bin"});
    }
  }
}

// Failures keep the system's reason for the caller to print.
TEST(OutFile, FailuresKeepTheirReason) {
  for (const TempKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
    {
      SCOPED_TRACE("over a folder");
      OutFile of;
      ASSERT_TRUE(outOpen(of, dir.file("d").c_str(), false, k.temp));
      std::fputs("x", of.f);
      EXPECT_FALSE(outCommit(of));
      EXPECT_EQ(of.error, EISDIR);
      EXPECT_EQ(listDir(dir.path), Names{"d"});
      EXPECT_EQ(listDir(dir.file("d")), Names{});
    }
    {
      SCOPED_TRACE("missing folder");
      OutFile of;
      EXPECT_FALSE(outOpen(of, dir.file("none/a.bin").c_str(), false, k.temp));
      EXPECT_FALSE(of.f);
      EXPECT_EQ(of.error, ENOENT);
      outAbandon(of);
    }
    {
      SCOPED_TRACE("name longer than the file system allows");
      OutFile of;
      EXPECT_FALSE(outOpen(of, dir.file(std::string(256, 'n')).c_str(), false, k.temp) &&
                   outCommit(of));
      EXPECT_EQ(of.error, ENAMETOOLONG);
      outAbandon(of);
    }
    EXPECT_EQ(listDir(dir.path), Names{"d"});
  }
  int error = 0;
  TempDir dir;
  EXPECT_FALSE(outWriteBytes(dir.file("none/x").c_str(), "x", 1, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(outReason(ENOSPC), "No space left on device");
  EXPECT_EQ(outReason(0), "unknown error");
}

// The temporary never makes a name longer than the final one needs: a last
// component of 255 bytes, the most the file system allows, can be written
// either way (a named temporary shortens its own component).
TEST(OutFile, LongestComponentIsWritten) {
  for (const TempKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    std::string base(251, 'x');
    base += ".hgr";
    OutFile of;
    ASSERT_TRUE(outOpen(of, dir.file(base).c_str(), false, k.temp)) << outReason(of.error);
    std::fputs("data", of.f);
    ASSERT_TRUE(outCommit(of)) << outReason(of.error);
    EXPECT_EQ(listDir(dir.path), Names{base});
    // Over an earlier file too: the anonymous file goes through a short name.
    ASSERT_TRUE(outWriteBytes(dir.file(base).c_str(), "more", 4));
    EXPECT_EQ(fileText(dir.file(base)), "more");
    EXPECT_EQ(listDir(dir.path), Names{base});
  }
}

TEST(OutFile, MemoryStreamKeepsWhatWasWritten) {
  MemOut m;
  ASSERT_TRUE(memOpen(m));
  std::fputs("abc", m.f);
  std::fputc(0, m.f);
  ASSERT_TRUE(memClose(m));
  EXPECT_EQ(std::string(m.bytes, m.len), std::string("abc\0", 4));
}

// Death-test children: each ends the process its own way, and the parent
// then finds what it left in the folder.

// Under a file-size limit a write fails with EFBIG (the signal that would
// end the run is ignored once the cleanup is installed): reported, nothing left.
[[noreturn]] void writePastSizeLimit(const std::string& name, OutTemp temp) {
  outInstallSignalCleanup();
  rlimit lim{1000, 1000};
  setrlimit(RLIMIT_FSIZE, &lim);
  OutFile of;
  if (!outOpen(of, name.c_str(), false, temp)) std::_Exit(2);
  std::vector<char> data(5000, 'x');
  std::fwrite(data.data(), 1, data.size(), of.f);
  bool ok = outCommit(of);
  std::fprintf(stderr, "commit %d error %s\n", ok, outReason(of.error).c_str());
  std::_Exit(!ok && of.error == EFBIG ? 0 : 1);
}

// Opens named temporaries and is interrupted before committing them.
[[noreturn]] void interruptedWhileWriting(const std::string& dir, int sig) {
  outInstallSignalCleanup();
  OutFile files[3];
  for (int i = 0; i < 3; ++i) {
    std::string name = dir + "/out" + std::to_string(i) + ".bin";
    if (!outOpen(files[i], name.c_str(), false, OUT_TEMP_NAMED)) std::_Exit(2);
    std::fputs("partial", files[i].f);
    std::fflush(files[i].f);
  }
  if (!outCommit(files[1])) std::_Exit(3);  // published before the signal: stays
  std::raise(sig);
  std::_Exit(4);  // not reached: the handler ends the process
}

std::string threadData(int t) { return std::string(5000, char('a' + t)); }

// Writes files for ever, replacing earlier ones: thread 0 through named
// temporaries, thread 1 alternately through named and anonymous ones.
void writeForever(const std::string& dir, int t) {
  for (unsigned k = 0;; ++k) {
    std::string name = dir + "/f" + std::to_string(t) + "_" + std::to_string(k % 3) + ".bin";
    OutFile of;
    OutTemp temp = t == 0 || k % 2 ? OUT_TEMP_NAMED : OUT_TEMP_ANY;
    if (!outOpen(of, name.c_str(), false, temp)) std::_Exit(2);
    std::fputs(threadData(t).c_str(), of.f);
    if (!outCommit(of)) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), outReason(of.error).c_str());
      std::_Exit(3);
    }
  }
}

// Two threads writing files, interrupted after `micros`.
[[noreturn]] void interruptedWhileWorking(const std::string& dir, int micros) {
  outInstallSignalCleanup();
  std::thread(writeForever, dir, 0).detach();
  std::thread(writeForever, dir, 1).detach();
  usleep(useconds_t(micros));
  kill(getpid(), SIGTERM);  // taken by any thread
  for (;;) pause();
}

TEST(OutFileDeathTest, SizeLimitFailsTheWriteAndLeavesNothing) {
  for (const TempKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    EXPECT_EXIT(writePastSizeLimit(dir.file("big.bin"), k.temp), testing::ExitedWithCode(0),
                "error File too large");
    EXPECT_EQ(listDir(dir.path), Names{});
  }
}

TEST(OutFileDeathTest, SignalsRemoveNamedTemporariesAndSetTheStatus) {
  const std::pair<int, int> kSignals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& s : kSignals) {
    SCOPED_TRACE(strsignal(s.first));
    TempDir dir;
    EXPECT_EXIT(interruptedWhileWriting(dir.path, s.first), testing::ExitedWithCode(s.second), "");
    EXPECT_EQ(listDir(dir.path), Names{"out1.bin"});
  }
}

// Workers creating, replacing and renaming files when the signal comes: the
// cleanup lets the steps under way end and starts no new one, so no
// temporary of any kind is left, no rename finds its temporary gone, and
// every file left is complete.
TEST(OutFileDeathTest, SignalsAmidWorkersLeaveOnlyCompleteFiles) {
  for (int run = 0; run < 60; ++run) {
    SCOPED_TRACE(run);
    TempDir dir;
    EXPECT_EXIT(interruptedWhileWorking(dir.path, 200 + run * 150), testing::ExitedWithCode(143),
                "");
    for (const std::string& n : listDir(dir.path)) {
      bool final = n.size() == 8 && n[0] == 'f' && (n[1] == '0' || n[1] == '1') && n[2] == '_' &&
                   n[3] >= '0' && n[3] <= '2' && n.substr(4) == ".bin";
      ASSERT_TRUE(final) << n;
      EXPECT_EQ(fileText(dir.file(n)), threadData(n[1] - '0')) << n;
    }
  }
}

}  // namespace
