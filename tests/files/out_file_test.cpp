// files/out_file: output files are complete or absent, and no temporary file stays.
#include "files/out_file.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using Names = std::vector<std::string>;

std::string fileText(const std::string& name) {
  std::vector<unsigned char> b = readFileBytes(name);
  return std::string(b.begin(), b.end());
}

TEST(OutFile, CommitPublishesTheWholeFileUnderItsName) {
  TempDir dir;
  OutFile of;
  ASSERT_TRUE(outOpen(of, dir.file("a.bin").c_str()));
  ASSERT_TRUE(of.f);
  std::fputs("hello", of.f);
  EXPECT_FALSE(fileExists(dir.file("a.bin")));  // not visible half-written
  EXPECT_EQ(listDir(dir.path).size(), 1u);
  ASSERT_TRUE(outCommit(of));
  EXPECT_EQ(fileText(dir.file("a.bin")), "hello");
  EXPECT_EQ(listDir(dir.path), Names{"a.bin"});
  // The permissions an ordinary fopen gives, not the private ones of a temp file.
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(dir.file("a.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  outAbandon(of);  // after a commit: nothing left to undo
  EXPECT_EQ(fileText(dir.file("a.bin")), "hello");
}

// Failed or abandoned outputs leave an earlier file of the name as it was.
TEST(OutFile, FailureKeepsEarlierFileAndRemovesTemporary) {
  TempDir dir;
  std::string name = dir.file("a.bin");
  {
    SCOPED_TRACE("write error on the stream");
    writeFileText(name, "old");
    OutFile of;
    ASSERT_TRUE(outOpen(of, name.c_str()));
    std::fputs("new", of.f);
    EXPECT_EQ(std::fgetc(of.f), EOF);  // reading a write-only stream sets its error flag
    EXPECT_FALSE(outCommit(of));
    EXPECT_EQ(fileText(name), "old");
    EXPECT_EQ(listDir(dir.path), Names{"a.bin"});
  }
  {
    SCOPED_TRACE("abandoned");
    OutFile of;
    ASSERT_TRUE(outOpen(of, name.c_str()));
    std::fputs("new", of.f);
    outAbandon(of);
    outAbandon(of);
    EXPECT_FALSE(outCommit(of));
    EXPECT_EQ(fileText(name), "old");
    EXPECT_EQ(listDir(dir.path), Names{"a.bin"});
  }
}

TEST(OutFile, RenameOntoAFolderFails) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
  OutFile of;
  ASSERT_TRUE(outOpen(of, dir.file("d").c_str()));
  std::fputs("x", of.f);
  EXPECT_FALSE(outCommit(of));
  EXPECT_EQ(listDir(dir.path), Names{"d"});
  EXPECT_EQ(listDir(dir.file("d")), Names{});
}

TEST(OutFile, OpenInMissingFolderFails) {
  TempDir dir;
  OutFile of;
  EXPECT_FALSE(outOpen(of, dir.file("none/a.bin").c_str()));
  EXPECT_FALSE(of.f);
  outAbandon(of);
  EXPECT_EQ(listDir(dir.path), Names{});
}

}  // namespace
