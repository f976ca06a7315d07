#include "hires/colour_match.h"

namespace {

// a^(1/k) for 0 <= a <= 1 by Newton's method from r = 1: r^k - a is convex
// and rising, so from above every step falls and none overshoots; it stops
// when a step no longer falls.
constexpr double rootOf(double a, int k) {
  if (a <= 0) return 0;
  double r = 1;
  for (int step = 0; step < 200; ++step) {
    double power = 1;  // r^(k-1)
    for (int j = 1; j < k; ++j) power *= r;
    double next = r - (power * r - a) / (k * power);
    if (!(next < r)) break;
    r = next;
  }
  return r;
}

// The sRGB transfer curve undone: x^2.4 is x^2 * (x^2)^(1/5).
constexpr double linearFromSrgbByte(int v) {
  double c = v / 255.0;
  if (c <= 0.04045) return c / 12.92;
  double x = (c + 0.055) / 1.055;
  return x * x * rootOf(x * x, 5);
}

struct LinearTable {
  double v[256];
};

constexpr LinearTable makeLinearTable() {
  LinearTable t{};
  for (int i = 0; i < 256; ++i) t.v[i] = linearFromSrgbByte(i);
  return t;
}

// Worked out by the compiler: no start-up cost, no state.
constexpr LinearTable LINEAR = makeLinearTable();

// The cube root of t for the CIELAB curve's range (0.0088 <= t <= 1.1):
// three Halley steps from a straight-line guess within 40 % reach the
// rounding error of a double.
double cubeRoot(double t) {
  double r = 0.28 + 0.72 * t;
  for (int step = 0; step < 3; ++step) {
    double r3 = r * r * r;
    r = r * (r3 + 2 * t) / (2 * r3 + t);
  }
  return r;
}

constexpr double LAB_EPSILON = 216.0 / 24389.0;  // (6/29)^3
constexpr double LAB_SLOPE = 24389.0 / 3132.0;   // (29/6)^2 / 3

double labCurve(double t) { return t > LAB_EPSILON ? cubeRoot(t) : LAB_SLOPE * t + 4.0 / 29.0; }

}  // namespace

double linearOfChannel(uint8_t v) { return LINEAR.v[v]; }

LabPixel labOfPixel(Pixel p) { return labOfLinear(LINEAR.v[p.r], LINEAR.v[p.g], LINEAR.v[p.b]); }

double lightnessOfLuminance(double y) { return 116 * labCurve(y) - 16; }

LabPixel labOfLinear(double r, double g, double b) {
  // sRGB (D65) to XYZ, each divided by the white point's.
  double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  double fx = labCurve(x), fy = labCurve(y), fz = labCurve(z);
  return LabPixel{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double labDist(LabPixel x, LabPixel y) {
  double dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

int labNearest(LabPixel p, const LabPixel* lab, int n) {
  int best = 0;
  double bestDist = labDist(p, lab[0]);
  for (int i = 1; i < n; ++i) {
    double d = labDist(p, lab[i]);
    if (d < bestDist) {  // strictly less: equal distances keep the lower index
      best = i;
      bestDist = d;
    }
  }
  return best;
}
