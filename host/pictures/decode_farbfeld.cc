// farbfeld: "farbfeld", width and height as 32-bit big-endian numbers, then 16-bit big-endian
// RGBA samples row by row.
#include <cstring>
#include <vector>

#include "host/pictures/decode_formats.h"

namespace lv::decode {

bool farbfeld(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  // An 8-byte magic, then width and height.
  constexpr size_t kHeader = 16;
  if (bytes.size() < kHeader) return refuse(err, "farbfeld: truncated header");
  const uint32_t width = be32(bytes.data() + 8);
  const uint32_t height = be32(bytes.data() + 12);
  if (!stream_allowed(width, height, limits, err)) return false;
  // Four 16-bit samples per pixel.
  const size_t row_samples = size_t{width} * 4;
  // Counts the whole rows the input holds instead of multiplying, which cannot overflow: 100 bytes
  // after the header at width 2 hold 50 samples, 6 rows.
  if ((bytes.size() - kHeader) / 2 / row_samples < height)
    return refuse(err, "farbfeld: truncated");

  if (!start(sink, {width, height, PixelLayout::kRgba, SampleType::kU16}, err)) return false;
  std::vector<uint16_t> row(row_samples);
  const uint8_t* in = bytes.data() + kHeader;
  for (uint32_t y = 0; y < height; ++y) {
    // Each big-endian sample is converted to the machine's order.
    for (size_t i = 0; i < row_samples; ++i, in += 2) row[i] = uint16_t(be16(in));
    sink.row(reinterpret_cast<const uint8_t*>(row.data()));
  }
  return true;
}

}  // namespace lv::decode
