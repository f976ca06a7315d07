#include "files/jpeg_read.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "files/file_ptr.h"
#include "image/message_log.h"

namespace {

// libjpeg's standard error manager plus the point to return to: a bad file
// must not end the whole run.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  void (*standardEmit)(j_common_ptr cinfo, int msg_level);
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
using PixelPtr = std::unique_ptr<Pixel, FreeDeleter>;

// Our own refusals, reported through libjpeg's message table like its own.
enum JpegLimitMessage {
  JMSG_FIRST_LIMIT = 1000,
  JERR_TOO_MANY_SCANS = JMSG_FIRST_LIMIT,
  JERR_OVER_LIMIT,
  JERR_TOO_BIG_FOR_FILE,
  JMSG_LAST_LIMIT = JERR_TOO_BIG_FOR_FILE
};
const char* const kJpegLimitMessages[] = {
    "JPEG image has more than %d scans",
    "%s",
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
// file whose data runs out eight times shorter than that is refused rather
// than filled in. Arithmetic coding has no such floor.
constexpr uint64_t JPEG_MAX_BLOCKS_PER_BYTE = 64;
constexpr size_t JPEG_INPUT_BYTES = 4096;

// The standard stream source, plus a count of the bytes it has read, so that
// a file that runs out of data is judged by what it delivered, whether it is
// a file, a pipe or a device: no seeking is needed.
struct CountingSource {
  jpeg_source_mgr pub;
  std::FILE* f;
  uint64_t bytes;   // read so far
  bool started;     // whether anything was read yet
  uint64_t blocks;  // 8 x 8 blocks of a Huffman-coded picture; 0 when not judged
  JOCTET buffer[JPEG_INPUT_BYTES];
};

void sourceInit(j_decompress_ptr cinfo) {
  reinterpret_cast<CountingSource*>(cinfo->src)->started = false;
}

// As the standard source: at the end of the stream a warning and a fake end
// marker, so a cut file decodes with the rest filled in.
boolean sourceFill(j_decompress_ptr cinfo) {
  CountingSource* src = reinterpret_cast<CountingSource*>(cinfo->src);
  size_t n = std::fread(src->buffer, 1, JPEG_INPUT_BYTES, src->f);
  if (n == 0) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = JOCTET(0xFF);
    src->buffer[1] = JOCTET(JPEG_EOI);
    n = 2;
  } else {
    src->bytes += n;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->started = true;
  return TRUE;
}

void sourceSkip(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (count > long(src->bytes_in_buffer)) {
    count -= long(src->bytes_in_buffer);
    sourceFill(cinfo);  // never suspends
  }
  src->next_input_byte += size_t(count);
  src->bytes_in_buffer -= size_t(count);
}

void sourceTerm(j_decompress_ptr) {}

void jpegCountingSource(j_decompress_ptr cinfo, CountingSource* src, std::FILE* f) {
  src->pub.init_source = sourceInit;
  src->pub.fill_input_buffer = sourceFill;
  src->pub.skip_input_data = sourceSkip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = sourceTerm;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->f = f;
  src->bytes = 0;
  src->started = false;
  src->blocks = 0;
  cinfo->src = &src->pub;
}

// Warnings pass through here. When the data runs out (the stream ends, or a
// marker comes in the middle of a scan) the rest of the picture would be
// filled in: unless the bytes read so far are far too few for it.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->is_decompressor &&
      (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const CountingSource* src = reinterpret_cast<const CountingSource*>(d->src);
    if (src->blocks / JPEG_MAX_BLOCKS_PER_BYTE > src->bytes)
      ERREXIT3(cinfo, JERR_TOO_BIG_FOR_FILE, int(src->bytes), int(d->image_width),
               int(d->image_height));
  }
  reinterpret_cast<JpegError*>(cinfo->err)->standardEmit(cinfo, level);
}

uint64_t jpegBlocks(j_decompress_ptr cinfo) {
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo->num_components; ++c)
    blocks += uint64_t(cinfo->comp_info[c].width_in_blocks) * cinfo->comp_info[c].height_in_blocks;
  return blocks;
}

uint64_t roundUp(uint64_t v, uint64_t m) { return (v + m - 1) / m * m; }

