#include "image/scale.h"

#include <cmath>
#include <cstdlib>

#include "image/message_log.h"
#include "image/tone.h"

// Every named quantity is stored in single precision; expressions are worked
// out in double before the store, so every build gives the same bytes.
//
// The source arrives row by row. A destination row's footprint covers the
// source rows [y, ny); its sums take those rows in order, each row's cells
// left to right, exactly as a walk over the whole picture would. Footprints
// meet at most in one shared row, which is added to both while it is at hand.
namespace {

// Weight of the cell starting at `i` (next whole edge `ni`) inside a footprint
// that ends at `n`. Positions within 0.00001 above a whole number count as it.
double cellWeight(float i, float ni, float n) {
  if (double(i) - std::trunc(double(i)) > 0.00001) return double(std::fmin(ni, n)) - i;
  if (double(i) + 1 >= n) return double(n) - i;
  return 1;
}

float nextEdge(float i) { return float(std::trunc(double(i) + 1)); }

uint8_t channelOf(float sum) {
  double v = sum;
  if (v < 0) v = 0;
  if (v >= 256) v = 255;
  int c = int(v + 0.1);
  return uint8_t(c > 255 ? 255 : c);  // 255.9 and up would round to 256
}

// The cells of the horizontal footprint [x, nx) inside a source `size` wide:
// cells outside read as black and add nothing, so they are left out. Every
// cell but the first and the last starts on a whole column and ends before
// nx, so its weight is 1 (sides are at most 2^24, where floats are whole).
ScaleColumn columnOf(uint32_t dx, float x, float nx, float size) {
  ScaleColumn c{dx, uint32_t(x), 0, 0, 0};
  for (float i = x; nx > i && i < size; i = nextEdge(i)) {
    double w = cellWeight(i, nextEdge(i), nx);
    if (c.cells++ == 0) c.first = w;
    c.last = w;
  }
  return c;
}

// The horizontal footprints are the same on every row: works out once the
// record of each destination column that lands in dst, starting at column sx.
// Counts them first when `cols` is null.
size_t columnRecords(const ScaleStream& s, ScaleColumn* cols) {
  size_t n = 0;
  int32_t sx = s.sx;
  for (float x = 0; s.srcw > x; ++sx) {
    float nx = float(double(x) + s.xfactor);
    if (uint32_t(sx) < s.dst->w) {  // columns beyond dst would be dropped anyway
      if (cols) cols[n] = columnOf(uint32_t(sx), x, nx, s.srcw);
      ++n;
    }
    x = nx;
  }
  return n;
}

// Adds one source row, weighted `rw`, to the sums of the current footprint
// row, every column's cells left to right.
void addToSums(const ScaleStream& s, const Pixel* line, double rw) {
  float mid = float(rw);  // area of a cell of weight 1
  for (size_t c = 0; c < s.ncols; ++c) {
    const ScaleColumn& col = s.cols[c];
    const Pixel* p = line + col.at;
    float* sum = s.sums + 3 * c;
    float r = sum[0], g = sum[1], b = sum[2];
    uint32_t last = col.cells - 1;  // every column has a cell
    for (uint32_t k = 0; k <= last; ++k) {
      float area = k == 0 ? float(col.first * rw) : k == last ? float(col.last * rw) : mid;
      r = float(r + double(area) * p[k].r);
      g = float(g + double(area) * p[k].g);
      b = float(b + double(area) * p[k].b);
    }
    sum[0] = r;
    sum[1] = g;
    sum[2] = b;
  }
}

// Writes the finished footprint row into destination row dy and clears the sums.
void emitRow(const ScaleStream& s, uint32_t dy) {
  for (size_t c = 0; c < s.ncols; ++c) {
    float* sum = s.sums + 3 * c;
    // Divided by the footprint's area, xfactor * scalefactor.
    float r = float(double(sum[0]) / s.xfactor / s.scalefactor);
    float g = float(double(sum[1]) / s.xfactor / s.scalefactor);
    float b = float(double(sum[2]) / s.xfactor / s.scalefactor);
    Pixel p{channelOf(r), channelOf(g), channelOf(b)};
    imagePutPixel(s.dst, s.cols[c].dx, dy, s.tone ? tonePixel(*s.tone, p) : p);
    sum[0] = sum[1] = sum[2] = 0;
  }
}

// Whether the current footprint row lands in dst; rows beyond it are walked
// but not summed.
bool rowInDst(const ScaleStream& s) { return uint32_t(s.dy) < s.dst->h; }

// Moves on to the next footprint row; done after the last.
void nextFootprintRow(ScaleStream* s) {
  s->y = s->ny;
  ++s->dy;
  s->ny = float(double(s->y) + s->scalefactor);
  s->iy = s->y;
  s->done = !(s->srch > s->y);
}

bool sinkStart(void* ctx, uint32_t w, uint32_t h) {
  ScaleTarget* t = static_cast<ScaleTarget*>(ctx);
  t->stream.tone = t->tone;
  return scaleStart(&t->stream, w, h, t->dst, t->asprat, t->fit);
}

// The one factor by which a letterboxed or filled picture shrinks: the larger
// of the two directions' factors, so that it fits, or the smaller, so that it
// covers.
float fitFactor(float xfactor, float yfactor, ScaleFit fit) {
  if (fit == FIT_FILL) return yfactor < xfactor ? yfactor : xfactor;
  return yfactor > xfactor ? yfactor : xfactor;
}

bool sinkRow(void* ctx, const Pixel* row) {
  scaleAddRow(&static_cast<ScaleTarget*>(ctx)->stream, row);
  return true;
}

}  // namespace

