#ifndef VORLIX_HIRES_HGR_H
#define VORLIX_HIRES_HGR_H
#include <cstdint>

#include "hires/dither.h"
#include "hires/palette.h"
#include "image/image.h"

// Dithers the 140x192 `src` in place to the hi-res colours of `pal` (hgr1 and
// hgr2) and encodes it into `hgr` (at least 8192 bytes, room for the packed
// stream when `pack`). Returns the bytes to write: 8192, the stream length
// when packed, 0 when packing failed. With alg.serpentine odd lines go right
// to left, group by group; an ordered dither tries each group's pixels moved
// by their thresholds (times each palette's spread) and passes no error on.
uint32_t hgrDither(const Dither& alg, ImageRef src, uint8_t* hgr, int pack,
                   const HiresPalette& pal);
// Trial-dithers slots 0..6 of the 9-slot `buf` against the 4-entry `pal`,
// passing each slot's error on to the next slots by the same-row weights of
// the kernel; idx[0..6] receive the entries chosen. With `lab` (the entries'
// CIELAB values) the nearest entry is the nearest by labDist, else by pixelDist.
void dither7(const Dither& alg, Pixel* buf, const Pixel* pal, uint8_t* idx,
             const LabPixel* lab = nullptr);
// Sum of pixelDist over the 7 pixel pairs.
int32_t pixelDist7(const Pixel* pv1, const Pixel* pv2);
// Commits slots 0..6 of `buf` into `im` at (x..x+6, y) and diffuses the
// group's error: every pixel's to the rows below, only the last one's along
// the row. With `reverse` slot 0 is column x+6 and the kernel is mirrored.
void ditherFromBuf(const Dither& alg, const Pixel* buf, ImageRef im, uint32_t x, uint32_t y,
                   bool reverse = false);
// Encodes a group into the two screen bytes hgr[0], hgr[1]: idx[0..6] are its
// pixels' entries (0 black, 1 violet or blue, 2 green or orange, 3 white; any
// other value lights nothing), `shifted` nonzero for the blue and orange palette.
void hgrBytes(const uint8_t* idx, int shifted, uint8_t* hgr);

#endif  // VORLIX_HIRES_HGR_H
