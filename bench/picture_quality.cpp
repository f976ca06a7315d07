/*
 * Scores how close one picture is to another for the bench tools. Each picture's channels are
 * blurred with a sigma-1 Gaussian, either on the stored sRGB values or on the linear light they
 * stand for and then re-encoded. Each blurred pixel is then converted to CIELAB (D65 white) and
 * compared by CIEDE2000, and the mean over all pixels is the score. The block means shrink a
 * 560-point display line to the 140-point raster, averaging either values or light, and
 * imageToLightness turns a picture into a grey of equal luminance for the monochrome comparison.
 */
#include "bench/picture_quality.h"

#include <cmath>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

// Decodes the sRGB curve, taking 0..255 and giving 0..1. The input may be fractional because
// blurred values arrive here too; 128 gives about 0.216.
double linearFromSrgb(double c) {
  c /= 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// e and k are the CIE constants (6/29)^3 and (29/3)^3. The linear segment below e meets the cube
// root there, so dark colours have no kink in L.
double labCurve(double t) {
  constexpr double e = 216.0 / 24389.0;
  constexpr double k = 24389.0 / 27.0;
  return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double degrees(double rad) { return rad * 180.0 / PI; }
double radians(double deg) { return deg * PI / 180.0; }

// Hue angle in degrees, 0..360.
double hueAngle(double b, double a) {
  // Grey has no hue, so it is pinned to 0 rather than left to the signs of zero in atan2.
  if (a == 0 && b == 0) return 0;
  double h = degrees(std::atan2(b, a));
  return h < 0 ? h + 360.0 : h;
}

// One channel of a picture as doubles, w by h.
struct Plane {
  uint32_t w, h;
  std::vector<double> v;
};

// Separable Gaussian, sigma 1, radius 3, edges repeated.
Plane blurred(const Plane& in) {
  double k[7];
  double sum = 0;
  // The weights exp(-i²/2) for i = -3..3 are normalised to sum 1, so a flat picture stays flat.
  // Cutting at 3 sigma drops under 0.5% of the curve.
  for (int i = -3; i <= 3; ++i) sum += k[i + 3] = std::exp(-0.5 * i * i);
  for (double& x : k) x /= sum;
  // Repeats the edge pixel: column -2 reads column 0, and column w+1 reads w-1.
  auto clampAt = [](long i, uint32_t n) { return uint32_t(i < 0 ? 0 : i >= long(n) ? n - 1 : i); };
  Plane tmp{in.w, in.h, std::vector<double>(in.v.size())};
  for (uint32_t y = 0; y < in.h; ++y)
    for (uint32_t x = 0; x < in.w; ++x) {
      double s = 0;
      for (int i = -3; i <= 3; ++i) s += k[i + 3] * in.v[y * in.w + clampAt(long(x) + i, in.w)];
      tmp.v[y * in.w + x] = s;
    }
  Plane out{in.w, in.h, std::vector<double>(in.v.size())};
  for (uint32_t y = 0; y < in.h; ++y)
    for (uint32_t x = 0; x < in.w; ++x) {
      double s = 0;
      for (int i = -3; i <= 3; ++i) s += k[i + 3] * tmp.v[clampAt(long(y) + i, in.h) * in.w + x];
      out.v[y * in.w + x] = s;
    }
  return out;
}

// An sRGB value 0..255 from linear light 0..1.
double srgbFromLinear(double v) {
  // Clamped before encoding; linear 0.5 gives about 188, the value half-lit dots average to.
  v = v < 0 ? 0 : v > 1 ? 1 : v;
  return 255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

// The three channels of `im`, each blurred: the stored values, or with
// `linear` the light they stand for (blurred, then encoded back to sRGB).
void blurredChannels(ImageRef im, Plane out[3], bool linear = false) {
  for (int c = 0; c < 3; ++c) {
    Plane p{im->w, im->h, std::vector<double>(size_t(im->w) * im->h)};
    for (size_t i = 0; i < p.v.size(); ++i) {
      const Pixel& px = im->p[i];
      p.v[i] = c == 0 ? px.r : c == 1 ? px.g : px.b;
      if (linear) p.v[i] = linearFromSrgb(p.v[i]);
    }
    out[c] = blurred(p);
    // Encoded back so that labFromSrgb reads both modes' planes the same way.
    if (linear) {
      for (double& v : out[c].v) v = srgbFromLinear(v);
    }
  }
}

}  // namespace

LabColor labFromSrgb(double r, double g, double b) {
  double lr = linearFromSrgb(r), lg = linearFromSrgb(g), lb = linearFromSrgb(b);
  double x = 0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb;
  double y = 0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb;
  double z = 0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb;
  // X and Z are divided by D65 white, so 255,255,255 gives L 100 with a and b near 0.
  double fx = labCurve(x / 0.95047), fy = labCurve(y), fz = labCurve(z / 1.08883);
  return LabColor{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Sharma, Wu and Dalal's formulation (Color Res. Appl. 30, 2005).
double ciede2000(LabColor x, LabColor y) {
  double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
  double cm = (c1 + c2) / 2;
  double cm7 = std::pow(cm, 7);
  // g stretches a for low-chroma colours (towards 0.5 as the mean chroma goes to 0), making
  // near-greys' hues count more.
  double g = 0.5 * (1 - std::sqrt(cm7 / (cm7 + std::pow(25.0, 7))));
  double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  double c1p = std::hypot(a1, x.b), c2p = std::hypot(a2, y.b);
  double h1 = hueAngle(x.b, a1), h2 = hueAngle(y.b, a2);

  double dl = y.l - x.l;
  double dc = c2p - c1p;
  double dh = 0;
  // If either colour has no chroma, the hue difference is taken as 0.
  if (c1p * c2p != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    else if (dh < -180) dh += 360;
  }
  double dH = 2 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2));

  double lm = (x.l + y.l) / 2;
  double cmp = (c1p + c2p) / 2;
  double hm = h1 + h2;
  // Hues more than 180 apart are averaged across 0: 350 and 20 sum to 370, giving (370-360)/2 = 5.
  // With a zero chroma the sum is kept unhalved, as the formulation has it.
  if (c1p * c2p != 0) {
    if (std::fabs(h1 - h2) <= 180) hm /= 2;
    else hm = hm < 360 ? (hm + 360) / 2 : (hm - 360) / 2;
  }
  double t = 1 - 0.17 * std::cos(radians(hm - 30)) + 0.24 * std::cos(radians(2 * hm)) +
             0.32 * std::cos(radians(3 * hm + 6)) - 0.20 * std::cos(radians(4 * hm - 63));
  double dtheta = 30 * std::exp(-((hm - 275) / 25) * ((hm - 275) / 25));
  double cmp7 = std::pow(cmp, 7);
  double rc = 2 * std::sqrt(cmp7 / (cmp7 + std::pow(25.0, 7)));
  double lm50 = (lm - 50) * (lm - 50);
  double sl = 1 + 0.015 * lm50 / std::sqrt(20 + lm50);
  double sc = 1 + 0.045 * cmp;
  double sh = 1 + 0.015 * cmp * t;
  double rt = -std::sin(radians(2 * dtheta)) * rc;
  double tl = dl / sl, tc = dc / sc, th = dH / sh;
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

ImagePtr imageBlockMean(ImageRef im, uint32_t bw, uint32_t bh) {
  // Blocks must tile the image exactly, as 4 does 560; otherwise the result is null.
  if (bw == 0 || bh == 0 || im->w % bw || im->h % bh) return nullptr;
  ImagePtr out(imageNew(im->w / bw, im->h / bh));
  if (!out) return nullptr;
  uint32_t n = bw * bh;
  for (uint32_t y = 0; y < out->h; ++y)
    for (uint32_t x = 0; x < out->w; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (uint32_t j = 0; j < bh; ++j)
        for (uint32_t i = 0; i < bw; ++i) {
          Pixel p = im->p[(y * bh + j) * im->w + x * bw + i];
          r += p.r, g += p.g, b += p.b;
        }
      // Rounds half up; dots 0,0,255,255 give (510+2)/4 = 128.
      out->p[y * out->w + x] = Pixel{uint8_t((r + n / 2) / n), uint8_t((g + n / 2) / n),
                                     uint8_t((b + n / 2) / n)};
    }
  return out;
}

double meanBlurredCiede2000(ImageRef a, ImageRef b, bool linear) {
  // Sizes that differ give -1, and an empty picture gives 0.
  if (a->w != b->w || a->h != b->h) return -1;
  size_t n = size_t(a->w) * a->h;
  if (n == 0) return 0;
  Plane pa[3], pb[3];
  blurredChannels(a, pa, linear);
  blurredChannels(b, pb, linear);
  double sum = 0;
  for (size_t i = 0; i < n; ++i)
    sum += ciede2000(labFromSrgb(pa[0].v[i], pa[1].v[i], pa[2].v[i]),
                     labFromSrgb(pb[0].v[i], pb[1].v[i], pb[2].v[i]));
  return sum / double(n);
}

ImagePtr imageBlockMeanLinear(ImageRef im, uint32_t bw, uint32_t bh) {
  if (bw == 0 || bh == 0 || im->w % bw || im->h % bh) return nullptr;
  ImagePtr out(imageNew(im->w / bw, im->h / bh));
  if (!out) return nullptr;
  for (uint32_t y = 0; y < out->h; ++y) {
    for (uint32_t x = 0; x < out->w; ++x) {
      double sum[3] = {0, 0, 0};
      for (uint32_t j = 0; j < bh; ++j) {
        for (uint32_t i = 0; i < bw; ++i) {
          const Pixel& p = im->p[(y * bh + j) * im->w + x * bw + i];
          sum[0] += linearFromSrgb(p.r);
          sum[1] += linearFromSrgb(p.g);
          sum[2] += linearFromSrgb(p.b);
        }
      }
      uint8_t c[3];
      // The same four dots average 0.5 in light and come out 188, not 128.
      for (int k = 0; k < 3; ++k) c[k] = uint8_t(std::lround(srgbFromLinear(sum[k] / (bw * bh))));
      out->p[y * out->w + x] = Pixel{c[0], c[1], c[2]};
    }
  }
  return out;
}

void imageToLightness(ImageRef im) {
  for (uint32_t i = 0; i < im->w * im->h; ++i) {
    Pixel p = im->p[i];
    // Relative luminance uses the same row as labFromSrgb's y, so the grey keeps each pixel's L.
    double y = 0.2126729 * linearFromSrgb(p.r) + 0.7151522 * linearFromSrgb(p.g) +
               0.0721750 * linearFromSrgb(p.b);
    uint8_t g = uint8_t(std::lround(srgbFromLinear(y)));
    im->p[i] = Pixel{g, g, g};
  }
}
