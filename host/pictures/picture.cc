/*
 * Chooses a decoder from the first bytes of the input and runs it either as a stream of rows into
 * a caller's RowSink or, through a sink that copies each row into a Picture, as a whole picture.
 * Every decoder receives limits whose budget is the one process-wide DecodeBudget when the caller
 * set none. The remaining functions fit a size into a box keeping its aspect, resize a picture
 * with the area resampler, and turn 16-bit or float samples into 8-bit ones.
 */
#include "host/pictures/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "host/pictures/area_resample.h"
#include "host/pictures/decode_formats.h"

namespace lv {

namespace {

using namespace std::string_view_literals;

using Decoder = bool (*)(decode::Bytes, const DecodeLimits&, const RowSink&, std::string*);

struct Signature {
  // A string_view keeps the trailing and inner NUL bytes of the "sv" literals, which are part of
  // the TIFF and ICO magic.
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

// A function-local static, built on first use and shared by every decode that names no budget of
// its own.
DecodeBudget& process_decode_budget() {
  static DecodeBudget budget(kDefaultDecodeBudgetBytes);
  return budget;
}

bool decode_image_rows(std::span<const uint8_t> bytes, const DecodeLimits& limits,
                       const RowSink& sink, std::string* err) {
  // Resolved here, in the program, so that the codec module charges the program's budget and not
  // a copy of its own.
  DecodeLimits resolved = limits;
  if (resolved.budget == nullptr) resolved.budget = &process_decode_budget();
  // Every magic is non-empty, so empty input matches nothing and is refused as empty.
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const Signature& signature : kSignatures) {
    if (head.starts_with(signature.magic)) return signature.decoder(bytes, resolved, sink, err);
  }
  return decode::refuse(err, bytes.empty() ? "empty input" : "not a picture format we decode");
}

std::optional<Picture> decode_image_from_memory(std::span<const uint8_t> bytes,
                                                const DecodeLimits& limits, std::string* err) {
  // Both lambdas capture these by reference; a decoder calls start before any row, and start sets
  // row_bytes and next.
  Picture picture;
  size_t row_bytes = 0;
  uint8_t* next = nullptr;
  RowSink sink{
      .start =
          [&](const RowFormat& format, std::string* reason) {
            // Checked again here with the format the decoder actually delivers, which may be
            // scaled, before the whole buffer is allocated.
            if (!decode::size_allowed(format.width, format.height, limits, reason)) return false;
            picture =
                decode::blank_picture(format.width, format.height, format.layout, format.sample);
            row_bytes = size_t{format.width} * pixel_bytes(format.layout, format.sample);
            next = picture.samples.data();
            return true;
          },
      .row =
          [&](const uint8_t* row) {
            // Rows fill the picture top to bottom, each exactly row_bytes long.
            std::memcpy(next, row, row_bytes);
            next += row_bytes;
          },
  };
  if (!decode_image_rows(bytes, limits, sink, err)) return std::nullopt;
  return picture;
}

FitSize fit_size(uint32_t width, uint32_t height, uint32_t box_w, uint32_t box_h) {
  // The smaller ratio makes both sides fit: 400×300 into 100×100 gives min(0.25, 0.333) = 0.25, so
  // 100×75.
  double ratio = std::min(double(box_w) / width, double(box_h) / height);
  auto side = [ratio](uint32_t length) {
    // std::round rounds halves away from zero; the fitted side can never exceed the box.
    return std::max<uint32_t>(1, uint32_t(std::round(length * ratio)));
  };
  // The floor of 1 keeps thin pictures visible: 1000×1 into 100×100 gives ratio 0.1 and height
  // round(0.1) = 0, raised to 1.
  return {side(width), side(height)};
}

Picture resize_to_fit(const Picture& picture, uint32_t box_w, uint32_t box_h) {
  // Empty pictures are returned as they are, since fit_size would divide by zero.
  if (picture.width == 0 || picture.height == 0) return picture;
  if (picture.width == box_w && picture.height == box_h) return picture;
  FitSize size = fit_size(picture.width, picture.height, box_w, box_h);
  // The fitted size can differ from the box, so it is compared with the picture's own size as
  // well.
  if (size.width == picture.width && size.height == picture.height) return picture;
  AreaResampler resampler({picture.width, picture.height, picture.layout, picture.sample},
                          size.width, size.height);
  const size_t row_bytes = size_t{picture.width} * pixel_bytes(picture.layout, picture.sample);
  for (uint32_t y = 0; y < picture.height; ++y) {
    // The resampler receives every source row in order before take yields the result.
    resampler.add_row(picture.samples.data() + y * row_bytes);
  }
  return resampler.take();
}

Picture to_8bit(const Picture& picture) {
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
      // Dividing by 257 with rounding maps 0..65535 onto 0..255: 65535 gives 65663 / 257 = 255.
      out.samples[i] = uint8_t((uint32_t{value} + 128) / 257);
      continue;
    }
    float value;
    std::memcpy(&value, picture.samples.data() + i * 4, 4);
    // Alpha is the last channel of each pixel, so in RGBA it is every index with i % 4 == 3.
    const bool alpha = has_alpha && i % pixel_channels == pixel_channels - 1;
    double level = std::isnan(value) ? 0.0 : std::clamp(double(value), 0.0, 1.0);
    // Colour levels get a 1/2.2 gamma while alpha stays linear: 0.5 becomes 0.7297, and 0.7297 ×
    // 255 + 0.5 = 186.6 truncates to 186.
    if (!alpha) level = std::pow(level, 1.0 / 2.2);
    out.samples[i] = uint8_t(level * 255.0 + 0.5);
  }
  return out;
}

}  // namespace lv
