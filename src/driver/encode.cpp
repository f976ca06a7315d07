#include "driver/encode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display.h"
#include "files/bmp_write.h"
#include "files/out_file.h"
#include "hires/dhgr.h"
#include "hires/dither.h"
#include "hires/hgr.h"
#include "hires/lookahead.h"
#include "hires/lores.h"
#include "hires/mono.h"
#include "hires/packbytes.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/frame.h"
#include "shr/shr16_encode.h"
#include "shr/shr640_encode.h"
#include "shr/shr_screen.h"
#include "view/view.h"

namespace {

// Aspect values of the two working rasters: 1.904762 (bit pattern 0x3FF3CF3E)
// and 0.8333333 (0x3F555555, the float nearest 5/6).
constexpr float HIRES_ASPECT = 1.904762f;
constexpr float SHR_ASPECT = 0.8333333f;
// A lo-res block is 7 hi-res dots (3.5 of the 140 pixels) wide and 4 lines
// tall, a double lo-res one half as wide: a picture frames on them as it
// does on the hi-res screen.
constexpr float LORES_ASPECT = HIRES_ASPECT * 7 / 8;
constexpr float DLORES_ASPECT = HIRES_ASPECT * 7 / 16;
// Room for a DHGR screen and its packed stream, which may be a little longer.
constexpr size_t SCREEN_BUF_BYTES = 65536;
// The search depth for `dhgr` or HGR, or 0 for the one-pass dither. The
// composite display has no one-pass dither: there -lookahead 0 decides each
// dot alone.
int lookaheadOf(const Settings& s, bool dhgr) {
  if (s.ntsc && !s.mono) {
    if (!s.lookaheadGiven) return lookaheadCompositeDepth(dhgr);
    return s.lookahead > 0 ? s.lookahead : 1;
  }
  return s.lookahead;
}

// The preview's file name: the base, the mode's tag, the preview format.
std::string previewNameOf(const std::string& base, const Settings& s, const char* mode) {
  return base + mode + (s.xpm ? ".xpm" : ".png");
}

// The screen as display `ds` shows it, at the fewest pixels a line that show
// it exactly (displayLineWidth); null, said, when memory ran out.
ImagePtr shownScreen(const uint8_t* screen, bool dhgr, const DisplaySettings& ds, MessageLog* log) {
  ImagePtr shown(dhgr ? displayDhgrScreenPixels(screen, ds) : displayHgrScreenPixels(screen, ds));
  if (!shown) logPrintf(log, "Out of memory\n");
  return shown;
}

// The screen chosen by search against the display; false, said, when memory ran out.
bool searchScreen(ImageRef im, const Settings& s, bool dhgr, const DisplaySettings& ds,
                  uint8_t* screen, MessageLog* log) {
  LookaheadSettings ls;
  ls.alg = s.alg;
  ls.depth = lookaheadOf(s, dhgr);
  ls.display = ds;
  bool ok = dhgr ? dhgrLookahead(ls, im, screen) : hgrLookahead(ls, im, screen);
  if (!ok) logPrintf(log, "Out of memory\n");
  return ok;
}

// The one-pass dither: with -mono the picture's lightness, one pixel per
// dot, black or the palette's white.
void ditherScreen(ImageRef im, const Settings& s, bool dhgr, uint8_t* screen) {
  if (s.mono && dhgr) {
    dhgrMonoDither(s.alg, im, screen, 0, s.pal.dhgr[0], s.pal.dhgr[15], s.pal.match);
  } else if (s.mono) {
    hgrMonoDither(s.alg, im, screen, 0, s.pal.hgr1[0], s.pal.hgr1[3], s.pal.match);
  } else if (dhgr) {
    dhgrDither(s.alg, im, screen, 0, s.pal);
  } else {
    hgrDither(s.alg, im, screen, 0, s.pal);
  }
}

// The preview of a hi-res screen: the display's rendering, 560 points a
// line, each line twice. The writers repeat each pixel over its points,
// which costs a quarter of rendering and gathering all 560. False, said,
// when memory ran out.
bool hiresPreview(const uint8_t* screen, bool dhgr, const DisplaySettings& ds,
                  const std::string& base, const Settings& s, MessageLog* log, Encoded* out) {
  out->previewFirst = true;
  if (s.noPreview) return true;
  out->preview = shownScreen(screen, dhgr, ds, log);
  if (!out->preview) return false;
  out->previewExp = int(DISPLAY_POINTS / out->preview->w);
  out->previewName = previewNameOf(base, s, dhgr ? "_dhgr" : "_hgr");
  return true;
}

// The BMP of a DHGR screen: the 140-pixel colour view (also of a screen made
// for the composite display), or with -mono its 560 dots.
bool dhgrBmp(const uint8_t* screen, const DisplaySettings& ds, const std::string& base,
             const Settings& s, MessageLog* log, Encoded* out) {
  DisplaySettings view = ds;
  if (view.kind == DISPLAY_COMPOSITE) view.kind = DISPLAY_COLOUR;
  ImagePtr shown = shownScreen(screen, true, view, log);
  if (!shown) return false;
  EncodedFile f;
  f.name = f.napsName = base + "_dhgr.bmp";
  f.apple = false;
  bmp16Bytes(shown.get(), s.pal.dhgr, &f.bytes);
  out->files.push_back(std::move(f));
  return true;
}

// The files of a raw hi-res screen in `screen`: the preview, then the BMP
// or the screen file, packed in place with -pack.
bool hiresFiles(uint8_t* screen, bool dhgr, const DisplaySettings& ds, const std::string& base,
                const Settings& s, MessageLog* log, Encoded* out) {
  bool ok = hiresPreview(screen, dhgr, ds, base, s, log, out);
  if (dhgr && s.bmp) return dhgrBmp(screen, ds, base, s, log, out) && ok;
  uint32_t raw = dhgr ? DHGR_SCREEN_BYTES : HGR_SCREEN_BYTES;
  uint32_t len = s.pack ? packBytesInPlace(screen, raw) : raw;
  // A DHGR screen has the HGR screen's type, $06/$2000: with -naps it keeps
  // ".dhgr" in its name ("photo.dhgr#062000"), so the two never share a name.
  if (s.pack)
    out->files.push_back(encodedFile(base, s, dhgr ? ".08.4001" : ".08.4000", 0x08,
                                     dhgr ? 0x4001 : 0x4000, screen, len));
  else
    out->files.push_back(
        encodedFile(base, s, dhgr ? ".dhgr" : ".hgr", 0x06, 0x2000, screen, len, dhgr));
  return ok;
}

bool encodeHires(ImageRef im, const Settings& s, bool dhgr, const std::string& base,
                 MessageLog* log, Encoded* out) {
  DisplaySettings ds = displayOf(s);
  std::vector<uint8_t> screen(SCREEN_BUF_BYTES);
  if (lookaheadOf(s, dhgr) > 0) {
    if (!searchScreen(im, s, dhgr, ds, screen.data(), log)) return false;
  } else {
    ditherScreen(im, s, dhgr, screen.data());
  }
  return hiresFiles(screen.data(), dhgr, ds, base, s, log, out);
}

// The preview of a lo-res screen: the viewer's rendering of it (560 points
// a line, each line twice), so that -view of the file shows the same.
// False, said, when memory ran out.
bool loresPreview(const uint8_t* screen, bool dlores, const std::string& base, const Settings& s,
                  MessageLog* log, Encoded* out) {
  out->previewFirst = true;
  if (s.noPreview) return true;
  ViewScreen shown;
  shown.kind = ViewScreen::LORES;
  shown.dlores = dlores;
  shown.lores.assign(screen, screen + (dlores ? DLORES_SCREEN_BYTES : LORES_SCREEN_BYTES));
  out->preview.reset(viewRender(shown, displayOf(s)));
  if (!out->preview) {
    logPrintf(log, "Out of memory\n");
    return false;
  }
  out->previewName = previewNameOf(base, s, dlores ? "_dgr" : "_gr");
  return true;
}

// Lo-res or double lo-res: the preview, then the screen, a BIN file loaded
// at $0400 (with -naps a double lo-res one keeps ".dgr" in its name, as a
// DHGR screen keeps ".dhgr"), or with -pack its PackBytes stream as $08
// with the auxiliary types that follow those of the packed hi-res screens.
bool encodeLores(ImageRef im, const Settings& s, bool dlores, const std::string& base,
                 MessageLog* log, Encoded* out) {
  std::vector<uint8_t> screen(SCREEN_BUF_BYTES);
  if (dlores)
    dloresDither(s.alg, im, screen.data(), s.pal);
  else
    loresDither(s.alg, im, screen.data(), s.pal);
  bool ok = loresPreview(screen.data(), dlores, base, s, log, out);
  uint32_t raw = dlores ? DLORES_SCREEN_BYTES : LORES_SCREEN_BYTES;
  uint32_t len = s.pack ? packBytesInPlace(screen.data(), raw) : raw;
  if (s.pack)
    out->files.push_back(encodedFile(base, s, dlores ? ".08.4003" : ".08.4002", 0x08,
                                     dlores ? 0x4003 : 0x4002, screen.data(), len));
  else
    out->files.push_back(
        encodedFile(base, s, dlores ? ".dgr" : ".gr", 0x06, 0x0400, screen.data(), len, dlores));
  return ok;
}

// A super hi-res preview: the dithered working image itself, each pixel twice.
bool shrPreview(ImageRef im, const char* mode, const std::string& base, const Settings& s,
                MessageLog* log, Encoded* out) {
  if (s.noPreview) return true;
  out->preview.reset(imageCopy(im));
  if (!out->preview) {
    logPrintf(log, "Out of memory\n");
    return false;
  }
  out->previewExp = 2;
  out->previewName = previewNameOf(base, s, mode);
  return true;
}

// The standard screen; it too comes before the preview.
bool encodeShr16(ImageRef im, const Settings& s, const std::string& base, const EncodeRun& run,
                 Encoded* out) {
  std::vector<uint8_t> screen(SCREEN_BUF_BYTES);
  uint32_t len = shr16Dither(s.alg, im, s.quality, s.pack, screen.data(), shrSettingsOf(s, run));
  if (len == 0) return false;  // the encoder has said why on standard error
  if (s.pack)
    out->files.push_back(encodedFile(base, s, ".C0.0001", 0xC0, 0x0001, screen.data(), len));
  else
    out->files.push_back(encodedFile(base, s, ".C1.0000", 0xC1, 0x0000, screen.data(), len));
  return shrPreview(im, "_shr", base, s, run.log, out);
}

// The preview of a 640-mode screen: the screen as -view shows it, 640x200,
// each line twice. False, said, when memory ran out.
bool shr640Preview(const uint8_t* screen, const std::string& base, const Settings& s,
                   MessageLog* log, Encoded* out) {
  if (s.noPreview) return true;
  ViewScreen shown;
  std::string why;
  if (viewDecode(VIEW_SHR, screen, SHR_SCREEN_BYTES, &shown, &why))
    out->preview.reset(viewRender(shown, displayOf(s)));
  if (!out->preview) {
    logPrintf(log, "Out of memory\n");
    return false;
  }
  out->previewName = previewNameOf(base, s, "_shr640");
  return true;
}

// The 640-mode screen, of the standard screen's types but with ".640" after
// the picture's name ("photo.640.C1.0000", "photo.640#c10000"), so that one
// picture converted with both -shr and -shr640 keeps both; then its preview,
// rendered before packing.
bool encodeShr640(ImageRef im, const Settings& s, const std::string& base, const EncodeRun& run,
                  Encoded* out) {
  std::vector<uint8_t> screen(SCREEN_BUF_BYTES);
  ShrEncodeSettings es = shrSettingsOf(s, run);
  uint32_t len = shr640Dither(s.alg, im, s.quality, 0, screen.data(), es);
  if (len == 0) return false;  // the encoder has said why on standard error
  if (!shr640Preview(screen.data(), base, s, run.log, out)) return false;
  if (s.pack) {
    obuf ob;
    bool packed = es.pack(screen.data(), SHR_SCREEN_BYTES, &ob);
    out->files.push_back(
        encodedFile(base + SHR640_NAME, s, ".C0.0001", 0xC0, 0x0001, ob.p, packed ? ob.len : 0));
    if (packed) std::free(ob.p);
    return packed;
  }
  out->files.push_back(
      encodedFile(base + SHR640_NAME, s, ".C1.0000", 0xC1, 0x0000, screen.data(), len));
  return true;
}

// The 3200-colour picture encoded into memory, the whole working image at
// hand; the command line's reading encoder (driver/convert) makes the same
// bytes while the picture is still being read.
bool encode3200(ImageRef im, const Settings& s, const std::string& base, const EncodeRun& run,
                Encoded* out) {
  const char* suffix = s.raw ? ".C1.0002" : ".C0.0002";
  int fileType = s.raw ? 0xC1 : 0xC0;
  MemOut mem;
  bool opened = memOpen(mem);
  if (opened && !GS320DitherWith(s.alg, im, s.quality, s.raw ? FTC10002 : FTC00002, mem.f,
                                 shrSettingsOf(s, run)))
    return false;  // the encoder has said why on standard error
  bool closed = opened && memClose(mem);
  out->files.push_back(encodedFile(base, s, suffix, fileType, 0x0002,
                                   reinterpret_cast<const uint8_t*>(mem.bytes),
                                   closed ? mem.len : 0));
  return closed && shrPreview(im, "_3200", base, s, run.log, out);
}

}  // namespace

