/*
 * Exports the browser build's C functions, each building a heap VorlixResult that the caller reads
 * through the vorlix_result_* accessors and frees with vorlix_result_free. A conversion parses
 * '\n'-separated option words into Settings, copies the RGBA pixels into an image, runs
 * convertPicture and gathers its files, preview and logged lines. A view checks the size, finds
 * the format, decodes one file, a disk image's picture files or a hi-res pair, and renders each
 * screen to RGBA. vorlix_convert, vorlix_view and vorlix_view_pair call initTables first.
 */
#include "web/web_api.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "disk/disk_image.h"
#include "driver/encode.h"
#include "driver/options.h"
#include "files/read_limits.h"
#include "hires/screen.h"
#include "image/message_log.h"
#include "shr/shr_encode.h"
#include "view/view.h"
#include "view/view_disk.h"

// Glue only: words, pixels and bytes in, the core's results out.

struct VorlixFile {
  // name is the file name as the command line writes it; napsName is the same file under its
  // #TTAAAA form.
  std::string name, napsName;
  // Only files with apple set go into a disk image made by vorlix_disk_image; the image it returns
  // sets it false.
  bool apple = true;
  uint8_t fileType = 0;
  uint16_t auxType = 0;
  std::vector<uint8_t> bytes;
};

struct VorlixResult {
  bool ok = false;
  std::string message;
  // Set by convertInto; vorlix_disk_image names each Apple file of this result by it.
  std::string stem;  // the picture's name without its extension: its ProDOS name on a disk
  std::vector<VorlixFile> files;
  uint32_t previewW = 0, previewH = 0;
  std::vector<uint8_t> previewRgba;
  std::string previewName;
  // What a view shows: the file's one picture, or each picture of a disk image.
  struct Picture {
    std::string name, fileName;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
  };
  std::vector<Picture> pictures;
};

