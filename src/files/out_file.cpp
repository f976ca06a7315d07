#include "files/out_file.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Permissions an ordinary fopen would have given the file.
mode_t creationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
}  // namespace

bool outOpen(OutFile& of, const char* name, bool text) {
  of.name = name;
  of.tmp = of.name + ".XXXXXX";
  // mkstemp creates a fresh file of our own, never following a planted link.
  int fd = mkstemp(&of.tmp[0]);
  if (fd < 0) {
    of.tmp.clear();
    return false;
  }
  fchmod(fd, creationMode());
  of.f = fdopen(fd, text ? "w" : "wb");
  if (!of.f) {
    close(fd);
    unlink(of.tmp.c_str());
    of.tmp.clear();
    return false;
  }
  return true;
}

bool outCommit(OutFile& of) {
  if (!of.f) return false;
  bool ok = std::fflush(of.f) == 0 && !std::ferror(of.f);
  ok = (std::fclose(of.f) == 0) && ok;
  of.f = nullptr;
  if (ok) ok = std::rename(of.tmp.c_str(), of.name.c_str()) == 0;
  if (!ok) unlink(of.tmp.c_str());
  of.tmp.clear();
  return ok;
}

void outAbandon(OutFile& of) {
  if (of.f) std::fclose(of.f);
  of.f = nullptr;
  if (!of.tmp.empty()) unlink(of.tmp.c_str());
  of.tmp.clear();
}
