#include "support/reference_scale.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Every named quantity is stored in single precision; expressions are worked
// out in double before the store, so every build gives the same bytes.
namespace {

struct ScaleRun {
  ImageRef src;
  float srcw, srch;
  float xfactor;      // source columns per destination column
  float scalefactor;  // source rows per destination row
};

// Weight of the cell starting at `i` (next whole edge `ni`) inside a footprint
// that ends at `n`. Positions within 0.00001 above a whole number count as it.
double cellWeight(float i, float ni, float n) {
  if (double(i) - std::trunc(double(i)) > 0.00001) return double(std::fmin(ni, n)) - i;
  if (double(i) + 1 >= n) return double(n) - i;
  return 1;
}

uint8_t channelOf(float sum) {
  double v = sum;
  if (v < 0) v = 0;
  if (v >= 256) v = 255;
  int c = int(v + 0.1);
  return uint8_t(c > 255 ? 255 : c);  // 255.9 and up would round to 256
}

// One source column or row under a footprint, with its share of the footprint.
struct Cell {
  uint32_t at;
  double weight;
};

// A destination column inside `dst` and its cells, cells[first..end).
struct Column {
  uint32_t dx;
  size_t first, end;
};

// Appends the cells of the footprint [a, na) along an axis of `size` source
// pixels. Cells outside the source read as black and add nothing, so they
// are left out.
void addCells(std::vector<Cell>& cells, float a, float na, float size) {
  for (float i = a; na > i && i < size;) {
    float ni = float(std::trunc(double(i) + 1));
    cells.push_back(Cell{uint32_t(i), cellWeight(i, ni, na)});
    i = ni;
  }
}

// The horizontal footprints are the same on every row: works out once the
// cells of each destination column that lands in `dst`, starting at column sx.
void columnCells(const ScaleRun& s, ImageRef dst, int32_t sx, std::vector<Cell>& cells,
                 std::vector<Column>& cols) {
  for (float x = 0; s.srcw > x; ++sx) {
    float nx = float(double(x) + s.xfactor);
    if (uint32_t(sx) < dst->w) {  // columns beyond dst would be dropped anyway
      size_t first = cells.size();
      addCells(cells, x, nx, s.srcw);
      cols.push_back(Column{uint32_t(sx), first, cells.size()});
    }
    x = nx;
  }
}

// Fills destination row dy from the source rows `rows` of its footprints.
// Each footprint adds its cells in the plain walk's order, source row by
// source row, left to right, so the single-precision sums come out the same;
// walking all columns per source row lets their sums proceed side by side.
void scaleRow(const ScaleRun& s, const std::vector<Cell>& rows, const std::vector<Cell>& cells,
              const std::vector<Column>& cols, ImageRef dst, uint32_t dy, float* sums) {
  std::fill(sums, sums + 3 * cols.size(), 0.0f);
  for (const Cell& row : rows) {
    const Pixel* line = s.src->p + size_t(row.at) * s.src->w;
    for (size_t c = 0; c < cols.size(); ++c) {
      float r = sums[3 * c], g = sums[3 * c + 1], b = sums[3 * c + 2];
      for (size_t k = cols[c].first; k < cols[c].end; ++k) {
        float area = float(cells[k].weight * row.weight);
        Pixel p = line[cells[k].at];
        r = float(r + double(area) * p.r);
        g = float(g + double(area) * p.g);
        b = float(b + double(area) * p.b);
      }
      sums[3 * c] = r;
      sums[3 * c + 1] = g;
      sums[3 * c + 2] = b;
    }
  }
  for (size_t c = 0; c < cols.size(); ++c) {
    // Divided by the footprint's area, xfactor * scalefactor.
    float r = float(double(sums[3 * c]) / s.xfactor / s.scalefactor);
    float g = float(double(sums[3 * c + 1]) / s.xfactor / s.scalefactor);
    float b = float(double(sums[3 * c + 2]) / s.xfactor / s.scalefactor);
    imagePutPixel(dst, cols[c].dx, dy, Pixel{channelOf(r), channelOf(g), channelOf(b)});
  }
}

}  // namespace

void referenceScale(ImageRef src, ImageRef dst, float asprat) {
  imageClear(dst);
  if (src->w == 0 || src->h == 0) return;  // nothing to scale; avoids 0 / 0
  ScaleRun s{src, float(src->w), float(src->h), 0, 0};
  float dstw = float(dst->w), dsth = float(dst->h);
  s.xfactor = float(double(s.srcw) / dstw / asprat);
  float yfactor = float(double(s.srch) / dsth);
  s.scalefactor = yfactor > s.xfactor ? yfactor : s.xfactor;
  int32_t sw = int32_t(double(s.srcw) / s.scalefactor / asprat);
  int32_t sh = int32_t(double(s.srch) / s.scalefactor);
  int32_t sx = int32_t((double(dst->w) - sw) / 2.0);
  int32_t sy = int32_t((double(dst->h) - sh) / 2.0);
  s.xfactor = float(double(s.scalefactor) * asprat);
  std::vector<Cell> cells, rows;
  std::vector<Column> cols;
  columnCells(s, dst, sx, cells, cols);
  std::vector<float> sums(3 * cols.size());
  for (float y = 0; s.srch > y; ++sy) {
    float ny = float(double(y) + s.scalefactor);
    if (uint32_t(sy) < dst->h) {  // rows beyond dst would be dropped anyway
      rows.clear();
      addCells(rows, y, ny, s.srch);
      scaleRow(s, rows, cells, cols, dst, uint32_t(sy), sums.data());
    }
    y = ny;
  }
}
