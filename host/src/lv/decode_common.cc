// What every decoder shares, built into the program and into the codec module alike.
#include <string>

#include "host/src/lv/decode_formats.h"
#include "host/src/lv/picture.h"

namespace lv {

// Samples per pixel; the final 0 is reached only for a value outside the four enumerators.
uint32_t channels(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kGray:
      return 1;
    case PixelLayout::kGrayAlpha:
      return 2;
    case PixelLayout::kRgb:
      return 3;
    case PixelLayout::kRgba:
      return 4;
  }
  return 0;
}

// Bytes per sample, with the same 0 for a value outside the enumerators.
uint32_t sample_bytes(SampleType sample) {
  switch (sample) {
    case SampleType::kU8:
      return 1;
    case SampleType::kU16:
      return 2;
    case SampleType::kF32:
      return 4;
  }
  return 0;
}

// For example kRgba with kU16 gives 4 × 2 = 8 bytes.
uint32_t pixel_bytes(PixelLayout layout, SampleType sample) {
  return channels(layout) * sample_bytes(sample);
}

namespace decode {

// Returning nullopt_t lets it convert to any std::optional return type; the reason is copied only
// when err is given.
std::nullopt_t fail(std::string* err, std::string_view reason) {
  if (err != nullptr) *err = reason;
  return std::nullopt;
}

bool size_allowed(uint64_t width, uint64_t height, const DecodeLimits& limits, std::string* err) {
  // An empty picture is refused before the limit checks.
  if (width == 0 || height == 0) {
    fail(err, "picture has no pixels");
    return false;
  }
  // Compared side by side first so that the product cannot overflow.
  if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels) {
    fail(err, "picture of " + std::to_string(width) + "x" + std::to_string(height) +
                  " is over the size limit");
    return false;
  }
  return true;
}

Picture blank_picture(uint32_t width, uint32_t height, PixelLayout layout, SampleType sample) {
  Picture picture{width, height, layout, sample, {}};
  // Width is widened to size_t before multiplying, so 65536 × 65536 × 8 is computed in 64 bits
  // rather than wrapping in 32.
  picture.samples.resize(size_t{width} * height * pixel_bytes(layout, sample));
  return picture;
}

}  // namespace decode

}  // namespace lv
