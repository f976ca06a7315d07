#ifndef VORLIX_TESTS_FUZZ_FUZZ_VIEW_H
#define VORLIX_TESTS_FUZZ_FUZZ_VIEW_H
// What every viewer fuzz target checks: a decoder refuses with a reason or
// gives a screen whose parts agree with each other and with the bounds on
// what a file may claim, and that screen renders at the size it promises.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/display.h"
#include "image/image.h"
#include "view/view.h"

inline void checkScreen(const ViewScreen& s) {
  if (s.kind == ViewScreen::HIRES && s.hires.size() != (s.dhgr ? 16384u : 8192u)) std::abort();
  if (s.kind == ViewScreen::LORES && s.lores.size() != (s.dlores ? 2048u : 1024u)) std::abort();
  if (s.kind != ViewScreen::SHR) return;
  if (s.lines == 0 || s.lines > 1024 || s.lineBytes == 0 || s.lineBytes > 640) std::abort();
  if (s.pixels.size() != size_t(s.lines) * s.lineBytes || s.scb.size() != s.lines ||
      s.palettes.size() != 16 * size_t(s.lines))
    std::abort();
}

// Decodes `data` as `f`; on success checks and renders the screen: hi-res
// on the colour display, and with `everyDisplay` on the composite and
// monochrome ones too (slower, so only for some inputs).
inline void viewChecked(ViewFormat f, const uint8_t* data, size_t size, bool everyDisplay = true) {
  ViewScreen s;
  std::string why;
  if (!viewDecode(f, data, size, &s, &why)) {
    if (why.empty()) std::abort();  // a refusal always says why
    return;
  }
  checkScreen(s);
  for (DisplayKind kind : {DISPLAY_COLOUR, DISPLAY_COMPOSITE, DISPLAY_MONO}) {
    DisplaySettings ds;
    ds.kind = kind;
    ImageRef im = viewRender(s, ds);
    if (!im) return;
    uint32_t w = s.kind == ViewScreen::SHR ? 4 * s.lineBytes : 560;
    uint32_t h = s.kind == ViewScreen::SHR ? s.lines : 192;
    bool sized = im->w == w && im->h == h;
    imageFree(im);
    if (!sized) std::abort();
    if (s.kind != ViewScreen::HIRES || !everyDisplay) return;  // only hi-res depends on it
  }
}

#endif  // VORLIX_TESTS_FUZZ_FUZZ_VIEW_H
