#ifndef VORLIX_DRIVER_ENCODE_H
#define VORLIX_DRIVER_ENCODE_H
#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/job.h"
#include "files/file_ptr.h"
#include "image/image.h"
#include "image/message_log.h"
#include "shr/shr_encode.h"

// One picture's conversion in memory: the files the command line writes for
// it, their names, and its preview. The command line writes what this makes;
// the browser build hands it to the page. Nothing here opens a file.

// One file a conversion makes: an Apple II screen or picture file of ProDOS
// type fileType/auxType, or with -bmp the BMP (apple false).
struct EncodedFile {
  std::string name;      // as the command line writes it (the -naps form with -naps)
  std::string napsName;  // the "#TTAAAA" form ("photo#062000", "photo.dhgr#062000")
  bool apple = true;     // an Apple II file: with -disk it goes onto the disk
  uint8_t fileType = 0;
  uint16_t auxType = 0;
  std::vector<uint8_t> bytes;  // empty: it could not be made (packing ran out of memory)
};

// What a conversion made: its files in the order written, and its preview
// (null with -nopreview): the screen as its display shows it, each pixel
// repeated previewExp times across and each row twice in the preview file,
// named previewName (".png", or ".xpm" with -xpm). previewFirst: the
// preview is written before the files (hi-res), else after them.
struct Encoded {
  std::vector<EncodedFile> files;
  ImagePtr preview;
  int previewExp = 1;
  std::string previewName;
  bool previewFirst = false;
};

// The display the screens of `s` are made for: monochrome wins over composite.
DisplaySettings displayOf(const Settings& s);

// The working image a picture is framed into for the mode of `s`, and the
// aspect of its pixels: 140 pixels a line, one pixel per dot with -mono (280
// or 560), 560 points with -ntsc, 320x200 for super hi-res, or the blocks
// of lo-res (40x48) and double lo-res (80x48).
struct Raster {
  uint32_t w, h;
  float aspect;
};
Raster rasterOf(const Settings& s);

// What a 640-mode screen's files carry after the picture's name, so that
// they never take the names of the standard screen's files of that picture.
constexpr const char* SHR640_NAME = ".640";

// The file of a conversion named from `base`: `suffix` after it, or with
// -naps the type and auxiliary type after '#', after the suffix too when
// `keepSuffix` is set. Holds `len` bytes of `data` (none when len is 0).
EncodedFile encodedFile(const std::string& base, const Settings& s, const char* suffix,
                        int fileType, int auxType, const uint8_t* data, size_t len,
                        bool keepSuffix = false);

// Where a conversion's messages go, the threads a super hi-res search may
// borrow (budget null: the calling thread only), and whom its progress is
// told besides the log (see ShrEncodeSettings::progress).
struct EncodeRun {
  MessageLog* log = nullptr;
  ThreadBudget* budget = nullptr;
  void (*progress)(void* ctx, int done, int total) = nullptr;
  void* progressCtx = nullptr;
};

// The super hi-res search settings of a conversion: its seed, its threads,
// where its progress goes.
ShrEncodeSettings shrSettingsOf(const Settings& s, const EncodeRun& run);

// Encodes the working image `im` (rasterOf(s) in size; the dithers change
// it) in the mode of `s` into *out, names made from `base`. A -3200 search
// runs on the calling thread and the threads run.budget grants. Messages go
// to run.log. False, said, when memory ran out.
[[nodiscard]] bool encodePicture(ImageRef im, const Settings& s, const std::string& base,
                                 const EncodeRun& run, Encoded* out);

// The whole conversion of an upright sRGB `picture`: cropped, fitted and
// toned as s.framing says into the working image of its mode (the scaler's
// lines to run.log), then encodePicture. False with *cropMissed set, having
// said nothing, when the crop misses the picture; false, said, when memory
// ran out.
[[nodiscard]] bool convertPicture(ImageRef picture, const Settings& s, const std::string& base,
                                  const EncodeRun& run, Encoded* out, bool* cropMissed);

#endif  // VORLIX_DRIVER_ENCODE_H
