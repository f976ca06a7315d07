/*
 * Finds the picture files on a ProDOS volume: each entry whose data reads back is checked by
 * viewFormatOf under its path plus a "#TTAAAA" type suffix, and kept with its bytes when a format
 * fits.
 */
#include "view/view_disk.h"

#include <algorithm>
#include <cstdio>

std::vector<ViewDiskPicture> viewDiskPictures(const uint8_t* image, size_t blocks,
                                              const ProdosVolume& vol) {
  std::vector<ViewDiskPicture> found;
  std::vector<uint8_t> data;
  for (const ProdosEntry& e : vol.entries) {
    if (!prodosFileData(image, blocks, e, &data)) continue;  // a directory
    // The ProDOS type goes in as the suffix disk tools give a file's name.
    char type[16];
    std::snprintf(type, sizeof type, "#%02x%04x", e.fileType, e.auxType);
    std::string path = prodosPath(vol, e), why;
    ViewFormat f = viewFormatOf(path + type, data.data(), data.size(), &why);
    if (f != VIEW_UNKNOWN) found.push_back(ViewDiskPicture{path, f, std::move(data)});
    data.clear();
  }
  return found;
}

std::string viewDiskPictureName(const std::string& image, const std::string& path) {
  std::string name = image + "." + path;
  // Only slashes after the image's own name become dots, so "dir/photos.po" keeps its slash.
  std::replace(name.begin() + long(image.size()), name.end(), '/', '.');
  return name;
}
