#ifndef VORLIX_IMAGE_SCALE_H
#define VORLIX_IMAGE_SCALE_H
#include "image/image.h"
#include "image/message_log.h"

// Clears `dst` and fills it with `src` resized by one factor so that it fits,
// centred, each destination pixel the area-weighted mean of its footprint.
// `asprat` is the width/height ratio of a destination pixel's footprint.
// Prints the three "xfact/srcw/dstw" lines to `log`, except for an empty
// source, which leaves `dst` black and prints nothing.
void imageScale(ImageRef src, ImageRef dst, float asprat, MessageLog* log = nullptr);

#endif  // VORLIX_IMAGE_SCALE_H
