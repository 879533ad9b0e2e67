#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "host/pictures/codec_module.h"

namespace lv::decode {
namespace {

// OpenEXR reads through this stream from the input held in memory. The library reports a short
// read as an exception, which the decoder turns into an error value.
class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(Bytes bytes) : Imf::IStream("picture"), bytes_(bytes) {}

  bool read(char c[], int n) override {
    if (n < 0 || position_ > bytes_.size() || bytes_.size() - position_ < uint64_t(n)) {
      throw std::runtime_error("unexpected end of data");
    }
    std::memcpy(c, bytes_.data() + position_, size_t(n));
    position_ += uint64_t(n);
    return position_ < bytes_.size();
  }
  uint64_t tellg() override { return position_; }
  void seekg(uint64_t position) override { position_ = position; }

 private:
  Bytes bytes_;
  uint64_t position_ = 0;
};

struct Size {
  int64_t width;
  int64_t height;
};

// Checks the headers before the library sees the input, and returns the picture size from the
// first header's dataWindow attribute. The library sizes its buffers from the headers: from the
// data window, and from each attribute's stated length, which must therefore lie within the input.
// An attribute is a name and a type name (both NUL-terminated), a 32-bit little-endian length and
// the value; an empty name ends a header. A multi-part file has several headers and an empty one
// after the last.
std::optional<Size> checked_headers(Bytes bytes) {
  constexpr uint32_t kMultiPart = 0x1000;
  const bool multi_part = le32(bytes.data() + 4) & kMultiPart;
  size_t at = 8;  // past the magic number and the version field
  auto text = [&](std::string_view& out) {
    const void* end = std::memchr(bytes.data() + at, 0, bytes.size() - at);
    if (end == nullptr) return false;
    out = std::string_view(reinterpret_cast<const char*>(bytes.data() + at),
                           size_t(static_cast<const uint8_t*>(end) - (bytes.data() + at)));
    at += out.size() + 1;
    return true;
  };
  std::optional<Size> first_window;
  for (bool first = true;; first = false) {
    std::optional<Size> window;
    for (;;) {
      std::string_view name;
      std::string_view type;
      if (at >= bytes.size() || !text(name)) return std::nullopt;
      if (name.empty()) break;
      if (!text(type) || bytes.size() - at < 4) return std::nullopt;
      const uint32_t length = le32(bytes.data() + at);
      at += 4;
      if (bytes.size() - at < length) return std::nullopt;
      if (name == "dataWindow" && type == "box2i" && length == 16) {
        const uint8_t* box = bytes.data() + at;
        auto corner = [box](int i) { return int64_t(int32_t(le32(box + 4 * i))); };
        window = Size{corner(2) - corner(0) + 1, corner(3) - corner(1) + 1};
      }
      at += length;
    }
    if (first) first_window = window;
    if (!first_window) return std::nullopt;
    if (!multi_part) return first_window;
    if (at >= bytes.size()) return std::nullopt;
    if (bytes[at] == 0) return first_window;
  }
}

}  // namespace

bool codec::exr(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  if (bytes.size() < 8) return refuse(err, "EXR: truncated header");
  std::optional<Size> size = checked_headers(bytes);
  if (!size) return refuse(err, "EXR: damaged header");
  if (size->width <= 0 || size->height <= 0) return refuse(err, "EXR: empty data window");
  if (!stream_allowed(uint64_t(size->width), uint64_t(size->height), limits, err)) return false;
  try {
    MemoryStream stream(bytes);
    Imf::RgbaInputFile file(stream, 0);
    const Imath::Box2i window = file.dataWindow();
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    if (width != size->width || height != size->height) return refuse(err, "EXR: damaged header");

    const Imf::RgbaChannels present = file.channels();
    const bool alpha = present & Imf::WRITE_A;
    const bool colour = present & (Imf::WRITE_R | Imf::WRITE_G | Imf::WRITE_B | Imf::WRITE_C);
    const PixelLayout layout = colour ? (alpha ? PixelLayout::kRgba : PixelLayout::kRgb)
                                      : (alpha ? PixelLayout::kGrayAlpha : PixelLayout::kGray);
    if (!start(sink, {uint32_t(width), uint32_t(height), layout, SampleType::kF32}, err)) {
      return false;
    }
    std::vector<float> row(size_t(width) * channels(layout));

    // A band of scan lines at a time, so that the half-float copy stays small.
    constexpr int64_t kBand = 16;
    std::vector<Imf::Rgba> band(size_t(width * kBand));
    for (int64_t y = window.min.y; y <= window.max.y; y += kBand) {
      const int64_t last = std::min<int64_t>(y + kBand - 1, window.max.y);
      // The frame buffer is addressed by absolute coordinates: base + x + y * width.
      file.setFrameBuffer(band.data() - window.min.x - y * width, 1, size_t(width));
      file.readPixels(int(y), int(last));
      for (int64_t r = 0; r <= last - y; ++r) {
        float* out = row.data();
        for (int64_t x = 0; x < width; ++x) {
          const Imf::Rgba& p = band[size_t(r * width + x)];
          // Luminance-only files come back with the luminance in all three colour channels.
          *out++ = p.r;
          if (colour) {
            *out++ = p.g;
            *out++ = p.b;
          }
          if (alpha) *out++ = p.a;
        }
        sink.row(reinterpret_cast<const uint8_t*>(row.data()));
      }
    }
    return true;
  } catch (const std::exception& e) {
    return refuse(err, std::string("EXR: ") + e.what());
  }
}

}  // namespace lv::decode
