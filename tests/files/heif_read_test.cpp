// files/heif_read: items the library would decode are held to the limits first.
#include "files/heif_read.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "files/file_ptr.h"
#include "support/capture.h"

namespace {

struct HeifRead {
  ImagePtr im;
  std::string err;
};

HeifRead readHeif(const std::string& path, const ReadLimits& limits = ReadLimits()) {
  HeifRead r;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return r;
  }
  captureStderr();
  r.im.reset(imageFromHEIF(f.get(), limits));
  r.err = capturedStderr();
  return r;
}

std::string bad(const char* name) { return std::string(VORLIX_TEST_DATA) + "/bad/" + name; }

// The size a grid states is found however its descriptor is laid out: split
// over two extents (with a small grid's bytes right after the first), or
// listed after 64 other grids. Each is refused by the reader's own message,
// before libheif allocates the canvas (1.5 GB for these files), also when the
// area limit is lowered.
TEST(HeifRead, GridSizesAreCheckedBeforeDecoding) {
  struct Case {
    const char* file;
    uint64_t maxPixels;
    const char* err;
  };
  const Case cases[] = {
      {"grid_in_two_extents_claims_16000x16000.heic", READ_DEFAULT_MAX_PIXELS,
       "HEIF: Image needs a 1465 MiB buffer, over the -maxpixels budget of 256 MiB\n"},
      {"grid_after_64_decoys_claims_16000x16000.heic", READ_DEFAULT_MAX_PIXELS,
       "HEIF: Image needs a 1465 MiB buffer, over the -maxpixels budget of 256 MiB\n"},
      {"grid_in_two_extents_claims_16000x16000.heic", 1000000,
       "HEIF: Image of 16000x16000 pixels is over the -maxpixels limit of 1000000\n"},
      {"grid_after_64_decoys_claims_16000x16000.heic", 1000000,
       "HEIF: Image of 16000x16000 pixels is over the -maxpixels limit of 1000000\n"},
      {"grid_claims_41983x53504.heic", READ_DEFAULT_MAX_PIXELS,
       "HEIF: Image of 41983x53504 pixels is over the -maxpixels limit of 268435456\n"},
      // An overlay located with a 10-byte index field, which the walk can't
      // read: 524 bytes that took 5 GB and over 20 s before it was refused.
      {"overlay_with_unreadable_location.heic", READ_DEFAULT_MAX_PIXELS,
       "HEIF: the data of a grid or overlay picture can't be located\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ReadLimits limits;
    limits.maxPixels = c.maxPixels;
    HeifRead r = readHeif(bad(c.file), limits);
    EXPECT_FALSE(r.im);
    EXPECT_EQ(r.err, c.err);
  }
}

// An AV1 item of no bytes is refused before the decoder sees it (it leaked
// on one).
TEST(HeifRead, CodedItemWithoutDataIsRefused) {
  HeifRead r = readHeif(bad("av01_item_holds_no_data.avif"));
  EXPECT_FALSE(r.im);
  EXPECT_EQ(r.err, "HEIF: a coded picture in the file holds no data\n");
}

}  // namespace