ScaleStream::~ScaleStream() {
  std::free(cols);
  std::free(sums);
}

bool scaleStart(ScaleStream* s, uint32_t srcw, uint32_t srch, ImageRef dst, float asprat,
                ScaleFit fit) {
  imageClear(dst);
  s->dst = dst;
  s->active = false;
  s->next = 0;
  if (srcw == 0 || srch == 0) return true;  // nothing to scale; avoids 0 / 0
  s->srcw = float(srcw);
  s->srch = float(srch);
  s->dstw = float(dst->w);
  s->dsth = float(dst->h);
  // Stretched, a pixel's footprint takes the shape that makes the picture's
  // width fill the raster's at the height's factor.
  if (fit == FIT_STRETCH) asprat = float(double(s->srcw) / s->dstw / (double(s->srch) / s->dsth));
  s->xfactor = float(double(s->srcw) / s->dstw / asprat);
  s->yfactor = float(double(s->srch) / s->dsth);
  s->scalefactor = fitFactor(s->xfactor, s->yfactor, fit);
  s->sw = int32_t(double(s->srcw) / s->scalefactor / asprat);
  s->sh = int32_t(double(s->srch) / s->scalefactor);
  s->sx = int32_t((double(dst->w) - s->sw) / 2.0);
  s->sy = int32_t((double(dst->h) - s->sh) / 2.0);
  s->xfactor = float(double(s->scalefactor) * asprat);
  std::free(s->cols);
  std::free(s->sums);
  s->ncols = columnRecords(*s, nullptr);
  size_t n = s->ncols ? s->ncols : 1;
  s->cols = static_cast<ScaleColumn*>(std::malloc(n * sizeof(ScaleColumn)));
  s->sums = static_cast<float*>(std::calloc(3 * n, sizeof(float)));
  if (!s->cols || !s->sums) return readOutOfMemory(n * (sizeof(ScaleColumn) + 3 * sizeof(float)));
  columnRecords(*s, s->cols);
  s->dy = s->sy;
  s->y = 0;
  s->ny = float(double(s->y) + s->scalefactor);
  s->iy = 0;
  s->done = false;
  s->active = true;
  return true;
}

void scaleAddRow(ScaleStream* s, const Pixel* row) {
  uint32_t r = s->next++;
  if (!s->active) return;
  // Each pass adds the row to one footprint row; a row shared with the next
  // footprint row (or lying wholly inside several) goes round again.
  while (!s->done && uint32_t(s->iy) == r) {
    float niy = nextEdge(s->iy);
    if (rowInDst(*s)) addToSums(*s, row, cellWeight(s->iy, niy, s->ny));
    s->iy = niy;
    if (s->ny > s->iy && s->iy < s->srch) return;  // the footprint goes on below
    if (rowInDst(*s)) emitRow(*s, uint32_t(s->dy));
    nextFootprintRow(s);
  }
}

uint32_t scaleRowsFinal(const ScaleStream* s) {
  if (!s->active) return 0;
  if (s->done) return s->dst->h;
  // Rows above the current footprint row are emitted, or black above the
  // centred picture.
  return s->dy <= 0 ? 0 : uint32_t(s->dy) < s->dst->h ? uint32_t(s->dy) : s->dst->h;
}

void scaleFinish(ScaleStream* s, MessageLog* log) {
  if (!s->active) return;
  logProgress(log, "xfact:%g yfact:%g\n", double(s->xfactor), double(s->yfactor));
  logProgress(log, "srcw:%g srch:%g sw:%d sh:%d\n", double(s->srcw), double(s->srch), s->sw, s->sh);
  logProgress(log, "dstw:%g dsth:%g sx:%d sy:%d\n", double(s->dstw), double(s->dsth), s->sx, s->sy);
}

RowSink scaleSink(ScaleTarget* t) { return RowSink{sinkStart, sinkRow, t}; }

void imageScale(ImageRef src, ImageRef dst, float asprat, MessageLog* log) {
  ScaleStream s;
  if (!scaleStart(&s, src->w, src->h, dst, asprat)) return;
  for (uint32_t y = 0; y < src->h; ++y) scaleAddRow(&s, src->p + size_t(y) * src->w);
  scaleFinish(&s, log);
}