// A multi-scan file (progressive, or one scan per component) is gathered
// whole in libjpeg's coefficient buffer before the first row comes out:
// 64 two-byte coefficients per block, whole sampling groups per component.
uint64_t jpegCoefficientBytes(j_decompress_ptr cinfo) {
  uint64_t bytes = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& ci = cinfo->comp_info[c];
    bytes += roundUp(ci.width_in_blocks, ci.h_samp_factor) *
             roundUp(ci.height_in_blocks, ci.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// Refuses, after the header, pictures over the limits, and notes what the
// counting source needs to judge a file that ends early.
void jpegCheckSize(j_decompress_ptr cinfo, const ReadLimits& limits, CountingSource* src) {
  JDIMENSION w = cinfo->image_width, h = cinfo->image_height;
  if (w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE) ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, IMAGE_MAX_SIDE);
  if (!readAreaOk(limits, w, h)) {
    readAreaMessage(cinfo->err->msg_parm.s, JMSG_STR_PARM_MAX, w, h, limits);
    ERREXIT(cinfo, JERR_OVER_LIMIT);
  }
  if (jpeg_has_multiple_scans(cinfo)) {
    uint64_t bytes = jpegCoefficientBytes(cinfo);
    if (bytes > readBufferBudget(limits)) {
      readBufferMessage(cinfo->err->msg_parm.s, JMSG_STR_PARM_MAX, bytes, limits);
      ERREXIT(cinfo, JERR_OVER_LIMIT);
    }
  }
  if (!cinfo->arith_code) src->blocks = jpegBlocks(cinfo);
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

// The orientation from the first EXIF block and the ICC profile, from the
// markers kept while the header was read.
void jpegMeta(j_decompress_ptr cinfo, PictureMeta* meta) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      meta->orientation = exifOrientation(m->data, m->data_length);
      break;
    }
  }
  JOCTET* icc = nullptr;
  unsigned int size = 0;
  if (jpeg_read_icc_profile(cinfo, &icc, &size) && icc) metaSetIcc(meta, icc, size);
  std::free(icc);
}

// Creation, header and start. Plain locals only: a libjpeg error jumps back here.
bool jpegStart(j_decompress_ptr cinfo, JpegError* err, jpeg_progress_mgr* progress,
               CountingSource* src, std::FILE* f, const ReadLimits* limits, PictureMeta* meta) {
  if (setjmp(err->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->progress = progress;  // creation clears the record
  jpegCountingSource(cinfo, src, f);
  if (meta) {
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  }
  jpeg_read_header(cinfo, TRUE);
  if (meta) jpegMeta(cinfo, meta);
  jpegCheckSize(cinfo, *limits, src);
  // The coefficients stay until the last row is out: a turned copy of the
  // picture is gathered beside them.
  if (meta && jpeg_has_multiple_scans(cinfo)) meta->heldBytes = jpegCoefficientBytes(cinfo);
  jpegChooseOutput(cinfo);
  jpeg_start_decompress(cinfo);
  if (!jpegLayoutOk(cinfo)) ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
  return true;
}

uint8_t cmykChannel(int c, int k, bool inverted) {
  return uint8_t(inverted ? c * k / 255 : (255 - c) * (255 - k) / 255);
}

// One scan line of `n` components per pixel as w Pixels. Adobe files store
// CMYK inverted.
void jpegCopyLine(const JSAMPLE* line, int n, bool adobe, Pixel* out, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x, line += n) {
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
// False without a message when the sink refuses a row.
bool jpegReadLines(j_decompress_ptr cinfo, JpegError* err, JSAMPLE* line, Pixel* out,
                   const RowSink* sink) {
  if (setjmp(err->jump)) return false;
  bool adobe = cinfo->saw_Adobe_marker;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[1] = {line};
    // The source never suspends; a zero count would otherwise loop for ever.
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) return false;
    jpegCopyLine(line, cinfo->output_components, adobe, out, cinfo->output_width);
    if (!sink->row(sink->ctx, out)) return false;
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

bool jpegReadRows(std::FILE* f, const ReadLimits& limits, const RowSink& sink, PictureMeta* meta) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  err.standardEmit = err.pub.emit_message;
  err.pub.emit_message = jpegEmitMessage;
  jpegAddLimitMessages(&err.pub);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpegCountScans;
  std::unique_ptr<CountingSource> src(new (std::nothrow) CountingSource);
  if (!src) return readOutOfMemory(sizeof(CountingSource));
  JpegGuard guard{&cinfo};  // goes before the source it points to
  if (!jpegStart(&cinfo, &err, &progress, src.get(), f, &limits, meta)) return false;
  if (!sink.start(sink.ctx, cinfo.output_width, cinfo.output_height)) return false;
  BytePtr line(static_cast<JSAMPLE*>(
      std::malloc(size_t(cinfo.output_width) * size_t(cinfo.output_components))));
  PixelPtr out(static_cast<Pixel*>(std::malloc(size_t(cinfo.output_width) * sizeof(Pixel))));
  if (!line || !out)
    return readOutOfMemory(size_t(cinfo.output_width) * (cinfo.output_components + sizeof(Pixel)));
  return jpegReadLines(&cinfo, &err, line.get(), out.get(), &sink);
}

ImageRef imageFromJPG(std::FILE* f, const ReadLimits& limits) {
  ImageRows rows;
  ImagePtr owner;
  bool ok = jpegReadRows(f, limits, imageRowSink(&rows));
  owner.reset(rows.im);
  return ok ? owner.release() : nullptr;
}
