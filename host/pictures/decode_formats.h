// The per-format decoders behind decode_image_rows, and what they share.
//
// Each decoder is handed the whole input after its signature has been recognised; it still checks
// every length it reads, since the rest of the input is untrusted. Each hands its picture to the
// sink row by row and returns true once the last row is delivered and the input checked; on
// failure false with a reason in *err (when err is not null).
//
// Decoders that read rows as they come check the size against limits.max_streamed_pixels
// (stream_allowed); those that must hold the picture whole check it against limits.max_pixels
// and take the bytes they will hold from limits.budget first (whole_allowed), which is never null
// here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/pictures/decode_budget.h"
#include "host/pictures/picture.h"

namespace lv::decode {

using Bytes = std::span<const uint8_t>;

bool png(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool jpeg(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
// GIF, BMP and Radiance HDR, through the one general-purpose loader we allow for them.
bool gif_bmp_hdr(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool webp(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool tiff(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool exr(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool qoi(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool pnm(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool dds(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool ico(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool farbfeld(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);

// Sets *err (when err is not null) and returns nullopt, so a decoder can `return fail(err, ...)`.
std::nullopt_t fail(std::string* err, std::string_view reason);
// The same for decoders that answer true or false: `return refuse(err, ...)`.
inline bool refuse(std::string* err, std::string_view reason) {
  fail(err, reason);
  return false;
}

// True when a width x height picture is not empty and within max_side and max_pixels; else false
// with a reason. Decoders that hold the picture whole use whole_allowed instead.
bool size_allowed(uint64_t width, uint64_t height, const DecodeLimits& limits, std::string* err);
// The same with max_streamed_pixels, for pictures read row by row.
bool stream_allowed(uint64_t width, uint64_t height, const DecodeLimits& limits, std::string* err);
// size_allowed, then `bytes` taken from the budget into `hold` (waiting for it).
bool whole_allowed(uint64_t width, uint64_t height, uint64_t bytes, const DecodeLimits& limits,
                   BudgetHold& hold, std::string* err);

// A picture of the given size and type with zeroed samples. The size must be allowed.
Picture blank_picture(uint32_t width, uint32_t height, PixelLayout layout, SampleType sample);

// Calls sink.start, giving a reason when the sink refused without one.
bool start(const RowSink& sink, const RowFormat& format, std::string* err);
// Hands a picture held whole to the sink: start, then every row.
bool deliver(const RowSink& sink, const RowFormat& format, const uint8_t* samples,
             std::string* err);
inline bool deliver(const RowSink& sink, const Picture& picture, std::string* err) {
  return deliver(sink, {picture.width, picture.height, picture.layout, picture.sample},
                 picture.samples.data(), err);
}

// Big- and little-endian unsigned reads; the caller has checked the bounds.
inline uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
inline uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
inline uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

}  // namespace lv::decode
