#ifndef VORLIX_FILES_PICTURE_READ_H
#define VORLIX_FILES_PICTURE_READ_H
#include <cstdio>

#include "files/file_ptr.h"
#include "files/read_limits.h"
#include "image/frame.h"
#include "image/image.h"
#include "image/message_log.h"

// The picture formats read, chosen by the file name's extension.
enum PictureKind {
  PICTURE_XPM,
  PICTURE_PNG,
  PICTURE_JPG,
  PICTURE_GIF,
  PICTURE_BMP,
  PICTURE_TIFF,
  PICTURE_WEBP,
  PICTURE_HEIF
};

// Reads the picture of `kind` from `f` (opened as text for XPM, binary
// otherwise), turned upright by its orientation tag and with its colours
// converted to sRGB from its profile (see picture_adjust.h), and scales it
// into `dst` as imageScale does, byte for byte,
// printing the scaler's three lines to `log` once the picture was read whole. Rows go
// from the decoder straight into the scaler: only pictures whose file layout
// needs it (interlaced PNG, multi-scan JPEG) are gathered whole, within
// `limits`. False on failure, after the reader's messages; `dst` then holds
// no picture. The readers' messages go to `log`, libpng's and libjpeg's to
// standard error.
[[nodiscard]] bool readScaled(PictureKind kind, std::FILE* f, const ReadLimits& limits,
                              ImageRef dst, float asprat, MessageLog* log = nullptr);
// Told, while a picture is read and scaled, each time more rows of `dst` are
// final (rows: how many from the top), so that work on them can start.
struct ScaledRowsWatcher {
  void (*rowsFinal)(void* ctx, uint32_t rows);
  void* ctx;
};
// readScaled, telling `watcher` as rows of `dst` become final.
[[nodiscard]] bool readScaledWatched(PictureKind kind, std::FILE* f, const ReadLimits& limits,
                                     ImageRef dst, float asprat, MessageLog* log,
                                     const ScaledRowsWatcher& watcher);

// readScaled (or, with a watcher, readScaledWatched) with the picture cropped,
// fitted and toned as `framing` says. When the crop misses the picture,
// returns false with *cropMissed set, having printed nothing.
[[nodiscard]] bool readFramed(PictureKind kind, std::FILE* f, const ReadLimits& limits,
                              ImageRef dst, float asprat, const Framing& framing, MessageLog* log,
                              const ScaledRowsWatcher* watcher, bool* cropMissed);

// The kind of picture `f` holds by its first bytes, when that differs from
// `*kind` (the extension's): then prints one note on standard error naming
// `name` ("vorlix: note: 'a.jpg' holds PNG data; read as PNG"), and sets
// *kind. Returns the stream to read from: `f` put back at its start, or,
// when it cannot seek (a pipe), a new stream that gives the bytes looked at
// and then the rest of `f`, owned through `replay` (close it before `f`).
// Content that is no known kind leaves *kind alone.
std::FILE* sniffPicture(std::FILE* f, PictureKind* kind, const char* name, FilePtr* replay);

// Reads the picture of `kind` from `f` into a new image owned by the caller,
// upright and in sRGB as readScaled reads it; null on failure, after the
// reader's messages.
ImageRef readPicture(PictureKind kind, std::FILE* f, const ReadLimits& limits,
                     MessageLog* log = nullptr);

#endif  // VORLIX_FILES_PICTURE_READ_H
