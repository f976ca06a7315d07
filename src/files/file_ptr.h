/*
 * unique_ptr aliases whose deleters close a FILE with fclose and free an image with imageFree when
 * the owner goes out of scope.
 */
#ifndef VORLIX_FILES_FILE_PTR_H
#define VORLIX_FILES_FILE_PTR_H
#include <cstdio>
#include <memory>

#include "image/image.h"

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct ImageFreer {
  void operator()(image* im) const { imageFree(im); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
using ImagePtr = std::unique_ptr<image, ImageFreer>;

#endif  // VORLIX_FILES_FILE_PTR_H
