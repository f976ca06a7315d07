#include "driver/convert.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk_image.h"
#include "display/display.h"
#include "driver/encode.h"
#include "files/bmp_write.h"
#include "files/file_ptr.h"
#include "files/out_file.h"
#include "files/picture_read.h"
#include "files/png_write.h"
#include "files/xpm_write.h"
#include "hires/dhgr.h"
#include "hires/dither.h"
#include "hires/hgr.h"
#include "hires/lookahead.h"
#include "hires/mono.h"
#include "hires/packbytes.h"
#include "hires/palette.h"
#include "hires/screen.h"
#include "image/image.h"
#include "shr/shr16_encode.h"
#include "shr/shr_encode.h"
#include "view/view.h"
#include "view/view_disk.h"

namespace {

// What one conversion owns besides its picture: where its messages go and
// the threads its super hi-res search may borrow.
struct Conversion {
  const Job* job;
  MessageLog* log;
  ThreadBudget* budget;
  std::vector<DiskFile>* disk;  // with -disk, the job's Apple II files for the image
};

// Reports an output that could not be written: its name on standard output
// and, when the system gave one (`error`, an errno), the reason on standard
// error ("vorlix: photo.hgr: No space left on device").
bool reportWrite(const Conversion& cv, bool ok, const std::string& name, int error = 0) {
  if (ok) return true;
  logPrintf(cv.log, "Can't write file '%s'\n", name.c_str());
  if (error) std::fprintf(stderr, "vorlix: %s: %s\n", name.c_str(), outReason(error).c_str());
  return false;
}

// Writes a whole file and reports a failure.
bool writeBytesFile(const Conversion& cv, const std::string& name, const void* data, size_t len) {
  int error = 0;
  bool ok = outWriteBytes(name.c_str(), data, len, &error);
  return reportWrite(cv, ok, name, error);
}

// -nopreview drops the previews of conversions; what -view writes is its
// picture, not a preview, and stays.
bool previewWanted(const Job& job) { return !job.s.noPreview || job.kind == KIND_VIEW; }

bool writePreview(const Conversion& cv, const char* mode, ImageRef im, int exp) {
  if (!previewWanted(*cv.job)) return true;
  const Settings& s = cv.job->s;
  std::string name = cv.job->base + mode + (s.xpm ? ".xpm" : ".png");
  int error = 0;
  bool ok = s.xpm ? hgrToXPM(name.c_str(), im, exp, &error) == 0
                  : write_png(name.c_str(), im, exp, cv.log, &error);
  return reportWrite(cv, ok, name, error);
}

// The picture's name without its folder and extension: what its ProDOS name is made from.
std::string pictureStem(const Job& job) {
  size_t slash = job.word.rfind('/');
  std::string name = slash == std::string::npos ? job.word : job.word.substr(slash + 1);
  return name.substr(0, name.rfind('.'));
}

// One file of a conversion: written under its name, or with -disk, when an
// Apple II file, kept for the disk image. A file that could not be made is
// reported as not written.
bool writeEncodedFile(const Conversion& cv, const EncodedFile& f) {
  if (f.bytes.empty()) return reportWrite(cv, false, f.name);  // packing ran out of memory
  if (!f.apple || cv.job->s.disk.empty())
    return writeBytesFile(cv, f.name, f.bytes.data(), f.bytes.size());
  cv.disk->push_back(DiskFile{pictureStem(*cv.job), f.fileType, f.auxType, f.bytes});
  return true;
}

// The preview of a conversion, as PNG or with -xpm as XPM.
bool writeEncodedPreview(const Conversion& cv, const Encoded& e) {
  if (!e.preview) return true;
  int error = 0;
  const char* name = e.previewName.c_str();
  bool ok = cv.job->s.xpm ? hgrToXPM(name, e.preview.get(), e.previewExp, &error) == 0
                          : write_png(name, e.preview.get(), e.previewExp, cv.log, &error);
  return reportWrite(cv, ok, e.previewName, error);
}

// Writes what encodePicture made (`encoded`: whether it all went well): a
// hi-res preview first, a super hi-res one only after its file was written.
bool writeEncoded(const Conversion& cv, const Encoded& e, bool encoded) {
  bool ok = !e.previewFirst || writeEncodedPreview(cv, e);
  for (const EncodedFile& f : e.files)
    if (!writeEncodedFile(cv, f)) return false;
  if (!e.previewFirst) ok = writeEncodedPreview(cv, e);
  return ok && encoded;
}

ImagePtr workingImage(uint32_t w, uint32_t h, const Conversion& cv) {
  ImagePtr im(imageNew(w, h));
  if (!im) logPrintf(cv.log, "Out of memory\n");
  return im;
}

// The PNG preview of a -3200 picture, encoded on a spare core while the
// picture is dithered: each row goes to the encoder once it is final, and
// the file is written from memory afterwards, after the picture file. With
// no spare core (every core converting a picture), or for a picture of 16
// colours or fewer, the preview is written afterwards as usual; the bytes are
// the same either way.
struct PreviewFeed {
  ImageRef im;
  ThreadBudget* budget;
  PngRowStreamPtr stream;
  std::thread encoder;
  bool running = false;
  std::mutex lock;
  std::condition_variable more;
  uint32_t ready = 0;   // rows final so far
  bool closed = false;  // no more rows will come
  bool usable = false;  // the stream holds the preview, set by the encoder
};

void encodeFedRows(PreviewFeed* f) {
  for (uint32_t y = 0; y < f->im->h; ++y) {
    {
      std::unique_lock<std::mutex> hold(f->lock);
      f->more.wait(hold, [&] { return f->ready > y || f->closed; });
      if (f->ready <= y) return;
    }
    pngRowStreamAdd(f->stream.get(), imageGetPixelRef(f->im, 0, y));
  }
  f->usable = pngRowStreamFinish(f->stream.get());
}

void feedBegin(void* ctx) {
  PreviewFeed* f = static_cast<PreviewFeed*>(ctx);
  if (!f->budget || threadBudgetTake(f->budget, 1) != 1) return;
  f->stream = pngRowStreamStart(f->im->w, f->im->h, 2);
  if (f->stream) {
    try {
      f->encoder = std::thread(encodeFedRows, f);
      f->running = true;
      return;
    } catch (...) {
      f->stream.reset();  // no thread: written afterwards
    }
  }
  threadBudgetGive(f->budget, 1);
}

void feedRow(void* ctx, uint32_t y) {
  PreviewFeed* f = static_cast<PreviewFeed*>(ctx);
  if (!f->running) return;
  std::lock_guard<std::mutex> hold(f->lock);
  f->ready = y + 1;
  f->more.notify_one();
}

// Waits for the encoder, which stops early when the rows stopped coming.
void feedEnd(PreviewFeed* f) {
  if (!f->running) return;
  {
    std::lock_guard<std::mutex> hold(f->lock);
    f->closed = true;
    f->more.notify_one();
  }
  f->encoder.join();
  f->running = false;
  threadBudgetGive(f->budget, 1);
}

struct FeedEnder {
  PreviewFeed& feed;
  ~FeedEnder() { feedEnd(&feed); }
};

PictureKind pictureKind(InputKind kind) {
  switch (kind) {
    case KIND_XPM:
      return PICTURE_XPM;
    case KIND_JPG:
      return PICTURE_JPG;
    case KIND_GIF:
      return PICTURE_GIF;
    case KIND_BMP:
      return PICTURE_BMP;
    case KIND_TIFF:
      return PICTURE_TIFF;
    case KIND_WEBP:
      return PICTURE_WEBP;
    case KIND_HEIF:
    case KIND_AVIF:
      return PICTURE_HEIF;
    default:
      return PICTURE_PNG;
  }
}

// A picture being read into its working image; `ok` tells how it went.
struct PictureRead {
  const Job* job;
  std::FILE* in;
  ImageRef dst;
  float aspect;
  MessageLog* log;
  bool ok;
  bool cropMissed;   // the picture was refused: its -crop lies outside it
  PictureKind kind;  // by the content when the extension lies
};

bool readWhole(PictureRead* r) {
  const Settings& s = r->job->s;
  r->ok = readFramed(r->kind, r->in, s.limits, r->dst, r->aspect, s.framing,
                     r->log, nullptr, &r->cropMissed);
  return r->ok;
}

void rowsToGate(void* ctx, uint32_t rows) { shrRowsFinal(static_cast<ShrRowGate*>(ctx), rows); }

// The super hi-res encoder's source: the line searches start on the rows as
// the scaler finishes them.
bool readIntoGate(void* ctx, ShrRowGate* gate) {
  PictureRead* r = static_cast<PictureRead*>(ctx);
  ScaledRowsWatcher watcher{rowsToGate, gate};
  const Settings& s = r->job->s;
  r->ok = readFramed(r->kind, r->in, s.limits, r->dst, r->aspect, s.framing,
                     r->log, &watcher, &r->cropMissed);
  return r->ok;
}

// The picture file comes first; a conversion that could not be written gets
// no preview either. The encoder writes into memory, so the file is created
// only once there is something to put in it. The picture is read by the
// encoder, whose searches start while it is read; false with read->ok false
// when it could not be read.
bool convertShr(PictureRead* read, const Conversion& cv) {
  const Settings& s = cv.job->s;
  ImageRef gm = read->dst;
  const char* suffix = s.raw ? ".C1.0002" : ".C0.0002";
  int fileType = s.raw ? 0xC1 : 0xC0;
  std::string name = encodedFile(cv.job->base, s, suffix, fileType, 0x0002, nullptr, 0).name;
  MemOut mem;
  if (!memOpen(mem)) return readWhole(read) && reportWrite(cv, false, name);
  ShrEncodeSettings es = shrSettingsOf(s, EncodeRun{cv.log, cv.budget});
  const ShrPictureSource source{readIntoGate, read};
  es.source = &source;
  PreviewFeed feed;
  feed.im = gm;
  feed.budget = cv.budget;
  FeedEnder ender{feed};
  const ShrRowWatcher watcher{feedBegin, feedRow, &feed};
  if (!s.xpm && previewWanted(*cv.job)) es.watcher = &watcher;
  if (!GS320DitherWith(s.alg, gm, s.quality, s.raw ? FTC10002 : FTC00002, mem.f, es))
    return false;  // the encoder has said why on standard error
  if (!memClose(mem)) return reportWrite(cv, false, name);
  if (!writeEncodedFile(cv, encodedFile(cv.job->base, s, suffix, fileType, 0x0002,
                                        reinterpret_cast<const uint8_t*>(mem.bytes), mem.len)))
    return false;
  feedEnd(&feed);
  if (!feed.usable) return writePreview(cv, "_3200", gm, 2);
  std::string preview = cv.job->base + "_3200.png";
  int error = 0;
  bool ok = pngRowStreamWrite(feed.stream.get(), preview.c_str(), cv.log, &error);
  return reportWrite(cv, ok, preview, error);
}

// The whole of a file to view, read up to one byte past the largest the
// viewer takes. False after a message when it can't be read or is too big.
bool readViewed(const std::string& name, std::vector<uint8_t>* bytes, MessageLog* log) {
  FilePtr in(std::fopen(name.c_str(), "rb"));
  if (!in) {
    logPrintf(log, "Failed to open file '%s'\n", name.c_str());
    return false;
  }
  bytes->resize(VIEW_MAX_FILE_BYTES + 1);
  size_t len = std::fread(bytes->data(), 1, bytes->size(), in.get());
  if (std::ferror(in.get())) {
    logPrintf(log, "Can't view '%s': %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  if (len > VIEW_MAX_FILE_BYTES) {
    logPrintf(log, "Can't view '%s': it is larger than any Apple II picture (4 MiB)\n",
              name.c_str());
    return false;
  }
  bytes->resize(len);
  return true;
}

// The two-file double hi-res form: a hi-res sized "x.BIN" (main bank) whose
// "x.AUX" (auxiliary bank) is there too, or the other way round.
bool viewedAsTwoFiles(const std::string& word, const std::vector<uint8_t>& bytes,
                      ViewScreen* screen, std::string* why, bool* isTwo) {
  std::string other;
  bool otherIsAux = false;
  *isTwo = false;
  if (!viewPairWanted(word, bytes.size(), &other, &otherIsAux)) return true;
  struct stat st;
  if (stat(other.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !viewPairFits(size_t(st.st_size)))
    return true;  // no bank beside it: the file is viewed on its own
  std::vector<uint8_t> second;
  MessageLog quiet;
  quiet.live = false;
  if (!readViewed(other, &second, &quiet) || second.size() < HGR_SCREEN_BYTES - 8) return true;
  *isTwo = true;
  return viewDecodePair(bytes.data(), bytes.size(), second.data(), second.size(), otherIsAux,
                        screen, why);
}

// One picture file of a viewed disk image, shown like a file of its own:
// called by its path on the disk after the image's name
// ("photos.po/PICTURES/PHOTO"), written as "photos.po.PICTURES.PHOTO.png".
bool viewDiskFile(const Job& job, const ViewDiskPicture& p, MessageLog* log) {
  Job part = job;
  part.word = job.word + "/" + p.path;
  part.base = viewDiskPictureName(job.base, p.path);
  ViewScreen screen;
  std::string why;
  if (!viewDecode(p.format, p.data.data(), p.data.size(), &screen, &why)) {
    logPrintf(log, "Can't view '%s': %s\n", part.word.c_str(), why.c_str());
    return false;
  }
  logPrintf(log, "Viewing '%s': %s\n", part.word.c_str(), viewFormatName(p.format));
  ImagePtr im(viewRender(screen, displayOf(job.s)));
  if (!im) {
    logPrintf(log, "Out of memory\n");
    return false;
  }
  Conversion cv{&part, log, nullptr, nullptr};
  return writePreview(cv, "", im.get(), 1);
}

// -view of a ProDOS disk image: every picture file on it, in directory order.
bool viewDiskImage(const Job& job, MessageLog* log) {
  std::vector<uint8_t> bytes;
  size_t offset = 0, blocks = 0;
  ProdosVolume vol;
  std::string why;
  if (!diskImageRead(job.word, &bytes, &offset, &blocks, &vol, &why)) {
    logPrintf(log, "Can't view '%s': %s\n", job.word.c_str(), why.c_str());
    return false;
  }
  std::vector<ViewDiskPicture> found = viewDiskPictures(bytes.data() + offset, blocks, vol);
  bool ok = true;
  for (const ViewDiskPicture& p : found) ok = viewDiskFile(job, p, log) && ok;
  if (found.empty())
    logPrintf(log, "Can't view '%s': no picture files on the disk\n", job.word.c_str());
  return ok && !found.empty();
}

// -view: one Apple II picture file decoded and shown as the display shows
// it, written as the file's whole name plus ".png" (or ".xpm"); a disk
// image's picture files each so.
bool viewJob(const Job& job, MessageLog* log) {
  if (diskContainerOf(job.word) != DISK_NONE) return viewDiskImage(job, log);
  std::vector<uint8_t> bytes;
  if (!readViewed(job.word, &bytes, log)) return false;
  ViewScreen screen;
  std::string why;
  bool two = false;
  bool ok = viewedAsTwoFiles(job.word, bytes, &screen, &why, &two);
  const char* what = VIEW_PAIR_FORMAT_NAME;
  if (ok && !two) {
    ViewFormat f = viewFormatOf(job.word, bytes.data(), bytes.size(), &why);
    what = viewFormatName(f);
    ok = f != VIEW_UNKNOWN && viewDecode(f, bytes.data(), bytes.size(), &screen, &why);
  }
  if (!ok) {
    logPrintf(log, "Can't view '%s': %s\n", job.word.c_str(), why.c_str());
    return false;
  }
  logPrintf(log, "Viewing '%s': %s\n", job.word.c_str(), what);
  ImagePtr im(viewRender(screen, displayOf(job.s)));
  if (!im) {
    logPrintf(log, "Out of memory\n");
    return false;
  }
  Conversion cv{&job, log, nullptr, nullptr};
  return writePreview(cv, "", im.get(), 1);
}

}  // namespace

// The per-file pipeline for one picture. True when every file was written.
bool convertJob(const Job& job, MessageLog* log, ThreadBudget* budget,
                std::vector<DiskFile>* disk) {
  if (job.stop) {
    logPrintf(log, "%s", job.stopMessage.c_str());
    return false;
  }
  if (job.s.outDirMissing) return false;  // said once, where -o was given
  if (job.kind == KIND_VIEW) return viewJob(job, log);
  if (!job.clash.empty()) {
    logPrintf(log, "Can't write file '%s'\n", job.clash.c_str());
    std::fprintf(stderr, "vorlix: %s: written by an earlier picture of this run ('%s')\n",
                 job.clash.c_str(), job.clashWith.c_str());
    return false;
  }
  FilePtr in(std::fopen(job.word.c_str(), job.kind == KIND_XPM ? "r" : "rb"));
  if (!in) {
    logPrintf(log, "Failed to open file '%s'\n", job.word.c_str());
    return false;
  }
  Conversion cv{&job, log, budget, disk};
  Raster r = rasterOf(job.s);
  ImagePtr working = workingImage(r.w, r.h, cv);
  if (!working) return false;
  // The picture goes from the file into the working image row by row.
  PictureKind kind = pictureKind(job.kind);
  FilePtr replay;
  std::FILE* src = sniffPicture(in.get(), &kind, job.word.c_str(), &replay);
  PictureRead read{&job, src, working.get(), r.aspect, log, false, false, kind};
  bool converted = job.s.grt == GS320 ? convertShr(&read, cv) : readWhole(&read);
  replay.reset();
  in.reset();
  if (read.cropMissed) {
    std::fprintf(stderr, "vorlix: %s: the rectangle -crop %s lies outside the picture\n",
                 job.word.c_str(), cropGeometryText(job.s.framing.crop).c_str());
    return false;
  }
  if (!read.ok) {
    logPrintf(log, "Can't read %s file '%s'\n", kindName(job.kind), job.word.c_str());
    return false;
  }
  if (job.s.grt == GS320) return converted;
  Encoded encoded;
  bool ok = encodePicture(working.get(), job.s, job.base, EncodeRun{log, budget}, &encoded);
  return writeEncoded(cv, encoded, ok);
}
