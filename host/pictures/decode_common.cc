// What every decoder shares, built into the program and into the codec module alike.
#include <string>

#include "host/pictures/decode_formats.h"
#include "host/pictures/picture.h"

namespace lv {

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
  // Reached only for a value outside the enum; pixel_bytes is then 0 too.
  return 0;
}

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

uint32_t pixel_bytes(PixelLayout layout, SampleType sample) {
  return channels(layout) * sample_bytes(sample);
}

namespace decode {

// Returns nullopt so a decoder returning an optional can write `return fail(err, ...)`; a null err
// only drops the reason.
std::nullopt_t fail(std::string* err, std::string_view reason) {
  if (err != nullptr) *err = reason;
  return std::nullopt;
}

namespace {

bool within(uint64_t width, uint64_t height, uint64_t max_pixels, uint32_t max_side,
            std::string* err) {
  // An empty picture is refused before the size checks.
  if (width == 0 || height == 0) {
    fail(err, "picture has no pixels");
    return false;
  }
  // Compared side by side first so that the product cannot overflow.
  if (width > max_side || height > max_side || width * height > max_pixels) {
    fail(err, "picture of " + std::to_string(width) + "x" + std::to_string(height) +
                  " is over the size limit");
    return false;
  }
  return true;
}

}  // namespace

bool size_allowed(uint64_t width, uint64_t height, const DecodeLimits& limits, std::string* err) {
  return within(width, height, limits.max_pixels, limits.max_side, err);
}

// Uses the larger-or-separate limit for decodes reduced as rows arrive, which never hold the whole
// picture.
bool stream_allowed(uint64_t width, uint64_t height, const DecodeLimits& limits, std::string* err) {
  return within(width, height, limits.max_streamed_pixels, limits.max_side, err);
}

bool whole_allowed(uint64_t width, uint64_t height, uint64_t bytes, const DecodeLimits& limits,
                   BudgetHold& hold, std::string* err) {
  // Size is checked first, so a picture over the limits never takes budget bytes; take may block
  // until bytes are free.
  return size_allowed(width, height, limits, err) && hold.take(bytes, err);
}

Picture blank_picture(uint32_t width, uint32_t height, PixelLayout layout, SampleType sample) {
  Picture picture{width, height, layout, sample, {}};
  // size_t{width} widens before multiplying, so width * height * bytes is not computed in 32 bits.
  picture.samples.resize(size_t{width} * height * pixel_bytes(layout, sample));
  return picture;
}

bool start(const RowSink& sink, const RowFormat& format, std::string* err) {
  std::string reason;
  // A sink that refuses without a reason still gives the caller one.
  if (sink.start(format, &reason)) return true;
  fail(err, reason.empty() ? "picture refused" : reason);
  return false;
}

bool deliver(const RowSink& sink, const RowFormat& format, const uint8_t* samples,
             std::string* err) {
  if (!start(sink, format, err)) return false;
  const size_t row_bytes = size_t{format.width} * pixel_bytes(format.layout, format.sample);
  // Rows are assumed tightly packed, each row_bytes after the one before, and are given top to
  // bottom as the sink expects.
  for (uint32_t y = 0; y < format.height; ++y) sink.row(samples + y * row_bytes);
  return true;
}

}  // namespace decode

}  // namespace lv
