#ifndef VORLIX_TESTS_SUPPORT_TEMP_DIR_H
#define VORLIX_TESTS_SUPPORT_TEMP_DIR_H
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Whole-file helpers for tests.
std::vector<unsigned char> readFileBytes(const std::string& name);
void writeFileBytes(const std::string& name, const std::vector<unsigned char>& bytes);
void writeFileText(const std::string& name, const std::string& text);
bool fileExists(const std::string& name);
// Names in `dir`, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& dir);

#endif  // VORLIX_TESTS_SUPPORT_TEMP_DIR_H
