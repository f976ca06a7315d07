#include "image/scale.h"

void imageScale(ImageRef, ImageRef dst, float) { imageClear(dst); }
