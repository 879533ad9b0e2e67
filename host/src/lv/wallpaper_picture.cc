#include "host/src/lv/wallpaper_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/src/lv/picture.h"

namespace lv {
namespace {

std::optional<std::vector<uint8_t>> read_bounded(const std::string& path) {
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

uint8_t sample_at(const Picture& picture, std::size_t index) {
  switch (picture.sample) {
    case SampleType::kU8:
      return picture.samples[index];
    case SampleType::kU16: {
      uint16_t value;
      std::memcpy(&value, picture.samples.data() + index * 2, 2);
      return static_cast<uint8_t>(value >> 8);
    }
    case SampleType::kF32: {
      float value;
      std::memcpy(&value, picture.samples.data() + index * 4, 4);
      if (!(value > 0.0f)) return 0;  // NaN too
      return static_cast<uint8_t>(std::min(value, 1.0f) * 255.0f + 0.5f);
    }
  }
  return 0;
}

}  // namespace

std::optional<platform::RgbPicture> read_wallpaper_picture(const std::string& path) {
  const std::optional<std::vector<uint8_t>> bytes = read_bounded(path);
  if (!bytes) return std::nullopt;
  std::optional<Picture> picture = decode_image_from_memory(*bytes, DecodeLimits{}, nullptr);
  if (!picture || picture->width == 0 || picture->height == 0) return std::nullopt;
  const uint32_t count = channels(picture->layout);
  const bool grey =
      picture->layout == PixelLayout::kGray || picture->layout == PixelLayout::kGrayAlpha;
  platform::RgbPicture rgb;
  rgb.width = picture->width;
  rgb.height = picture->height;
  const std::size_t pixels = std::size_t{picture->width} * picture->height;
  rgb.pixels.resize(pixels * 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t c = 0; c < 3; ++c) {
      rgb.pixels[p * 3 + c] = sample_at(*picture, p * count + (grey ? 0 : c));
    }
  }
  return rgb;
}

}  // namespace lv
