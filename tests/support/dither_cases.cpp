#include "support/dither_cases.h"

std::vector<Dither> testDithers() {
  std::vector<Dither> all;
  for (int k = 0; k < KERNEL_COUNT; ++k) {
    Dither d;
    d.kernel = DitherKernel(k);
    all.push_back(d);
  }
  for (DitherKernel k : {KERNEL_FS, KERNEL_ATKINSON, KERNEL_JARVIS, KERNEL_SIERRA_LITE}) {
    Dither d;
    d.kernel = k;
    d.serpentine = true;
    d.diffusion = k == KERNEL_FS ? DIFFUSION_FULL : DIFFUSION_FULL / 2;
    all.push_back(d);
  }
  Dither weak;
  weak.diffusion = DIFFUSION_FULL * 3 / 4;
  all.push_back(weak);
  return all;
}

std::string ditherLabel(const Dither& d) {
  std::string s = ditherKernelName(d.kernel);
  if (d.serpentine) s += " serpentine";
  if (d.diffusion != DIFFUSION_FULL) s += " diffusion " + std::to_string(d.diffusion) + "/4096";
  return s;
}
