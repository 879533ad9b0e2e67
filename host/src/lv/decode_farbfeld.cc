// farbfeld: "farbfeld", width and height as 32-bit big-endian numbers, then 16-bit big-endian
// RGBA samples row by row.
#include <cstring>

#include "host/src/lv/decode_formats.h"

namespace lv::decode {

std::optional<Picture> farbfeld(Bytes bytes, const DecodeLimits& limits, std::string* err) {
  // Eight signature bytes plus the two 32-bit sizes.
  constexpr size_t kHeader = 16;
  if (bytes.size() < kHeader) return fail(err, "farbfeld: truncated header");
  const uint32_t width = be32(bytes.data() + 8);
  const uint32_t height = be32(bytes.data() + 12);
  if (!size_allowed(width, height, limits, err)) return std::nullopt;
  // Four samples per pixel; for example a 2×3 picture has 24 samples and needs 48 data bytes after
  // the header.
  const uint64_t sample_count = uint64_t{width} * height * 4;
  // The size is already at least kHeader, so the subtraction cannot wrap; bytes past the samples
  // are allowed.
  if (bytes.size() - kHeader < sample_count * 2) return fail(err, "farbfeld: truncated");

  Picture picture = blank_picture(width, height, PixelLayout::kRgba, SampleType::kU16);
  const uint8_t* in = bytes.data() + kHeader;
  for (uint64_t i = 0; i < sample_count; ++i, in += 2) {
    // Each big-endian sample is stored in the host's byte order.
    const uint16_t sample = uint16_t(be16(in));
    std::memcpy(picture.samples.data() + i * 2, &sample, 2);
  }
  return picture;
}

}  // namespace lv::decode
