// Fuzz target: a picture decoded from the fuzz bytes is read and scaled row by
// row the way the driver does it, and encoded in all three modes; every
// encoded file decodes back to the dithered picture. The streamed scaling
// must equal the whole picture read and scaled by the reference scaler. The
// first byte picks the reader and the kernel; the rest is the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/picture_read.h"
#include "fuzz/fuzz_reader.h"
#include "hires/dhgr.h"
#include "hires/hgr.h"
#include "hires/screen.h"
#include "shr/palette_search.h"
#include "shr/shr_encode.h"
#include "support/apf_walk.h"
#include "support/reference_scale.h"
#include "support/screen_decode.h"
#include "support/unpack.h"

namespace {

uint8_t screen[65536];
ImageRef sm;
ImageRef gm;

void check(bool ok) {
  if (!ok) std::abort();
}

bool equalsImage(const std::vector<Pixel>& shown, ImageRef im) {
  if (shown.size() != size_t(im->w) * im->h) return false;
  for (size_t i = 0; i < shown.size(); ++i)
    if (!(shown[i] == im->p[i])) return false;
  return true;
}

// Encodes the scaled picture raw and packed; both must show the dithered picture.
void checkHires(ImageRef scaled, DitherType alg, bool dhgr) {
  std::memcpy(sm->p, scaled->p, 140 * 192 * 3);
  uint32_t len = dhgr ? dhgrDither(alg, sm, screen, 0) : hgrDither(alg, sm, screen, 0);
  std::vector<uint8_t> raw(screen, screen + len);
  check(len == (dhgr ? 16384u : 8192u));
  check(equalsImage(dhgr ? decodeDhgrScreen(raw.data()) : decodeHgrScreen(raw.data()), sm));
  std::memcpy(sm->p, scaled->p, 140 * 192 * 3);
  len = dhgr ? dhgrDither(alg, sm, screen, 1) : hgrDither(alg, sm, screen, 1);
  bool ok = false;
  check(unpackBytes(screen, len, &ok) == raw && ok);
}

void checkShr(DitherType alg) {
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  if (!f) return;
  ShrEncodeSettings settings;
  settings.fixedSeed = true;
  settings.seed = 1234;
  bool written = GS320DitherWith(alg, gm, 1, FTC00002, f, settings);
  std::fclose(f);
  std::vector<uint8_t> file(buf, buf + size);
  std::free(buf);
  check(written);
  ApfFile apf;
  std::string err;
  check(apfWalk(file, &apf, &err));
  check(equalsImage(apfRender(apf), gm));
}

std::FILE* openBytes(PictureKind kind, const uint8_t* data, size_t size) {
  return fmemopen(const_cast<uint8_t*>(data), size, kind == PICTURE_XPM ? "r" : "rb");
}

// The whole picture, as the tests and the reference scaler take it.
ImageRef decodeWhole(PictureKind kind, const uint8_t* data, size_t size) {
  std::FILE* f = openBytes(kind, data, size);
  if (!f) return nullptr;
  ImageRef im = readPicture(kind, f, fuzzLimits());
  std::fclose(f);
  return im;
}

// Reads and scales into `dst` as the driver does; the result must be the
// reference scaler's over the whole picture, and a read must succeed exactly
// when the whole read does.
bool decodeScaled(PictureKind kind, const uint8_t* data, size_t size, ImageRef whole,
                  ImageRef dst, float asprat) {
  std::FILE* f = openBytes(kind, data, size);
  if (!f) return false;
  bool ok = readScaled(kind, f, fuzzLimits(), dst, asprat);
  std::fclose(f);
  check(ok == (whole != nullptr));
  if (!ok) return false;
  ImageRef want = imageNew(dst->w, dst->h);
  referenceScale(whole, want, asprat);
  check(std::memcmp(want->p, dst->p, size_t(dst->w) * dst->h * 3) == 0);
  imageFree(want);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);  // the scaler's lines and progress
  initBaseAddrs();
  initGreyPals();
  sm = imageNew(140, 192);
  gm = imageNew(320, 200);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const PictureKind kinds[3] = {PICTURE_XPM, PICTURE_PNG, PICTURE_JPG};
  PictureKind kind = kinds[data[0] % 3];
  ImageRef whole = decodeWhole(kind, data + 1, size - 1);
  if (decodeScaled(kind, data + 1, size - 1, whole, sm, 1.904762f)) {
    DitherType alg = (data[0] & 0x10) ? ATKIN : EDIFF;
    ImageRef scaled = imageCopy(sm);
    checkHires(scaled, alg, false);
    checkHires(scaled, alg, true);
    imageFree(scaled);
    // The slow one, only for some inputs.
    if ((data[0] & 0x20) && decodeScaled(kind, data + 1, size - 1, whole, gm, 0.8333333f))
      checkShr(alg);
  }
  imageFree(whole);
  return 0;
}
