#ifndef VORLIX_TESTS_SUPPORT_DITHER_CASES_H
#define VORLIX_TESTS_SUPPORT_DITHER_CASES_H
#include <string>
#include <vector>

#include "hires/dither.h"

// Every dither -dither names, with the whole error and rows left to right,
// then some with -serpentine and a -diffusion below 1.
std::vector<Dither> testDithers();
// "jarvis serpentine diffusion 2048/4096", for SCOPED_TRACE.
std::string ditherLabel(const Dither& d);

#endif  // VORLIX_TESTS_SUPPORT_DITHER_CASES_H