DisplaySettings displayOf(const Settings& s) {
  DisplaySettings ds;
  ds.kind = s.mono ? DISPLAY_MONO : s.ntsc ? DISPLAY_COMPOSITE : DISPLAY_COLOUR;
  ds.pal = s.pal;
  ds.decoder = s.ntscDecoder;
  return ds;
}

Raster rasterOf(const Settings& s) {
  if (s.grt == GS320 || s.grt == SHR16) return Raster{320, 200, SHR_ASPECT};
  if (s.grt == GR) return Raster{LORES_W, LORES_ROWS, LORES_ASPECT};
  if (s.grt == DGR) return Raster{DLORES_W, LORES_ROWS, DLORES_ASPECT};
  if (s.grt == GS640) return Raster{SHR640_W, SHR640_H, SHR_ASPECT / 2};  // pixels half as wide
  if (s.mono && s.grt == DHGR) return Raster{DHGR_MONO_W, 192, DHGR_MONO_ASPECT};
  if (s.mono) return Raster{HGR_MONO_W, 192, HGR_MONO_ASPECT};
  if (s.ntsc) return Raster{DISPLAY_POINTS, 192, HIRES_ASPECT / 4};  // 4 points a pixel
  return Raster{140, 192, HIRES_ASPECT};
}

EncodedFile encodedFile(const std::string& base, const Settings& s, const char* suffix,
                        int fileType, int auxType, const uint8_t* data, size_t len,
                        bool keepSuffix) {
  EncodedFile f;
  char tag[16];
  std::snprintf(tag, sizeof tag, "#%02x%04x", fileType & 0xFF, auxType & 0xFFFF);
  f.napsName = base + (keepSuffix ? suffix : "") + tag;
  f.name = s.naps ? f.napsName : base + suffix;
  f.fileType = uint8_t(fileType);
  f.auxType = uint16_t(auxType);
  if (len) f.bytes.assign(data, data + len);
  return f;
}

