#ifndef VORLIX_VIEW_VIEW_DISK_H
#define VORLIX_VIEW_VIEW_DISK_H
// The picture files on a ProDOS volume, as -view and the page show a disk
// image: each file of a picture type, found by its ProDOS type first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/prodos.h"
#include "view/view.h"

struct ViewDiskPicture {
  std::string path;  // its path on the disk ("PICTURES/PHOTO")
  ViewFormat format = VIEW_UNKNOWN;
  std::vector<uint8_t> data;
};

// Every file of a picture type on the volume of `blocks` blocks at `image`,
// checked as `vol`, in directory order; directories and files of other types
// are passed over.
std::vector<ViewDiskPicture> viewDiskPictures(const uint8_t* image, size_t blocks,
                                              const ProdosVolume& vol);

// What the picture at `path` on the image called `image` is written as,
// without its extension: "photos.po.PICTURES.PHOTO" for "PICTURES/PHOTO" on
// "photos.po".
std::string viewDiskPictureName(const std::string& image, const std::string& path);

#endif  // VORLIX_VIEW_VIEW_DISK_H
