/*
 * Chooses a decoder from the input's leading bytes and provides the geometry and sample helpers
 * that resizing uses. fit_size scales a picture into a box while keeping its proportions.
 * nearest_source_index maps an output row or column back to its source, and resize_to_fit copies
 * whole pixels through those indices, so it works for every sample type. to_8bit narrows 16-bit
 * and float samples to bytes. The JPEG thumbnail path builds its row and column tables from the
 * same two helpers, so both paths sample identical pixels.
 */
#include "host/src/lv/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "host/src/lv/decode_formats.h"

namespace lv {

namespace {

using namespace std::string_view_literals;

using Decoder = std::optional<Picture> (*)(decode::Bytes, const DecodeLimits&, std::string*);

struct Signature {
  // Magic values with embedded zero bytes are written as sv literals, because a string_view built
  // from a plain literal would stop at the first zero.
  std::string_view magic;
  Decoder decoder;
};

// Matched in order against the start of the input. TGA has no signature and so is never matched.
constexpr Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", decode::png},
    {"\xff\xd8\xff", decode::jpeg},
    {"GIF87a", decode::gif_bmp_hdr},
    {"GIF89a", decode::gif_bmp_hdr},
    {"BM", decode::gif_bmp_hdr},
    {"#?RADIANCE\n", decode::gif_bmp_hdr},
    {"#?RGBE\n", decode::gif_bmp_hdr},
    {"RIFF", decode::webp},
    {"II*\0"sv, decode::tiff},
    {"MM\0*"sv, decode::tiff},
    {"v/1\x01", decode::exr},
    {"qoif", decode::qoi},
    {"farbfeld", decode::farbfeld},
    {"DDS ", decode::dds},
    {"\0\0\1\0"sv, decode::ico},
    {"P1", decode::pnm},
    {"P2", decode::pnm},
    {"P3", decode::pnm},
    {"P4", decode::pnm},
    {"P5", decode::pnm},
    {"P6", decode::pnm},
    {"P7", decode::pnm},
};

}  // namespace

std::optional<Picture> decode_image_from_memory(std::span<const uint8_t> bytes,
                                                const DecodeLimits& limits, std::string* err) {
  // starts_with is false whenever the input is shorter than the magic, so empty or tiny inputs
  // fall through to the error below.
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The first matching entry wins, and its decoder alone decides success.
  for (const Signature& signature : kSignatures) {
    if (head.starts_with(signature.magic)) return signature.decoder(bytes, limits, err);
  }
  return decode::fail(err, bytes.empty() ? "empty input" : "not a picture format we decode");
}

FitSize fit_size(uint32_t width, uint32_t height, uint32_t box_w, uint32_t box_h) {
  // The smaller ratio makes both sides fit. For example, 600×300 into a 300×300 box gives min(0.5,
  // 1.0) = 0.5, which is 300×150.
  double ratio = std::min(double(box_w) / width, double(box_h) / height);
  // Each side is at least 1: 3000×1 into 300×300 gives round(0.1) = 0 for the height, which is
  // raised to 1.
  auto side = [ratio](uint32_t length) {
    // std::round rounds halves away from zero; the fitted side can never exceed the box.
    return std::max<uint32_t>(1, uint32_t(std::round(length * ratio)));
  };
  return {side(width), side(height)};
}

uint32_t nearest_source_index(uint32_t i, uint32_t source, uint32_t target) {
  // The centre of output pixel i is mapped back into the source. Shrinking 600 to 300, i = 0 gives
  // 0.5 × 2 = 1 and i = 299 gives 599. Enlarging 2 to 5, i = 4 gives 4.5 × 0.4 = 1.8, which
  // becomes 1. The min below keeps float error from going past the last index.
  float scale = float(source) / float(target);
  float position = (float(i) + 0.5f) * scale;
  return std::min(uint32_t(position), source - 1);
}

Picture resize_to_fit(const Picture& picture, uint32_t box_w, uint32_t box_h) {
  // A zero-sized picture is returned as it is, which also keeps fit_size from dividing by zero.
  if (picture.width == 0 || picture.height == 0) return picture;
  if (picture.width == box_w && picture.height == box_h) return picture;
  FitSize size = fit_size(picture.width, picture.height, box_w, box_h);
  // When the fitted size equals the picture's own size, the result is an unchanged copy, not a
  // resampled one.
  if (size.width == picture.width && size.height == picture.height) return picture;

  const size_t pixel = pixel_bytes(picture.layout, picture.sample);
  // Byte offsets of the chosen source columns, computed once and reused for every output row.
  std::vector<size_t> column_offsets(size.width);
  for (uint32_t c = 0; c < size.width; ++c) {
    column_offsets[c] = nearest_source_index(c, picture.width, size.width) * pixel;
  }
  Picture out{size.width, size.height, picture.layout, picture.sample, {}};
  out.samples.resize(size_t{size.width} * size.height * pixel);
  uint8_t* to = out.samples.data();
  for (uint32_t r = 0; r < size.height; ++r) {
    // Each output row copies from exactly one source row.
    const uint8_t* row =
        picture.samples.data() +
        size_t{nearest_source_index(r, picture.height, size.height)} * picture.width * pixel;
    for (size_t offset : column_offsets) {
      std::memcpy(to, row + offset, pixel);
      to += pixel;
    }
  }
  return out;
}

Picture to_8bit(const Picture& picture) {
  // 8-bit pictures are returned as they are.
  if (picture.sample == SampleType::kU8) return picture;
  const size_t count = size_t{picture.width} * picture.height * channels(picture.layout);
  const bool has_alpha =
      picture.layout == PixelLayout::kGrayAlpha || picture.layout == PixelLayout::kRgba;
  const uint32_t pixel_channels = channels(picture.layout);
  Picture out{picture.width, picture.height, picture.layout, SampleType::kU8, {}};
  out.samples.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (picture.sample == SampleType::kU16) {
      uint16_t value;
      std::memcpy(&value, picture.samples.data() + i * 2, 2);
      // Dividing by 257 rounds 16-bit values to the nearest byte: 65535 becomes 255, 128 becomes 0
      // and 129 becomes 1.
      out.samples[i] = uint8_t((uint32_t{value} + 128) / 257);
      continue;
    }
    float value;
    std::memcpy(&value, picture.samples.data() + i * 4, 4);
    // Alpha is the last channel of each pixel: in RGBA, sample 7 gives 7 % 4 = 3, which is alpha.
    const bool alpha = has_alpha && i % pixel_channels == pixel_channels - 1;
    // NaN becomes 0, and other values are clamped to [0, 1].
    double level = std::isnan(value) ? 0.0 : std::clamp(double(value), 0.0, 1.0);
    // Colour channels are raised to the power 1/2.2 and alpha stays linear. For example, 0.5
    // becomes about 0.73, which is 186, while an alpha of 0.5 becomes 128.
    if (!alpha) level = std::pow(level, 1.0 / 2.2);
    out.samples[i] = uint8_t(level * 255.0 + 0.5);
  }
  return out;
}

}  // namespace lv
