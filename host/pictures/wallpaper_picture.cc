/*
 * Reads a picture file into memory with a size bound, decodes it row by row and scales it by area
 * averaging into an RGB picture that covers the screen. read_wallpaper_picture proposes a decode
 * size through the sink's target callback, builds the AreaResampler in start once the row format
 * is known, and feeds it every decoded row. The resampler's source window comes from cover_window,
 * and to_rgb narrows the result to 8-bit RGB. All three callbacks share the resampler, so start
 * must run before any row arrives.
 */
#include "host/pictures/wallpaper_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/pictures/area_resample.h"
#include "host/pictures/picture.h"

namespace lv {
namespace {

std::optional<std::vector<uint8_t>> read_bounded(const std::string& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer, and fstat then refuses anything
  // but a regular file within kMaxWallpaperFileBytes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= kMaxWallpaperFileBytes) {
    std::vector<uint8_t> data(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    bool failed = false;
    while (done < data.size()) {
      const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
      if (got < 0 && errno == EINTR) continue;
      // A read of 0 is end of file and ends the loop without failing, while an error other than
      // EINTR discards the bytes.
      if (got <= 0) {
        failed = got < 0;
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    if (!failed) {
      data.resize(done);  // a file that shrank while we read decodes as what it holds
      bytes = std::move(data);
    }
  }
  ::close(fd);
  return bytes;
}

// The part of a width x height picture that fills a screen_w x screen_h screen: the picture
// scaled by the larger of the two ratios covers the screen, and the overflow is split evenly
// between both sides.
SourceWindow cover_window(uint32_t width, uint32_t height, uint32_t screen_w, uint32_t screen_h) {
  // Example: a 4x1 picture on an 8x6 screen gives scale max(2, 6) = 6, so a 1.33x1 window starting
  // at x = 1.33 is shown and the outer columns are cropped.
  const double scale = std::max(double(screen_w) / width, double(screen_h) / height);
  const double shown_w = screen_w / scale;
  const double shown_h = screen_h / scale;
  return {(width - shown_w) / 2, (height - shown_h) / 2, shown_w, shown_h};
}

uint8_t sample_at(const Picture& picture, std::size_t index) {
  switch (picture.sample) {
    case SampleType::kU8:
      return picture.samples[index];
    case SampleType::kU16: {
      uint16_t value;
      std::memcpy(&value, picture.samples.data() + index * 2, 2);
      // Only the high byte is kept, so 0xABCD becomes 0xAB.
      return static_cast<uint8_t>(value >> 8);
    }
    case SampleType::kF32: {
      float value;
      std::memcpy(&value, picture.samples.data() + index * 4, 4);
      if (!(value > 0.0f)) return 0;  // NaN too
      // Example: 0.5 becomes 0.5 * 255 + 0.5 = 128 after truncation.
      return static_cast<uint8_t>(std::min(value, 1.0f) * 255.0f + 0.5f);
    }
  }
  return 0;
}

bool is_grey(PixelLayout layout) {
  return layout == PixelLayout::kGray || layout == PixelLayout::kGrayAlpha;
}

platform::RgbPicture to_rgb(const Picture& picture) {
  const uint32_t count = channels(picture.layout);
  const bool grey = is_grey(picture.layout);
  platform::RgbPicture out{picture.width, picture.height, {}};
  out.pixels.resize(std::size_t{picture.width} * picture.height * 3);
  uint8_t* dest = out.pixels.data();
  for (std::size_t p = 0; p < std::size_t{picture.width} * picture.height; ++p) {
    // Grey reads channel 0 three times, and alpha is never read because it is the last channel and
    // only the first three are used.
    for (std::size_t c = 0; c < 3; ++c) *dest++ = sample_at(picture, p * count + (grey ? 0 : c));
  }
  return out;
}

}  // namespace

std::optional<platform::RgbPicture> read_wallpaper_picture(const std::string& path, uint32_t width,
                                                           uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::optional<std::vector<uint8_t>> bytes = read_bounded(path);
  if (!bytes) return std::nullopt;
  std::optional<AreaResampler> resampler;
  RowSink sink{
      // The picture at the scale that covers the screen, so that a large JPEG or WebP is decoded
      // near the screen's size.
      .target =
          [&](uint32_t picture_w, uint32_t picture_h) {
            // Example: 4000x3000 on a 1920x1080 screen gives scale 0.48 and a target of 1920x1440.
            // The min stops the decoder from being asked to enlarge a small picture.
            const double scale = std::max(double(width) / picture_w, double(height) / picture_h);
            return FitSize{uint32_t(std::min<double>(picture_w, std::ceil(picture_w * scale))),
                           uint32_t(std::min<double>(picture_h, std::ceil(picture_h * scale)))};
          },
      .start =
          [&](const RowFormat& format, std::string*) {
            resampler.emplace(format, width, height,
                              cover_window(format.width, format.height, width, height));
            return true;
          },
      .row = [&](const uint8_t* row) { resampler->add_row(row); },
  };
  // A decode that stops before the resampler has every row it needs counts as failure.
  if (!decode_image_rows(*bytes, DecodeLimits{}, sink, nullptr) || !resampler ||
      !resampler->complete()) {
    return std::nullopt;
  }
  return to_rgb(resampler->take());
}

}  // namespace lv
