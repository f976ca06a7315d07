#ifndef VORLIX_FILES_OUT_FILE_H
#define VORLIX_FILES_OUT_FILE_H
#include <cstdio>
#include <string>

// An output file that is either complete or absent: it is written to a
// temporary file in the same folder and renamed over its name only when every
// write and the close succeeded.
struct OutFile {
  std::FILE* f = nullptr;  // the temporary file's stream while open
  std::string tmp;         // temporary name
  std::string name;        // final name
};

// Opens a temporary file beside `name` for writing (binary, or text when
// `text` is set). False when it cannot be created. Prints nothing.
[[nodiscard]] bool outOpen(OutFile& of, const char* name, bool text = false);
// Closes the stream and renames the temporary file to the final name. When a
// write failed (the stream's error flag), the close fails or the rename fails,
// removes the temporary file, leaves any earlier file of that name untouched
// and returns false. Prints nothing.
[[nodiscard]] bool outCommit(OutFile& of);
// Closes the stream if open and removes the temporary file.
void outAbandon(OutFile& of);

#endif  // VORLIX_FILES_OUT_FILE_H
