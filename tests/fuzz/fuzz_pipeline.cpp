// Fuzz target: a picture decoded from the fuzz bytes is read and scaled row by
// row the way the driver does it, and encoded in every mode; every encoded
// file decodes back to the dithered picture. The streamed scaling must equal
// the whole picture read and scaled by the reference scaler. The first byte
// picks the reader, the kernel, the hi-res palette and whether the
// monochrome screens and the two super hi-res passes run; the rest is the
// file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/picture_read.h"
#include "fuzz/fuzz_reader.h"
#include "hires/dhgr.h"
#include "hires/hgr.h"
#include "hires/mono.h"
#include "hires/screen.h"
#include "shr/palette_search.h"
#include "shr/shr16_encode.h"
#include "shr/shr_encode.h"
#include "shr/shr_screen.h"
#include "support/apf_walk.h"
#include "support/reference_scale.h"
#include "support/screen_decode.h"
#include "support/shr_screen_read.h"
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

// The fuzz bytes as a stream, opened the way the driver opens the file.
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

// The fuzz input of one run: the reader, the bytes and the whole picture.
struct Input {
  PictureKind kind;
  const uint8_t* data;
  size_t size;
  ImageRef whole;
};

// Reads and scales into `dst` as the driver does; the result must be the
// reference scaler's over the whole picture, and a read must succeed exactly
// when the whole read does.
bool decodeScaled(const Input& in, ImageRef dst, float asprat) {
  std::FILE* f = openBytes(in.kind, in.data, in.size);
  if (!f) return false;
  bool ok = readScaled(in.kind, f, fuzzLimits(), dst, asprat);
  std::fclose(f);
  check(ok == (in.whole != nullptr));
  if (!ok) return false;
  ImageRef want = imageNew(dst->w, dst->h);
  referenceScale(in.whole, want, asprat);
  check(std::memcmp(want->p, dst->p, size_t(dst->w) * dst->h * 3) == 0);
  imageFree(want);
  return true;
}

// Encodes the scaled picture raw and packed for `palette`; both must show the
// dithered picture.
void checkHires(ImageRef scaled, DitherType alg, bool dhgr, const TestPalette& palette) {
  const HiresPalette& pal = palette.pal;
  std::memcpy(sm->p, scaled->p, 140 * 192 * 3);
  uint32_t len = dhgr ? dhgrDither(alg, sm, screen, 0, pal) : hgrDither(alg, sm, screen, 0, pal);
  std::vector<uint8_t> raw(screen, screen + len);
  check(len == (dhgr ? 16384u : 8192u));
  check(equalsImage(dhgr ? decodeDhgrScreen(raw.data(), palette.shown)
                         : decodeHgrScreen(raw.data(), palette.shown),
                    sm));
  std::memcpy(sm->p, scaled->p, 140 * 192 * 3);
  len = dhgr ? dhgrDither(alg, sm, screen, 1, pal) : hgrDither(alg, sm, screen, 1, pal);
  bool ok = false;
  check(unpackBytes(screen, len, &ok) == raw && ok);
}

// The monochrome screens: one pixel per dot, showing the dithered dots.
void checkMono(const Input& in, DitherType alg, const HiresPalette& pal) {
  for (bool dhgr : {false, true}) {
    ImageRef dots = imageNew(dhgr ? DHGR_MONO_W : HGR_MONO_W, 192);
    check(dots != nullptr);
    check(decodeScaled(in, dots, dhgr ? DHGR_MONO_ASPECT : HGR_MONO_ASPECT));
    Pixel black = dhgr ? pal.dhgr[0] : pal.hgr1[0], white = dhgr ? pal.dhgr[15] : pal.hgr1[3];
    uint32_t len = dhgr ? dhgrMonoDither(alg, dots, screen, 0, black, white, pal.match)
                        : hgrMonoDither(alg, dots, screen, 0, black, white, pal.match);
    check(len == (dhgr ? 16384u : 8192u));
    check(equalsImage(dhgr ? decodeDhgrMono(screen, black, white)
                           : decodeHgrMono(screen, black, white),
                      dots));
    imageFree(dots);
  }
}

void checkShr(ImageRef scaled, DitherType alg) {
  std::memcpy(gm->p, scaled->p, 320 * 200 * 3);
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

// The standard screen, raw and packed: it shows the dithered picture, and the
// packed stream expands to it.
void checkShr16(ImageRef scaled, DitherType alg) {
  std::memcpy(gm->p, scaled->p, 320 * 200 * 3);
  ShrEncodeSettings settings;
  settings.fixedSeed = true;
  settings.seed = 1234;
  uint32_t len = shr16Dither(alg, gm, 1, 0, screen, settings);
  check(len == SHR_SCREEN_BYTES);
  std::vector<uint8_t> raw(screen, screen + len);
  ShrScreen shr;
  std::string err;
  check(shrScreenRead(raw, &shr, &err));
  check(equalsImage(shrScreenShow(shr), gm));
  std::memcpy(gm->p, scaled->p, 320 * 200 * 3);
  len = shr16Dither(alg, gm, 1, 1, screen, settings);
  bool ok = false;
  check(len > 0 && unpackBytes(screen, len, &ok) == raw && ok);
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
  PictureKind kind = kinds[(data[0] & 0x03) % 3];
  Input in{kind, data + 1, size - 1, decodeWhole(kind, data + 1, size - 1)};
  if (!decodeScaled(in, sm, 1.904762f)) {
    imageFree(in.whole);
    return 0;
  }
  DitherType alg = (data[0] & 0x10) ? ATKIN : EDIFF;
  static const std::vector<TestPalette> palettes = testPalettes();  // built once, read only
  const TestPalette& palette = palettes[(data[0] >> 6) % palettes.size()];
  ImageRef scaled = imageCopy(sm);
  checkHires(scaled, alg, false, palette);
  checkHires(scaled, alg, true, palette);
  imageFree(scaled);
  if (data[0] & 0x08) checkMono(in, alg, palette.pal);
  // The slow ones: only for some inputs.
  if ((data[0] & 0x24) && decodeScaled(in, gm, 0.8333333f)) {
    scaled = imageCopy(gm);
    if (data[0] & 0x20) checkShr(scaled, alg);
    if (data[0] & 0x04) checkShr16(scaled, alg);
    imageFree(scaled);
  }
  imageFree(in.whole);
  return 0;
}