namespace {

// The read-only tables the command line fills at start-up, filled once here.
void initTables() {
  // A function-local static initializer runs once across all calls, so the tables are filled
  // before the first conversion or view and never again.
  static const bool done = [] {
    initGreyPals();
    initBaseAddrs();
    return true;
  }();
  (void)done;
}

#ifdef __EMSCRIPTEN__
// The page's worker hears of a super hi-res search's lines through
// Module.vorlixProgress(done, total), when it has set one.
EM_JS(void, tellPage, (int done, int total), {
  if (Module["vorlixProgress"]) Module["vorlixProgress"](done, total);
});
#else
void tellPage(int, int) {}
#endif

void tellProgress(void*, int done, int total) { tellPage(done, total); }

// The words of `text`, one a line; empty lines are no words.
std::vector<std::string> wordsOf(const char* text) {
  std::vector<std::string> words;
  std::string word;
  // The loop's only exit is at the terminating NUL, after the last word is flushed:
  // "-dhgr\n\n-ntsc" gives two words, and a null text none. A '\r' before '\n' stays in the word.
  for (const char* c = text ? text : "";; ++c) {
    if (*c && *c != '\n') {
      word += *c;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
    if (!*c) return words;
  }
}

// The preview as its file holds it: each pixel `exp` times across, each row twice, alpha 255.
void setPreview(VorlixResult* r, ImageRef im, int exp, const std::string& name) {
  // A 280x192 image with exp 2 gives a 560x384 preview.
  r->previewW = im->w * uint32_t(exp);
  r->previewH = im->h * 2;
  r->previewName = name;
  r->previewRgba.resize(size_t(r->previewW) * r->previewH * 4);
  uint8_t* out = r->previewRgba.data();
  for (uint32_t y = 0; y < r->previewH; ++y) {
    // Output rows y and y+1 (y even) read the same source row; each source pixel repeats exp times
    // across.
    const Pixel* row = im->p + size_t(y / 2) * im->w;
    for (uint32_t x = 0; x < r->previewW; ++x, out += 4) {
      Pixel p = row[x / uint32_t(exp)];
      out[0] = p.r;
      out[1] = p.g;
      out[2] = p.b;
      out[3] = 255;
    }
  }
}

// The picture's pixels without alpha: the stored colours, as the PNG reader keeps them.
ImagePtr pictureOf(const uint8_t* rgba, uint32_t w, uint32_t h) {
  ImagePtr im(imageNew(w, h));
  if (!im) return im;
  for (size_t i = 0; i < size_t(w) * h; ++i)
    im->p[i] = Pixel{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
  return im;
}

// The conversion's outputs into the result; false when a file could not be made.
bool takeEncoded(VorlixResult* r, const Encoded& e) {
  bool ok = true;
  for (const EncodedFile& f : e.files) {
    // An empty file stands for one that could not be written; the rest are still kept, so a failed
    // result can hold some files.
    if (f.bytes.empty()) {
      r->message += "Can't write file '" + f.name + "'\n";
      ok = false;
      continue;
    }
    r->files.push_back(VorlixFile{f.name, f.napsName, f.apple, f.fileType, f.auxType, f.bytes});
  }
  if (e.preview) setPreview(r, e.preview.get(), e.previewExp, e.previewName);
  return ok;
}

// Converts into `r`; false after its message.
bool convertInto(VorlixResult* r, const uint8_t* rgba, uint32_t w, uint32_t h,
                 const std::string& name, const char* words) {
  Settings s;
  std::string said;
  bool parsed = settingsFromWords(wordsOf(words), &s, &said);
  r->message += said;
  if (!parsed) return false;
  char why[256];
  // One message covers every refusal, null pixels and zero sizes included, worded by
  // readAreaMessage from the size and limits.
  if (!rgba || w == 0 || h == 0 || !readAreaOk(s.limits, w, h) || !imageSizeOk(w, h)) {
    readAreaMessage(why, sizeof why, w, h, s.limits);
    r->message += std::string(why) + "\n";
    return false;
  }
  ImagePtr picture = pictureOf(rgba, w, h);
  if (!picture) {
    r->message += "Out of memory\n";
    return false;
  }
  // "photo.jpg" gives "photo", "a.b.png" gives "a.b", and a name without a dot stays whole.
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  r->stem = base;
  MessageLog log;
  // With live off, the run's lines are read back from log.held after it ends and appended to the
  // message.
  log.live = false;
  log.quiet = s.quiet;
  Encoded e;
  bool cropMissed = false;
  EncodeRun run;
  run.log = &log;
  run.progress = tellProgress;
  bool converted = convertPicture(picture.get(), s, base, run, &e, &cropMissed);
  r->message += log.held;
  if (cropMissed)
    r->message += "vorlix: " + name + ": the rectangle -crop " + cropGeometryText(s.framing.crop) +
                  " lies outside the picture\n";
  // takeEncoded is on the left of && so it runs even when the conversion failed, keeping whatever
  // files and preview were made.
  return takeEncoded(r, e) && converted;
}

// A picture a view shows, named `name`, saved as `fileName`; the first is
// also the result's preview.
bool addPicture(VorlixResult* r, const ViewScreen& screen, const std::string& name,
                const std::string& fileName) {
  // A view has no options, so the screen is drawn with the default settings' display.
  ImagePtr im(viewRender(screen, displayOf(Settings())));
  if (!im) {
    r->message += "Out of memory\n";
    return false;
  }
  // A scratch result turns the render into RGBA with each row doubled, 560x192 into 560x384, and
  // the picture then takes over its buffer.
  VorlixResult one;
  setPreview(&one, im.get(), 1, fileName);
  if (r->pictures.empty()) setPreview(r, im.get(), 1, fileName);
  r->pictures.push_back(VorlixResult::Picture{name, fileName, one.previewW, one.previewH,
                                              std::move(one.previewRgba)});
  return true;
}

// VIEW_MAX_FILE_BYTES is 4 << 20, the 4 MiB the message names; a file of exactly that size is
// still read.
bool tooLarge(VorlixResult* r, size_t len, const std::string& name) {
  if (len <= VIEW_MAX_FILE_BYTES) return false;
  r->message += "Can't view '" + name + "': it is larger than any Apple II picture (4 MiB)\n";
  return true;
}

// Shows one file into `r`; false after its message.
bool viewInto(VorlixResult* r, const uint8_t* data, size_t len, const std::string& name) {
  if (tooLarge(r, len, name)) return false;
  std::string why;
  // why is set by viewFormatOf when no format fits and by viewDecode when the bytes disagree, so
  // one message serves both.
  ViewFormat f = viewFormatOf(name, data, len, &why);
  ViewScreen screen;
  if (f == VIEW_UNKNOWN || !viewDecode(f, data, len, &screen, &why)) {
    r->message += "Can't view '" + name + "': " + why + "\n";
    return false;
  }
  r->message += "Viewing '" + name + "': " + viewFormatName(f) + "\n";
  return addPicture(r, screen, name, name + ".png");
}

// Shows each picture file of the disk image `name` into `r`, as -view does;
// false when the image or any picture could not be shown.
bool viewImageInto(VorlixResult* r, const uint8_t* data, size_t len, const std::string& name) {
  // diskImageCheck works on a std::vector, so the input is copied; offset and blocks then locate
  // the volume within it.
  std::vector<uint8_t> bytes(data, data + len);
  size_t offset = 0, blocks = 0;
  ProdosVolume vol;
  std::string why;
  if (!diskImageCheck(bytes, diskContainerOf(name), &offset, &blocks, &vol, &why)) {
    r->message += "Can't view '" + name + "': " + why + "\n";
    return false;
  }
  std::vector<ViewDiskPicture> found = viewDiskPictures(bytes.data() + offset, blocks, vol);
  // A disk with no picture file fails; a picture that fails to decode marks the result failed, but
  // the rest are still shown.
  bool ok = !found.empty();
  for (const ViewDiskPicture& p : found) {
    std::string word = name + "/" + p.path;
    ViewScreen screen;
    if (!viewDecode(p.format, p.data.data(), p.data.size(), &screen, &why)) {
      r->message += "Can't view '" + word + "': " + why + "\n";
      ok = false;
      continue;
    }
    r->message += "Viewing '" + word + "': " + viewFormatName(p.format) + "\n";
    // addPicture is left of && so it still runs after an earlier failure.
    ok = addPicture(r, screen, p.path, viewDiskPictureName(name, p.path) + ".png") && ok;
  }
  if (found.empty()) r->message += "Can't view '" + name + "': no picture files on the disk\n";
  return ok;
}

// Shows the two-file form, `name` and its companion `otherName`, as -view
// shows `name` with its companion beside it.
bool viewPairInto(VorlixResult* r, const uint8_t* data, size_t len, const std::string& name,
                  const uint8_t* other, size_t otherLen, const std::string& otherName) {
  // || stops at the first oversized file, so only its message is added.
  if (tooLarge(r, len, name) || tooLarge(r, otherLen, otherName)) return false;
  std::string want, why;
  bool otherIsAux = false;
  // The companion must be exactly the name viewPairWanted gives, case included, and 8184 to 8192
  // bytes; every mismatch gets the same message.
  if (!viewPairWanted(name, len, &want, &otherIsAux) || want != otherName ||
      !viewPairFits(otherLen)) {
    r->message += "Can't view '" + name + "' with '" + otherName +
                  "': they are not the two halves of a double hi-res picture (x.BIN and x.AUX, "
                  "8184 to 8192 bytes each)\n";
    return false;
  }
  ViewScreen screen;
  if (!viewDecodePair(data, len, other, otherLen, otherIsAux, &screen, &why)) {
    r->message += "Can't view '" + name + "': " + why + "\n";
    return false;
  }
  r->message += "Viewing '" + name + "': " + VIEW_PAIR_FORMAT_NAME + "\n";
  return addPicture(r, screen, name, name + ".png");
}

}  // namespace

extern "C" {

const char* vorlix_options_json(void) {
  // Built on the first call; the static keeps the returned pointer valid for the rest of the run.
  static const std::string json = optionsJson();
  return json.c_str();
}

VorlixResult* vorlix_convert(const uint8_t* rgba, uint32_t w, uint32_t h, const char* name,
                             const char* words) {
  initTables();
  VorlixResult* r = new VorlixResult;
  r->ok = convertInto(r, rgba, w, h, name ? name : "picture.png", words);
  return r;
}

VorlixResult* vorlix_view(const uint8_t* data, size_t len, const char* name) {
  initTables();
  VorlixResult* r = new VorlixResult;
  // For null data a pointer to this byte is passed with len 0, so the decoders never get a null
  // pointer.
  static const uint8_t none = 0;
  std::string n = name ? name : "";
  if (!data) len = 0;
  // Whether the bytes are a disk image is decided by the name alone.
  if (diskContainerOf(n) != DISK_NONE)
    r->ok = viewImageInto(r, data ? data : &none, len, n);
  else
    r->ok = viewInto(r, data ? data : &none, len, n);
  return r;
}

VorlixResult* vorlix_view_pair(const uint8_t* data, size_t len, const char* name,
                               const uint8_t* other, size_t other_len, const char* other_name) {
  initTables();
  VorlixResult* r = new VorlixResult;
  static const uint8_t none = 0;
  r->ok = viewPairInto(r, data ? data : &none, data ? len : 0, name ? name : "",
                       other ? other : &none, other ? other_len : 0, other_name ? other_name : "");
  return r;
}

const char* vorlix_view_companion(const char* name, size_t len) {
  // One string shared by all calls, so the returned pointer holds only until the next call.
  static std::string other;
  bool isAux = false;
  // Cleared when no companion applies, so the answer is "" rather than the previous name.
  if (!viewPairWanted(name ? name : "", len, &other, &isAux)) other.clear();
  return other.c_str();
}

VorlixResult* vorlix_disk_image(const char* image_name, VorlixResult* const* results, size_t count,
                                uint32_t blocks) {
  VorlixResult* r = new VorlixResult;
  std::string path = image_name ? image_name : "";
  std::vector<DiskFile> files;
  for (size_t i = 0; i < count; ++i)
    for (const VorlixFile& f : results[i]->files)
      if (f.apple) files.push_back(DiskFile{results[i]->stem, f.fileType, f.auxType, f.bytes});
  VorlixFile image;
  image.name = image.napsName = path;
  image.apple = false;
  std::string why;
  if (!diskImageMake(path, blocks, files, prodosNow(), &image.bytes, &why)) {
    r->message = "Can't write disk image '" + path + "': " + why + "\n";
    return r;
  }
  r->files.push_back(std::move(image));
  r->ok = true;
  return r;
}

void vorlix_cancel(void) {}

// Only this accessor accepts null; the others dereference r, and the indexed ones need i below the
// matching count, which they do not check.
int vorlix_result_ok(const VorlixResult* r) { return r && r->ok; }
const char* vorlix_result_message(const VorlixResult* r) { return r->message.c_str(); }
size_t vorlix_result_file_count(const VorlixResult* r) { return r->files.size(); }
const char* vorlix_result_file_name(const VorlixResult* r, size_t i) {
  return r->files[i].name.c_str();
}
const char* vorlix_result_file_naps_name(const VorlixResult* r, size_t i) {
  return r->files[i].napsName.c_str();
}
const uint8_t* vorlix_result_file_data(const VorlixResult* r, size_t i) {
  return r->files[i].bytes.data();
}
size_t vorlix_result_file_size(const VorlixResult* r, size_t i) { return r->files[i].bytes.size(); }
uint32_t vorlix_result_preview_width(const VorlixResult* r) { return r->previewW; }
uint32_t vorlix_result_preview_height(const VorlixResult* r) { return r->previewH; }
const uint8_t* vorlix_result_preview_rgba(const VorlixResult* r) {
  // Null rather than a pointer into an empty buffer when no preview was made, as after a failed
  // view.
  return r->previewRgba.empty() ? nullptr : r->previewRgba.data();
}
const char* vorlix_result_preview_name(const VorlixResult* r) { return r->previewName.c_str(); }
size_t vorlix_result_picture_count(const VorlixResult* r) { return r->pictures.size(); }
const char* vorlix_result_picture_name(const VorlixResult* r, size_t i) {
  return r->pictures[i].name.c_str();
}
const char* vorlix_result_picture_file_name(const VorlixResult* r, size_t i) {
  return r->pictures[i].fileName.c_str();
}
uint32_t vorlix_result_picture_width(const VorlixResult* r, size_t i) { return r->pictures[i].w; }
uint32_t vorlix_result_picture_height(const VorlixResult* r, size_t i) { return r->pictures[i].h; }
const uint8_t* vorlix_result_picture_rgba(const VorlixResult* r, size_t i) {
  return r->pictures[i].rgba.data();
}
void vorlix_result_free(VorlixResult* r) { delete r; }

}  // extern "C"
