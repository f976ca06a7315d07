#ifndef VORLIX_TESTS_SUPPORT_REFERENCE_SCALE_H
#define VORLIX_TESTS_SUPPORT_REFERENCE_SCALE_H
// The scaler as it worked on a whole picture in memory, before it was fed row
// by row: every destination row gathers its cells from the source array. The
// streaming scaler must give the same bytes. Prints nothing.
#include "image/image.h"

void referenceScale(ImageRef src, ImageRef dst, float asprat);

#endif  // VORLIX_TESTS_SUPPORT_REFERENCE_SCALE_H
