// Writes src/hires/blue_noise_mask.cpp, the blue-noise threshold mask of
// -dither bluenoise, to standard output:
//   c++ -O2 -std=c++17 tools/make_blue_noise.cpp -o make_blue_noise &&
//   ./make_blue_noise > src/hires/blue_noise_mask.cpp
// (the build does the same as the make_blue_noise target, and a test checks
// that the committed mask is what it writes).
//
// Void-and-cluster (Ulichney 1993) on a 64x64 torus: a Gaussian filter
// (sigma 1.5) measures how crowded each position is by the points set so far.
// A sparse starting pattern is evened out by moving the point in the tightest
// cluster to the largest void until that changes nothing; then the points are
// ranked by removing the tightest cluster one at a time (ranks below the
// start's count) and by filling the largest void one at a time (the rest).
// The filter's weights are integers and ties go to the lowest position, so
// the mask is the same on every machine.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIDE = 64;
constexpr int CELLS = SIDE * SIDE;
constexpr double SIGMA = 1.5;
constexpr int START_POINTS = CELLS / 10;

struct Field {
  std::vector<int64_t> weight;  // filter value of each torus offset
  std::vector<uint8_t> set;     // the points
  std::vector<int64_t> energy;  // filtered points at each position
};

int wrapped(int d) { return d <= SIDE / 2 ? d : SIDE - d; }

std::vector<int64_t> gaussianWeights() {
  std::vector<int64_t> w(CELLS);
  for (int dy = 0; dy < SIDE; ++dy)
    for (int dx = 0; dx < SIDE; ++dx) {
      double r2 = double(wrapped(dx) * wrapped(dx) + wrapped(dy) * wrapped(dy));
      w[dy * SIDE + dx] = std::llround(1048576.0 * std::exp(-r2 / (2 * SIGMA * SIGMA)));
    }
  return w;
}

// Adds (sign 1) or removes (sign -1) the point at p.
void toggle(Field& f, int p, int sign) {
  f.set[p] = sign > 0;
  int px = p % SIDE, py = p / SIDE;
  for (int y = 0; y < SIDE; ++y)
    for (int x = 0; x < SIDE; ++x) {
      int off = ((y - py + SIDE) % SIDE) * SIDE + (x - px + SIDE) % SIDE;
      f.energy[y * SIDE + x] += sign * f.weight[off];
    }
}

// The most crowded point (`point` true) or the emptiest free position.
int extreme(const Field& f, bool point) {
  int best = -1;
  for (int p = 0; p < CELLS; ++p) {
    if (bool(f.set[p]) != point) continue;
    if (best < 0 || (point ? f.energy[p] > f.energy[best] : f.energy[p] < f.energy[best])) best = p;
  }
  return best;
}

// A fixed pseudo-random sparse pattern (xorshift32), then evened out.
Field startingPattern() {
  Field f{gaussianWeights(), std::vector<uint8_t>(CELLS, 0), std::vector<int64_t>(CELLS, 0)};
  uint32_t s = 2463534242u;
  for (int placed = 0; placed < START_POINTS;) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    int p = int(s % CELLS);
    if (f.set[p]) continue;
    toggle(f, p, 1);
    ++placed;
  }
  for (;;) {
    int cluster = extreme(f, true);
    toggle(f, cluster, -1);
    int voidAt = extreme(f, false);
    toggle(f, voidAt, 1);
    if (voidAt == cluster) return f;
  }
}

std::vector<int> rankPositions() {
  const Field start = startingPattern();
  std::vector<int> rank(CELLS, -1);
  Field f = start;
  for (int r = START_POINTS - 1; r >= 0; --r) {
    int p = extreme(f, true);
    toggle(f, p, -1);
    rank[p] = r;
  }
  f = start;
  for (int r = START_POINTS; r < CELLS; ++r) {
    int p = extreme(f, false);
    toggle(f, p, 1);
    rank[p] = r;
  }
  return rank;
}

}  // namespace

int main() {
  std::vector<int> rank = rankPositions();
  std::printf("// Written by tools/make_blue_noise.cpp; do not edit.\n");
  std::printf("#include \"hires/dither_masks.h\"\n\n");
  std::printf("const uint16_t BLUE_NOISE_MASK[BLUE_NOISE_SIDE * BLUE_NOISE_SIDE] = {\n");
  for (int p = 0; p < CELLS; ++p) {
    std::printf("%s%d,%s", p % 16 == 0 ? "    " : "", rank[p], p % 16 == 15 ? "\n" : " ");
  }
  std::printf("};\n");
  return 0;
}
