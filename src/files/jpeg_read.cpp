#include "files/jpeg_read.h"

#include <csetjmp>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "files/file_ptr.h"
#include "files/stream_size.h"

namespace {

// libjpeg's standard error manager plus the point to return to: a bad file
// must not end the whole run.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Reports the error as the standard manager does, then returns to the reader.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Releases the decompressor; harmless when it was never created.
struct JpegGuard {
  jpeg_decompress_struct* cinfo;
  ~JpegGuard() { jpeg_destroy_decompress(cinfo); }
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using BytePtr = std::unique_ptr<JSAMPLE, FreeDeleter>;

// Our own refusals, reported through libjpeg's message table like its own.
enum JpegLimitMessage {
  JMSG_FIRST_LIMIT = 1000,
  JERR_TOO_MANY_SCANS = JMSG_FIRST_LIMIT,
  JERR_TOO_BIG_FOR_MEMORY,
  JERR_TOO_BIG_FOR_FILE,
  JMSG_LAST_LIMIT = JERR_TOO_BIG_FOR_FILE
};
const char* const kJpegLimitMessages[] = {
    "JPEG image has more than %d scans",
    "Image of %dx%d pixels is too large for memory",
    "JPEG file of %d bytes is too short for a %dx%d image",
};

void jpegAddLimitMessages(jpeg_error_mgr* err) {
  err->addon_message_table = kJpegLimitMessages;
  err->first_addon_message = JMSG_FIRST_LIMIT;
  err->last_addon_message = JMSG_LAST_LIMIT;
}

// Real encoders write about ten scans, but a small file can hold thousands
// of empty ones, each a pass over the whole picture. At 500 empty arithmetic-
// coded scans a 4096 x 4096 picture took ten times as long as a real one.
constexpr int JPEG_MAX_SCANS = 100;

// libjpeg calls this while it takes in the scans of a multi-scan file.
void jpegCountScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  int scans = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
  if (scans > JPEG_MAX_SCANS) ERREXIT1(cinfo, JERR_TOO_MANY_SCANS, JPEG_MAX_SCANS);
}

// Huffman coding spends at least one bit on every 8 x 8 block (two in a
// sequential file), so no complete file holds more than 8 blocks per byte. A
// file eight times shorter than that is refused before libjpeg sizes its
// whole-picture buffers by the claim. Arithmetic coding has no such floor.
constexpr uint64_t JPEG_MAX_BLOCKS_PER_BYTE = 64;

uint64_t jpegBlocks(j_decompress_ptr cinfo) {
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo->num_components; ++c)
    blocks += uint64_t(cinfo->comp_info[c].width_in_blocks) * cinfo->comp_info[c].height_in_blocks;
  return blocks;
}

// Refuses, after the header, pictures the image model cannot hold and
// pictures the file (`fileBytes`, UINT64_MAX when unknown) is far too short for.
void jpegCheckSize(j_decompress_ptr cinfo, uint64_t fileBytes) {
  JDIMENSION w = cinfo->image_width, h = cinfo->image_height;
  if (w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE) ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, IMAGE_MAX_SIDE);
  if (!imageSizeOk(w, h)) ERREXIT2(cinfo, JERR_TOO_BIG_FOR_MEMORY, int(w), int(h));
  if (!cinfo->arith_code && jpegBlocks(cinfo) / JPEG_MAX_BLOCKS_PER_BYTE > fileBytes)
    ERREXIT3(cinfo, JERR_TOO_BIG_FOR_FILE, int(fileBytes), int(w), int(h));
}

bool isCmykLike(J_COLOR_SPACE cs) { return cs == JCS_CMYK || cs == JCS_YCCK; }

// Four-component pictures come out as CMYK and are turned into RGB here; any
// other layout than grey, RGB or CMYK is refused.
void jpegChooseOutput(j_decompress_ptr cinfo) {
  if (isCmykLike(cinfo->jpeg_color_space)) cinfo->out_color_space = JCS_CMYK;
}

bool jpegLayoutOk(j_decompress_ptr cinfo) {
  int n = cinfo->output_components;
  return n == 1 || n == 3 || (n == 4 && cinfo->out_color_space == JCS_CMYK);
}

// Creation, header and start. Plain locals only: a libjpeg error jumps back here.
bool jpegStart(j_decompress_ptr cinfo, JpegError* err, jpeg_progress_mgr* progress, std::FILE* f) {
  if (setjmp(err->jump)) return false;
  uint64_t fileBytes = streamBytesLeft(f);
  jpeg_create_decompress(cinfo);
  cinfo->progress = progress;  // creation clears the record
  jpeg_stdio_src(cinfo, f);
  jpeg_read_header(cinfo, TRUE);
  jpegCheckSize(cinfo, fileBytes);
  jpegChooseOutput(cinfo);
  jpeg_start_decompress(cinfo);
  if (!jpegLayoutOk(cinfo)) ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
  return true;
}

uint8_t cmykChannel(int c, int k, bool inverted) {
  return uint8_t(inverted ? c * k / 255 : (255 - c) * (255 - k) / 255);
}

// Fills row y of `im` from one scan line of `n` components per pixel. Adobe
// files store CMYK inverted.
void jpegCopyLine(const JSAMPLE* line, int n, bool adobe, ImageRef im, uint32_t y) {
  Pixel* out = im->p + size_t(y) * im->w;
  for (uint32_t x = 0; x < im->w; ++x, line += n) {
    if (n == 1) {
      out[x] = Pixel{line[0], line[0], line[0]};
    } else if (n == 3) {
      out[x] = Pixel{line[0], line[1], line[2]};
    } else {
      int k = line[3];
      out[x] = Pixel{cmykChannel(line[0], k, adobe), cmykChannel(line[1], k, adobe),
                     cmykChannel(line[2], k, adobe)};
    }
  }
}

// Scan lines and finish. Plain locals only: a libjpeg error jumps back here.
bool jpegReadLines(j_decompress_ptr cinfo, JpegError* err, JSAMPLE* line, ImageRef im) {
  if (setjmp(err->jump)) return false;
  bool adobe = cinfo->saw_Adobe_marker;
  while (cinfo->output_scanline < cinfo->output_height) {
    uint32_t y = cinfo->output_scanline;
    JSAMPROW rows[1] = {line};
    // The stdio source never suspends; a zero count would otherwise loop for ever.
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) return false;
    jpegCopyLine(line, cinfo->output_components, adobe, im, y);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

ImageRef imageFromJPG(std::FILE* f) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  jpegAddLimitMessages(&err.pub);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpegCountScans;
  JpegGuard guard{&cinfo};
  if (!jpegStart(&cinfo, &err, &progress, f)) return nullptr;
  ImagePtr im(imageNew(cinfo.output_width, cinfo.output_height));
  if (!im) return nullptr;
  BytePtr line(static_cast<JSAMPLE*>(
      std::malloc(size_t(cinfo.output_width) * size_t(cinfo.output_components))));
  if (!line) return nullptr;
  if (!jpegReadLines(&cinfo, &err, line.get(), im.get())) return nullptr;
  return im.release();
}
