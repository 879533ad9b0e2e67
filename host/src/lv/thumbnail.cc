#include "host/src/lv/thumbnail.h"

#include <cstring>
#include <limits>
#include <vector>

#include "host/src/lv/decode_jpeg.h"

namespace lv {
namespace {

bool is_jpeg(std::span<const uint8_t> body) {
  return body.size() >= 3 && body[0] == 0xff && body[1] == 0xd8 && body[2] == 0xff;
}

// The fitted JPEG, sampled while decoding: each source row that some output row picks is
// sampled into those output rows as it passes, and the others are skipped. The index tables are
// the ones resize_to_fit uses; where the fitted size equals the picture's own they are the
// identity, which matches resize_to_fit's unchanged copy.
std::optional<Picture> fitted_jpeg(std::span<const uint8_t> body, const DecodeLimits& limits,
                                   std::string* err) {
  Picture out;
  std::vector<uint32_t> source_rows;
  std::vector<size_t> column_offsets;
  uint32_t next_row = 0;  // the next output row to fill
  decode::JpegRowSink sink{
      .start =
          [&](uint32_t width, uint32_t height, PixelLayout layout) {
            const FitSize size = width == kThumbnailBox && height == kThumbnailBox
                                     ? FitSize{width, height}
                                     : fit_size(width, height, kThumbnailBox, kThumbnailBox);
            out = decode::blank_picture(size.width, size.height, layout, SampleType::kU8);
            for (uint32_t r = 0; r < size.height; ++r) {
              source_rows.push_back(nearest_source_index(r, height, size.height));
            }
            for (uint32_t c = 0; c < size.width; ++c) {
              column_offsets.push_back(size_t{nearest_source_index(c, width, size.width)} *
                                       channels(layout));
            }
          },
      .next_wanted =
          [&](uint32_t) {
            return next_row < out.height ? source_rows[next_row]
                                         : std::numeric_limits<uint32_t>::max();
          },
      .take_row =
          [&](uint32_t row, const uint8_t* samples) {
            const size_t pixel = channels(out.layout);
            for (; next_row < out.height && source_rows[next_row] == row; ++next_row) {
              uint8_t* to = out.samples.data() + size_t{next_row} * out.width * pixel;
              for (size_t offset : column_offsets) {
                std::memcpy(to, samples + offset, pixel);
                to += pixel;
              }
            }
          },
  };
  if (!decode::read_jpeg_rows(body, limits, sink, err)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Picture> fit_thumbnail(std::span<const uint8_t> body, const DecodeLimits& limits,
                                     std::string* err) {
  if (is_jpeg(body)) return fitted_jpeg(body, limits, err);
  std::optional<Picture> picture = decode_image_from_memory(body, limits, err);
  if (!picture) return std::nullopt;
  return resize_to_fit(*picture, kThumbnailBox, kThumbnailBox);
}

bool save_thumbnail(const Picture& thumbnail, const std::string& thumb_path, std::string* err) {
  // A thumbnail only shows the picture: 16-bit and floating-point samples, which JPEG cannot keep,
  // are brought to 8 bits instead of leaving the picture without one.
  if (thumbnail.sample != SampleType::kU8) {
    return save_image_by_extension(to_8bit(thumbnail), thumb_path, err);
  }
  return save_image_by_extension(thumbnail, thumb_path, err);
}

bool make_thumbnail(std::span<const uint8_t> body, const std::string& thumb_path,
                    const DecodeLimits& limits, std::string* err) {
  std::optional<Picture> thumbnail = fit_thumbnail(body, limits, err);
  return thumbnail && save_thumbnail(*thumbnail, thumb_path, err);
}

}  // namespace lv
