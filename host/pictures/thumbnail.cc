#include "host/pictures/thumbnail.h"

#include "host/pictures/area_resample.h"

namespace lv {
namespace {

FitSize thumbnail_size(uint32_t width, uint32_t height) {
  if (width == kThumbnailBox && height == kThumbnailBox) return {width, height};
  return fit_size(width, height, kThumbnailBox, kThumbnailBox);
}

}  // namespace

std::optional<Picture> fit_thumbnail(std::span<const uint8_t> body, const DecodeLimits& limits,
                                     std::string* err) {
  // Taken from the picture's own size, so that a reduced-scale decode, whose sides are rounded
  // up, gives the same thumbnail size as a full one.
  FitSize size;
  std::optional<AreaResampler> resampler;
  RowSink sink{
      .target =
          [&](uint32_t width, uint32_t height) {
            size = thumbnail_size(width, height);
            return size;
          },
      .start =
          [&](const RowFormat& format, std::string*) {
            if (size.width == 0) size = thumbnail_size(format.width, format.height);
            resampler.emplace(format, size.width, size.height);
            return true;
          },
      .row = [&](const uint8_t* row) { resampler->add_row(row); },
  };
  if (!decode_image_rows(body, limits, sink, err)) return std::nullopt;
  if (!resampler || !resampler->complete()) {
    if (err != nullptr) *err = "picture ended early";
    return std::nullopt;
  }
  return resampler->take();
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
