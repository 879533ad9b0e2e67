/*
 * Reads a picture file and fills a screen-sized 8-bit RGB picture with it, cover style. The
 * picture is scaled by the larger of the two ratios, cropped evenly on both sides and sampled by
 * nearest neighbour. The file is read only if it is a regular file within kMaxWallpaperFileBytes.
 * A JPEG is streamed row by row, so only the rows shown on screen are converted. Other formats are
 * decoded whole, mapped through the same CoverMap and narrowed by sample_at. Any failure gives
 * nullopt with no reason attached.
 */
#include "host/src/lv/wallpaper_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/src/lv/decode_jpeg.h"
#include "host/src/lv/picture.h"

namespace lv {
namespace {

std::optional<std::vector<uint8_t>> read_bounded(const std::string& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO or device; the regular-file check below then
  // rejects such files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes;
  struct stat info;
  // The size is checked before any allocation, so an oversized file is never read.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= kMaxWallpaperFileBytes) {
    std::vector<uint8_t> data(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    bool failed = false;
    while (done < data.size()) {
      const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
      if (got < 0 && errno == EINTR) continue;
      // A read of 0 bytes means the file ended early and keeps what was read. A read error
      // discards everything.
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
  // Returns nullopt when fstat fails, the file is not regular, it is too large, or a read fails.
  // Once open succeeds, the descriptor is closed on every path.
  return bytes;
}

// Which source row or column each screen row or column shows: the source scaled by the larger of
// the two ratios covers the screen, and the overflow is split evenly between both sides.
struct CoverMap {
  std::vector<uint32_t> columns;
  std::vector<uint32_t> rows;
};

CoverMap cover_map(uint32_t width, uint32_t height, uint32_t screen_w, uint32_t screen_h) {
  // Example: a 1000×500 picture on a 400×400 screen gives scale max(0.4, 0.8) = 0.8, a scaled size
  // of 800×400, left = 200 and top = 0. Columns 250 to 749 are shown, and rows 0 to 499.
  const double scale = std::max(double(screen_w) / width, double(screen_h) / height);
  const double left = (width * scale - screen_w) / 2;
  const double top = (height * scale - screen_h) / 2;
  CoverMap map;
  map.columns.resize(screen_w);
  map.rows.resize(screen_h);
  for (uint32_t x = 0; x < screen_w; ++x) {
    // The min keeps rounding from indexing past the last source column. Width and height must not
    // be zero.
    map.columns[x] = std::min<uint32_t>(width - 1, uint32_t((x + left + 0.5) / scale));
  }
  for (uint32_t y = 0; y < screen_h; ++y) {
    map.rows[y] = std::min<uint32_t>(height - 1, uint32_t((y + top + 0.5) / scale));
  }
  return map;
}

// index counts samples, not bytes.
uint8_t sample_at(const Picture& picture, std::size_t index) {
  switch (picture.sample) {
    case SampleType::kU8:
      return picture.samples[index];
    case SampleType::kU16: {
      uint16_t value;
      std::memcpy(&value, picture.samples.data() + index * 2, 2);
      // 16-bit samples keep only their high byte, truncating: 0x80FF becomes 0x80.
      return static_cast<uint8_t>(value >> 8);
    }
    case SampleType::kF32: {
      float value;
      std::memcpy(&value, picture.samples.data() + index * 4, 4);
      // Zero, negative values and NaN become 0.
      if (!(value > 0.0f)) return 0;  // NaN too
      // Values above 1 clamp to 255. Floats are scaled linearly, with no gamma.
      return static_cast<uint8_t>(std::min(value, 1.0f) * 255.0f + 0.5f);
    }
  }
  // Reached only for a sample type outside the three cases above.
  return 0;
}

bool is_grey(PixelLayout layout) {
  return layout == PixelLayout::kGray || layout == PixelLayout::kGrayAlpha;
}

// A JPEG: only the rows the screen shows are colour-converted, and only their shown columns kept.
std::optional<platform::RgbPicture> fill_from_jpeg(const std::vector<uint8_t>& bytes,
                                                   uint32_t screen_w, uint32_t screen_h) {
  platform::RgbPicture out{screen_w, screen_h, {}};
  CoverMap map;
  bool grey = false;
  std::size_t next = 0;  // the first screen row not yet filled
  decode::JpegRowSink sink;
  // The map is built from the JPEG's own size once the decoder reports it, and the output buffer
  // is sized at that point too.
  sink.start = [&](uint32_t width, uint32_t height, PixelLayout layout) {
    map = cover_map(width, height, screen_w, screen_h);
    grey = is_grey(layout);
    out.pixels.resize(std::size_t{screen_w} * screen_h * 3);
  };
  // Screen rows map to non-decreasing source rows, so next only moves forward. The function
  // returns the source row the next screen row needs, or UINT32_MAX once every screen row is
  // filled.
  sink.next_wanted = [&](uint32_t row) {
    while (next < map.rows.size() && map.rows[next] < row) ++next;
    return next < map.rows.size() ? map.rows[next] : UINT32_MAX;
  };
  sink.take_row = [&](uint32_t row, const uint8_t* samples) {
    const std::size_t row_bytes = std::size_t{screen_w} * 3;
    // Only the first screen row that shows this source row is converted from samples. When the
    // picture is enlarged, further screen rows showing the same source row copy that finished row.
    const std::size_t first = next;
    for (; next < map.rows.size() && map.rows[next] == row; ++next) {
      uint8_t* dest = &out.pixels[next * row_bytes];
      if (next != first) {
        std::memcpy(dest, &out.pixels[first * row_bytes], row_bytes);
        continue;
      }
      for (uint32_t x = 0; x < screen_w; ++x) {
        // Grey rows hold 1 sample per pixel and colour rows hold 3. Grey is copied into all three
        // channels.
        const uint8_t* source = grey ? &samples[map.columns[x]] : &samples[map.columns[x] * 3];
        dest[x * 3] = source[0];
        dest[x * 3 + 1] = source[grey ? 0 : 1];
        dest[x * 3 + 2] = source[grey ? 0 : 2];
      }
    }
  };
  // Also fails if the decoder stopped before every screen row was filled. Default limits are used
  // and no error text is kept.
  if (!decode::read_jpeg_rows(bytes, DecodeLimits{}, sink, nullptr) || next != map.rows.size()) {
    return std::nullopt;
  }
  return out;
}

std::optional<platform::RgbPicture> fill_from_picture(const Picture& picture, uint32_t screen_w,
                                                      uint32_t screen_h) {
  // count is the number of channels per pixel in the picture.
  const CoverMap map = cover_map(picture.width, picture.height, screen_w, screen_h);
  const uint32_t count = channels(picture.layout);
  const bool grey = is_grey(picture.layout);
  platform::RgbPicture out{screen_w, screen_h, {}};
  out.pixels.resize(std::size_t{screen_w} * screen_h * 3);
  uint8_t* dest = out.pixels.data();
  for (uint32_t y = 0; y < screen_h; ++y) {
    const std::size_t row = std::size_t{map.rows[y]} * picture.width;
    for (uint32_t x = 0; x < screen_w; ++x) {
      const std::size_t first = (row + map.columns[x]) * count;
      // Grey pixels repeat channel 0 three times. Colour pixels take their first three channels,
      // so any alpha is ignored.
      for (std::size_t c = 0; c < 3; ++c) *dest++ = sample_at(picture, first + (grey ? 0 : c));
    }
  }
  return out;
}

}  // namespace

std::optional<platform::RgbPicture> read_wallpaper_picture(const std::string& path, uint32_t width,
                                                           uint32_t height) {
  // A zero screen size is rejected before any file is read.
  if (width == 0 || height == 0) return std::nullopt;
  const std::optional<std::vector<uint8_t>> bytes = read_bounded(path);
  if (!bytes) return std::nullopt;
  // JPEG is recognised by its FF D8 FF start, the same test the signature table applies.
  if (bytes->size() >= 3 && std::memcmp(bytes->data(), "\xff\xd8\xff", 3) == 0) {
    return fill_from_jpeg(*bytes, width, height);
  }
  const std::optional<Picture> picture = decode_image_from_memory(*bytes, DecodeLimits{}, nullptr);
  // A zero-sized picture is rejected, because cover_map divides by the picture's size and
  // subtracts 1 from it.
  if (!picture || picture->width == 0 || picture->height == 0) return std::nullopt;
  return fill_from_picture(*picture, width, height);
}

}  // namespace lv
