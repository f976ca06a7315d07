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

// Shows one Apple II picture file (everything -view reads), named `name`.
VorlixResult* vorlix_view(const uint8_t* data, size_t len, const char* name);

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
void vorlix_result_free(VorlixResult* r);

// Progress of a super hi-res search: the page's worker sets a JS function
// Module.vorlixProgress(done, total) that the core calls between lines.
}

#endif  // VORLIX_WEB_WEB_API_H
