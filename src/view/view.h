#ifndef VORLIX_VIEW_VIEW_H
#define VORLIX_VIEW_VIEW_H
// Apple II picture files read back: which format a file holds, its screen
// decoded, and the picture a display shows for it. Every decoder bounds what
// it reads by the file's real length and never sizes memory from a claim.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"
#include "image/image.h"

enum ViewFormat {
  VIEW_UNKNOWN = 0,
  VIEW_HGR,          // 8184 to 8192 bytes ($06/$2000)
  VIEW_DHGR,         // 16384 bytes, auxiliary bank first
  VIEW_HGR_PACKED,   // $08/$4000: PackBytes of the 8192-byte screen
  VIEW_DHGR_PACKED,  // $08/$4001: PackBytes of the 16384-byte screen
  VIEW_FOT,          // $08/$0000-$3FFF: a screen with its mode byte at +$78
  VIEW_SHR,          // $C1/$0000: the 32768-byte super hi-res screen
  VIEW_SHR_PACKED,   // $C0/$0001: the same, PackBytes-compressed
  VIEW_APF,          // $C0/$0002: Apple Preferred Format blocks
  VIEW_SHR3200,      // $C1/$0002: 200 lines, then 200 palettes stored entry 15 first
  VIEW_SHR3201,      // "APP" + 0: 200 reversed palettes, then the packed 32000 pixel bytes
  VIEW_PAINTWORKS,   // $C0/$0000: palette, patterns, packed 200 or 396 lines
  VIEW_LORES,        // 1016 to 1024 bytes: the lo-res screen (text page layout)
  VIEW_DLORES,       // 2048 bytes: the double lo-res screen, auxiliary page first
  VIEW_LORES_PACKED,   // $08/$4002: PackBytes of the 1024-byte lo-res page
  VIEW_DLORES_PACKED,  // $08/$4003: PackBytes of the 2048-byte double lo-res screen
};

// Files larger than this are refused unread (the largest picture the
// formats allow, 1024 lines of 1280 pixels in APF, is about 1.3 MB).
constexpr size_t VIEW_MAX_FILE_BYTES = size_t(4) << 20;

// The format of the file called `name` holding `len` bytes from `data`:
// from a ProDOS-type suffix ("#c00002"), then the extension, then the size
// and content (also after a $06 suffix of no screen's size, the type disk
// tools give any binary file). VIEW_UNKNOWN with the reason in *why when
// nothing fits; a suffix or extension that names a format wins even when the
// bytes disagree (viewDecode then says how).
ViewFormat viewFormatOf(const std::string& name, const uint8_t* data, size_t len, std::string* why);
// A short name for messages ("HGR screen", "Apple Preferred Format picture").
const char* viewFormatName(ViewFormat f);

// A decoded screen, in one of three forms.
struct ViewScreen {
  enum Kind { HIRES, SHR, LORES } kind = HIRES;
  // HIRES: 8192 bytes (HGR) or 16384 (DHGR, auxiliary bank first); `mono`
  // when the file says it is black and white (a $08 mode byte).
  bool dhgr = false;
  bool mono = false;
  std::vector<uint8_t> hires;
  // SHR: `lines` lines of `lineBytes` pixel bytes, each with its control
  // byte and its own 16-entry palette of colour words.
  uint32_t lineBytes = 0;
  uint32_t lines = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> scb;
  std::vector<uint16_t> palettes;  // 16 words per line
  // LORES: the 1024-byte page, or with `dlores` the 2048 bytes of double
  // lo-res (auxiliary page, then main page).
  bool dlores = false;
  std::vector<uint8_t> lores;
};

// Decodes the `len` bytes at `data` as format `f` into *out. False with the
// reason in *why (a phrase, no line end) when the bytes do not hold that
// format: wrong size, a PackBytes stream that ends inside a unit or expands
// beyond the screen, block lengths or counts that disagree. Prints nothing.
[[nodiscard]] bool viewDecode(ViewFormat f, const uint8_t* data, size_t len, ViewScreen* out,
                              std::string* why);

// The double hi-res screen of the two-file form: `aux` and `main` are the
// 8184 to 8192 bytes of the two banks. False with *why when a size is wrong.
[[nodiscard]] bool viewDecodeTwoFiles(const uint8_t* aux, size_t auxLen, const uint8_t* main,
                                      size_t mainLen, ViewScreen* out, std::string* why);
// The name of the other file of the two-file double hi-res form: "x.AUX"
// for "x.BIN" and back, keeping the case of the extension's first letter.
// False for a name that ends in neither. *isAux tells which `other` is.
bool viewCompanionName(const std::string& name, std::string* other, bool* isAux);
// Whether a file named `name` holding `len` bytes is viewed together with its
// companion when one is beside it: it is hi-res sized or smaller and named
// "x.BIN" or "x.AUX". Then *other is the companion's name, *otherIsAux which
// bank it holds.
bool viewPairWanted(const std::string& name, size_t len, std::string* other, bool* otherIsAux);
// Whether a companion of `len` bytes makes the pair (8184 to 8192 bytes).
bool viewPairFits(size_t len);
// The screen of a file and its companion, the banks ordered by `otherIsAux`
// (from viewPairWanted). False with *why when a size is wrong.
[[nodiscard]] bool viewDecodePair(const uint8_t* data, size_t len, const uint8_t* other,
                                  size_t otherLen, bool otherIsAux, ViewScreen* out,
                                  std::string* why);
// How messages name what a pair holds.
constexpr const char* VIEW_PAIR_FORMAT_NAME = "double hi-res screen (two files)";

// The picture `screen` shows, in a new image the caller releases with
// imageFree; null when memory ran out. Hi-res: 560x192 as the display model
// shows it on `display` (monochrome when the file says so); lo-res: 560x192
// in the display's colours, each block 14 points by 4 lines (double lo-res:
// 7 points); super hi-res:
// 4 x lineBytes by `lines` in its own colours (640x200 for a standard
// screen, a 320-mode pixel covering two columns). Shown at preview size,
// every line is written twice.
ImageRef viewRender(const ViewScreen& screen, const DisplaySettings& display);

#endif  // VORLIX_VIEW_VIEW_H
