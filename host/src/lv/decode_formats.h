// The per-format decoders behind decode_image_from_memory, and what they share.
//
// Each decoder is handed the whole input after its signature has been recognised; it still checks
// every length it reads, since the rest of the input is untrusted. On failure each returns nullopt
// with a reason in *err (when err is not null).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/src/lv/picture.h"

namespace lv::decode {

using Bytes = std::span<const uint8_t>;

std::optional<Picture> png(Bytes bytes, const DecodeLimits& limits, std::string* err);
std::optional<Picture> jpeg(Bytes bytes, const DecodeLimits& limits, std::string* err);
// GIF, BMP and Radiance HDR, through the one general-purpose loader we allow for them.
std::optional<Picture> gif_bmp_hdr(Bytes bytes, const DecodeLimits& limits, std::string* err);
std::optional<Picture> webp(Bytes bytes, const DecodeLimits& limits, std::string* err);
std::optional<Picture> tiff(Bytes bytes, const DecodeLimits& limits, std::string* err);
std::optional<Picture> exr(Bytes bytes, const DecodeLimits& limits, std::string* err);
std::optional<Picture> qoi(Bytes bytes, const DecodeLimits& limits, std::string* err);
std::optional<Picture> pnm(Bytes bytes, const DecodeLimits& limits, std::string* err);
std::optional<Picture> dds(Bytes bytes, const DecodeLimits& limits, std::string* err);
std::optional<Picture> ico(Bytes bytes, const DecodeLimits& limits, std::string* err);
std::optional<Picture> farbfeld(Bytes bytes, const DecodeLimits& limits, std::string* err);

// Sets *err (when err is not null) and returns nullopt, so a decoder can `return fail(err, ...)`.
std::nullopt_t fail(std::string* err, std::string_view reason);

// True when a width x height picture is not empty and within `limits`; else false with a reason.
// Every decoder calls it before allocating the picture's samples.
bool size_allowed(uint64_t width, uint64_t height, const DecodeLimits& limits, std::string* err);

// A picture of the given size and type with zeroed samples. The size must be size_allowed.
Picture blank_picture(uint32_t width, uint32_t height, PixelLayout layout, SampleType sample);

// Big- and little-endian unsigned reads; the caller has checked the bounds.
inline uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
inline uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
inline uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

}  // namespace lv::decode
