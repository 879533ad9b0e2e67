/*
 * Saves a Picture as a JPEG. save_image_by_extension checks the extension, the sample count and
 * the 8-bit sample type, then opens a shell::PendingFile. encode_jpeg streams libjpeg's output
 * into that file's descriptor through a fixed buffer, and the file is then committed without
 * replacing an existing one. Errors raised inside libjpeg, a failed write included, long-jump back
 * to encode_jpeg through JpegErrorTrap. FileDestination keeps the failed write's errno, so the
 * reason names the write instead of libjpeg's message.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/pictures/picture.h"
#include "host/pictures/picture_jpeg.h"
#include "shell/file_io.h"

namespace lv {
namespace {

// Gives a first luminance quantiser entry of 8, which JpegIsBaselineQuality75 checks.
constexpr int kJpegQuality = 75;

// Returns false so callers can fail in one statement; a null err just drops the reason.
bool fail_with(std::string* err, std::string reason) {
  if (err != nullptr) *err = std::move(reason);
  return false;
}

// The text from the last dot on, folded to lower case, or "" when there is no dot or the dot lies
// in a folder name: "x.JPG" gives ".jpg", "e.jpg.txt" gives ".txt" and "a/b.d/c" gives "".
std::string lower_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return extension;
}

// Loops because write may store fewer bytes than asked. It retries on EINTR and takes a 0-byte
// write as failure, so it cannot spin forever.
bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= size_t(written);
  }
  return true;
}

// Streams the encoder's output into the open file.
struct FileDestination {
  // The first member, so that libjpeg's dest pointer can be cast back to the whole
  // FileDestination.
  jpeg_destination_mgr manager;
  int fd;
  // 0 while every write succeeds; non-zero makes encode_jpeg report the write error instead of
  // libjpeg's message.
  int write_errno;
  JOCTET buffer[16384];
};

// Used at start and after each flush: the whole buffer is free again.
void start_buffer(j_compress_ptr info) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = sizeof destination->buffer;
}

void flush(j_compress_ptr info, size_t size) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  if (!write_all(destination->fd, destination->buffer, size)) {
    // errno is saved before ERREXIT leaves through the trap's long jump.
    destination->write_errno = errno;
    ERREXIT(info, JERR_FILE_WRITE);
  }
}

// Called when the buffer is full, so all 16384 bytes are written whatever free_in_buffer says.
// TRUE tells libjpeg the space is ready.
boolean flush_full_buffer(j_compress_ptr info) {
  flush(info, sizeof FileDestination::buffer);
  start_buffer(info);
  return TRUE;
}

void flush_rest(j_compress_ptr info) {
  // Writes only the filled part: with 1000 bytes still free, 15384 are written.
  flush(info, sizeof FileDestination::buffer - info->dest->free_in_buffer);
}

// Encodes an 8-bit picture as a baseline JPEG into `fd`. Alpha is dropped: grey with alpha is
// narrowed row by row, RGBA is read as RGB plus an ignored byte.
bool encode_jpeg(const Picture& picture, int fd, std::string* err) {
  std::vector<uint8_t> narrowed;  // before setjmp: a jump back must skip no destructor
  jpeg_compress_struct info;
  JpegErrorTrap trap;
  // Manager callbacks start empty and are set below; write_errno starts at 0.
  FileDestination destination{{}, fd, 0, {}};
  destination.manager.init_destination = start_buffer;
  destination.manager.empty_output_buffer = flush_full_buffer;
  destination.manager.term_destination = flush_rest;
  info.err = trap.install();
  // Non-zero only when error_exit jumps back. The compress object is destroyed here, since the
  // normal path's destroy is never reached.
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_compress(&info);
    return fail_with(err, destination.write_errno != 0 ? std::string("write failed: ") +
                                                             std::strerror(destination.write_errno)
                                                       : std::string("JPEG: ") + trap.message);
  }
  jpeg_create_compress(&info);
  info.dest = &destination.manager;
  info.image_width = picture.width;
  info.image_height = picture.height;
  const bool gray =
      picture.layout == PixelLayout::kGray || picture.layout == PixelLayout::kGrayAlpha;
  // RGBA is read as four components through JCS_EXT_RGBX, whose fourth byte is skipped. Grey with
  // alpha is narrowed to one component per row below.
  info.input_components = gray ? 1 : picture.layout == PixelLayout::kRgba ? 4 : 3;
  info.in_color_space = gray                                   ? JCS_GRAYSCALE
                        : picture.layout == PixelLayout::kRgba ? JCS_EXT_RGBX
                                                               : JCS_RGB;
  jpeg_set_defaults(&info);
  // TRUE keeps the quantisation tables within baseline range.
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // One byte per sample, since only 8-bit pictures reach here.
  const size_t row_bytes = size_t{picture.width} * channels(picture.layout);
  if (picture.layout == PixelLayout::kGrayAlpha) narrowed.resize(picture.width);
  while (info.next_scanline < info.image_height) {
    const uint8_t* row = picture.samples.data() + info.next_scanline * row_bytes;
    if (picture.layout == PixelLayout::kGrayAlpha) {
      // Keeps every second byte, the grey, and drops the alpha between them.
      for (uint32_t x = 0; x < picture.width; ++x) narrowed[x] = row[x * 2];
      row = narrowed.data();
    }
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool save_image_by_extension(const Picture& picture, const std::string& path, std::string* err) {
  const std::string extension = lower_extension(path);
  if (extension != ".jpg" && extension != ".jpeg") {
    return fail_with(err,
                     "cannot save pictures as \"" + extension + "\" files; only .jpg and .jpeg");
  }
  // Checked before any file is opened, so a picture whose samples do not match its size leaves
  // nothing behind.
  if (picture.samples.size() !=
      size_t{picture.width} * picture.height * pixel_bytes(picture.layout, picture.sample)) {
    return fail_with(err, "picture samples do not match its size");
  }
  if (picture.sample != SampleType::kU8) {
    return fail_with(
        err, "JPEG keeps 8-bit samples only; this picture has " +
                 std::string(picture.sample == SampleType::kU16 ? "16-bit" : "floating-point") +
                 " samples");
  }
  std::string reason;
  shell::PendingFile file;
  if (!file.open(path, 0644, &reason))
    return fail_with(err, "cannot create " + path + ": " + reason);
  // encode_jpeg has already set *err; the pending file is not committed.
  if (!encode_jpeg(picture, file.fd(), err)) return false;
  // Never over an existing file: a picture's thumbnail is only ever new.
  if (!file.commit(/*replace=*/false, &reason)) {
    return fail_with(err, "cannot store " + path + ": " + reason);
  }
  return true;
}

}  // namespace lv
