#ifndef VORLIX_IMAGE_SCALE_H
#define VORLIX_IMAGE_SCALE_H
#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "image/message_log.h"
#include "image/tone.h"

// How a picture is fitted into the working raster. LETTERBOX fits it whole
// and leaves black bars; FILL covers the raster and crops what overflows,
// evenly on both sides; STRETCH fills the raster exactly, ignoring the
// picture's proportions.
enum ScaleFit : int { FIT_LETTERBOX = 0, FIT_FILL = 1, FIT_STRETCH = 2 };

// One destination column that lands in the destination: its footprint covers
// `cells` source columns from `at`; the first and last have their own weights,
// every one between them weight 1.
struct ScaleColumn {
  uint32_t dx;
  uint32_t at;
  uint32_t cells;
  double first, last;
};

// A scaling in progress, fed the source one row at a time, top to bottom.
// It holds one row of sums and one record per destination column, whatever
// the source's size. Owns its arrays.
struct ScaleStream {
  ImageRef dst = nullptr;
  bool active = false;  // false for an empty source: dst stays black
  float srcw = 0, srch = 0, dstw = 0, dsth = 0;
  float xfactor = 0, yfactor = 0, scalefactor = 0;
  int32_t sw = 0, sh = 0, sx = 0, sy = 0;  // size and centring offsets
  int32_t dy = 0;                          // destination row of the current footprint row
  uint32_t next = 0;                       // the source row expected next
  float y = 0, ny = 0;                     // the current footprint row [y, ny)
  float iy = 0;                            // its next source cell
  bool done = false;                       // every footprint row finished
  ScaleColumn* cols = nullptr;
  size_t ncols = 0;
  float* sums = nullptr;  // 3 per column: the current footprint row's sums
  const ToneTable* tone = nullptr;  // applied to each pixel the picture covers, if set
  ScaleStream() = default;
  ScaleStream(const ScaleStream&) = delete;
  ScaleStream& operator=(const ScaleStream&) = delete;
  ~ScaleStream();
};

// Starts scaling a srcw by srch picture into `dst`, which is cleared. The
// result is imageScale's, byte for byte, with FIT_LETTERBOX. With s->tone set
// beforehand, every pixel the picture covers is corrected as it is written.
// False (dst black) when memory for the column records runs out. Prints
// nothing.
[[nodiscard]] bool scaleStart(ScaleStream* s, uint32_t srcw, uint32_t srch, ImageRef dst,
                              float asprat, ScaleFit fit = FIT_LETTERBOX);
// Adds the next source row of srcw pixels.
void scaleAddRow(ScaleStream* s, const Pixel* row);
// How many rows of dst, from the top, are final: no source row still to come
// changes them. 0 before the first row and for an empty source (whose dst
// is final, black, once the reading ends).
uint32_t scaleRowsFinal(const ScaleStream* s);
// Ends the scaling: prints the three "xfact/srcw/dstw" lines to `log` unless
// the source was empty. Call after the last row.
void scaleFinish(ScaleStream* s, MessageLog* log = nullptr);
// The scaler as a sink for a reader: start gives scaleStart's answer for the
// size announced (`asprat` and `dst` are those of the stream's owner; `fit`
// and `tone` too, when set after construction).
struct ScaleTarget {
  ScaleStream stream;
  ImageRef dst;
  float asprat;
  ScaleFit fit = FIT_LETTERBOX;
  const ToneTable* tone = nullptr;
};
RowSink scaleSink(ScaleTarget* t);

// Clears `dst` and fills it with `src` resized by one factor so that it fits,
// centred, each destination pixel the area-weighted mean of its footprint.
// `asprat` is the width/height ratio of a destination pixel's footprint.
// Prints the three "xfact/srcw/dstw" lines to `log`, except for an empty
// source, which leaves `dst` black and prints nothing.
void imageScale(ImageRef src, ImageRef dst, float asprat, MessageLog* log = nullptr);

#endif  // VORLIX_IMAGE_SCALE_H