ShrEncodeSettings shrSettingsOf(const Settings& s, const EncodeRun& run) {
  ShrEncodeSettings es;
  es.threads = run.budget ? 0 : 1;
  es.fixedSeed = s.fixedSeed;
  es.seed = s.seed;
  es.budget = run.budget;
  es.log = run.log;
  es.progress = run.progress;
  es.progressCtx = run.progressCtx;
  return es;
}

bool encodePicture(ImageRef im, const Settings& s, const std::string& base, const EncodeRun& run,
                   Encoded* out) {
  if (s.grt == GS320) return encode3200(im, s, base, run, out);
  if (s.grt == SHR16) return encodeShr16(im, s, base, run, out);
  if (s.grt == GR || s.grt == DGR) return encodeLores(im, s, s.grt == DGR, base, run.log, out);
  if (s.grt == GS640) return encodeShr640(im, s, base, run, out);
  return encodeHires(im, s, s.grt == DHGR, base, run.log, out);
}

bool convertPicture(ImageRef picture, const Settings& s, const std::string& base,
                    const EncodeRun& run, Encoded* out, bool* cropMissed) {
  CropRect rect;
  *cropMissed = s.framing.crop.set && !cropRectOf(s.framing.crop, picture->w, picture->h, &rect);
  if (*cropMissed) return false;
  Raster r = rasterOf(s);
  ImagePtr working(imageNew(r.w, r.h));
  if (!working || !imageScaleFramed(picture, working.get(), r.aspect, s.framing, run.log)) {
    logPrintf(run.log, "Out of memory\n");
    return false;
  }
  return encodePicture(working.get(), s, base, run, out);
}
