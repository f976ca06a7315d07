#ifndef VORLIX_WEB_WEB_API_H
#define VORLIX_WEB_WEB_API_H
#include <stddef.h>
#include <stdint.h>

// The C API the browser build exports: plain buffers in and out, no logic of
// its own (the conversion is the command line's, through the same core
// functions). Every result is owned by the caller and released with
// vorlix_result_free. Nothing here prints; messages come back in the result.
extern "C" {

struct VorlixResult;

// The option table as JSON, for the page's controls and their defaults:
// [{"word":"-dither","takesValue":true,"default":"fs","choices":["fs",...],
//   "min":..,"max":..,"usage":"..."} ...]. Static string, not freed.
const char* vorlix_options_json(void);

// Converts one picture: `rgba` is w*h*4 bytes (sRGB, straight alpha, rows top
// to bottom), `name` its file name ("photo.jpg": output names come from it as
// on the command line), `words` the options as the command line takes them,
// separated by '\n' (for example "-dhgr\n-ntsc\n-dither\nbayer8").
// Never null; vorlix_result_ok says whether it worked.
VorlixResult* vorlix_convert(const uint8_t* rgba, uint32_t w, uint32_t h, const char* name,
                             const char* words);

// Shows one Apple II picture file (everything -view reads), named `name`; a
// ProDOS disk image (".po", ".hdv", ".2mg") shows each picture file on it, as
// -view does, with -view's messages. A file that is half of the two-file
// double hi-res form is shown on its own, as -view shows it without its
// companion beside it. The pictures are listed by vorlix_result_picture_*;
// the preview accessors give the first.
VorlixResult* vorlix_view(const uint8_t* data, size_t len, const char* name);
// Shows the two-file double hi-res form: `name` ("x.BIN" or "x.AUX") with
// its companion `other_name`, as -view shows `name` with the other beside it.
// Names or sizes that don't make a pair get a message.
VorlixResult* vorlix_view_pair(const uint8_t* data, size_t len, const char* name,
                               const uint8_t* other, size_t other_len, const char* other_name);
// The name of the file -view shows together with a file of `len` bytes named
// `name`, when that is beside it ("x.AUX" for a hi-res sized "x.BIN", and
// back), or "". Valid until the next call.
const char* vorlix_view_companion(const char* name, size_t len);

// A ProDOS disk image named `image_name` (".po", ".hdv" or ".2mg") holding
// the files of the given results (the Apple II files each conversion made),
// as -disk would make a new image of them; `blocks` 0 for the default size.
VorlixResult* vorlix_disk_image(const char* image_name, VorlixResult* const* results,
                                size_t count, uint32_t blocks);

// Asks a running conversion to stop (super hi-res searches check it between
// lines); set from the page's side through shared state, or ignored when the
// worker is simply terminated.
void vorlix_cancel(void);

int vorlix_result_ok(const VorlixResult* r);
// The messages the command line would print for this picture (standard output
// and standard error lines, in order), '\n'-separated; "" when none.
const char* vorlix_result_message(const VorlixResult* r);
// Files made: for conversion the Apple II file(s) (and a BMP with -bmp); for a
// disk image the image. Names as the command line writes them; the #TTAAAA
// name is vorlix_result_file_naps_name.
size_t vorlix_result_file_count(const VorlixResult* r);
const char* vorlix_result_file_name(const VorlixResult* r, size_t i);
const char* vorlix_result_file_naps_name(const VorlixResult* r, size_t i);
const uint8_t* vorlix_result_file_data(const VorlixResult* r, size_t i);
size_t vorlix_result_file_size(const VorlixResult* r, size_t i);
// The screen as its display shows it, as the preview PNG holds it (RGBA,
// alpha 255), and the preview's file name ("photo_dhgr.png").
uint32_t vorlix_result_preview_width(const VorlixResult* r);
uint32_t vorlix_result_preview_height(const VorlixResult* r);
const uint8_t* vorlix_result_preview_rgba(const VorlixResult* r);
const char* vorlix_result_preview_name(const VorlixResult* r);
// The pictures a view shows (none for a conversion): the file's, or each
// picture file of a disk image in directory order, named by its path on the
// disk ("PICTURES/PHOTO"), its PNG named as -view writes it
// ("photos.po.PICTURES.PHOTO.png"); pixels as vorlix_result_preview_rgba.
size_t vorlix_result_picture_count(const VorlixResult* r);
const char* vorlix_result_picture_name(const VorlixResult* r, size_t i);
const char* vorlix_result_picture_file_name(const VorlixResult* r, size_t i);
uint32_t vorlix_result_picture_width(const VorlixResult* r, size_t i);
uint32_t vorlix_result_picture_height(const VorlixResult* r, size_t i);
const uint8_t* vorlix_result_picture_rgba(const VorlixResult* r, size_t i);
void vorlix_result_free(VorlixResult* r);

// Progress of a super hi-res search: the page's worker sets a JS function
// Module.vorlixProgress(done, total) that the core calls between lines.
}

#endif  // VORLIX_WEB_WEB_API_H
