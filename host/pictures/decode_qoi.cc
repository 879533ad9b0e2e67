// QOI, read a row at a time: a 14-byte header ("qoif", width and height as 32-bit big-endian
// numbers, channels, colour space), the chunks, and an end marker of seven 0 bytes and a 1.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/pictures/decode_formats.h"

namespace lv::decode {
namespace {

constexpr uint8_t kEndMarker[8] = {0, 0, 0, 0, 0, 0, 0, 1};
constexpr size_t kHeaderSize = 14;

// 0xfe and 0xff share the top bits 11 with the run chunk, so they must be tested before the
// two-bit kMask tests.
constexpr uint8_t kOpRgb = 0xfe;
constexpr uint8_t kOpRgba = 0xff;
constexpr uint8_t kOpIndex = 0x00;
constexpr uint8_t kOpDiff = 0x40;
constexpr uint8_t kOpLuma = 0x80;
constexpr uint8_t kMask = 0xc0;

// A default pixel is opaque black, the "previous pixel" before the first chunk.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Slot of a colour in the 64-entry index; every decoded pixel is stored there so that a later
// index chunk can recall it.
uint32_t hash(const Rgba& p) { return (p.r * 3u + p.g * 5u + p.b * 7u + p.a * 11u) % 64; }

}  // namespace

bool qoi(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  // At least 22 bytes: the header plus the end marker.
  if (bytes.size() < kHeaderSize + sizeof kEndMarker) return refuse(err, "QOI: truncated");
  // A whole file ends with the end marker; the chunks must not run into it.
  const uint8_t* tail = bytes.data() + bytes.size() - sizeof kEndMarker;
  if (!std::equal(tail, tail + sizeof kEndMarker, kEndMarker)) {
    return refuse(err, "QOI: truncated (no end marker)");
  }
  const uint32_t width = be32(bytes.data() + 4);
  const uint32_t height = be32(bytes.data() + 8);
  const uint8_t channel_count = bytes[12];
  if (channel_count != 3 && channel_count != 4) return refuse(err, "QOI: bad channel count");
  if (bytes[13] > 1) return refuse(err, "QOI: bad colour space");
  if (!stream_allowed(width, height, limits, err)) return false;

  const RowFormat format{width, height, channel_count == 4 ? PixelLayout::kRgba : PixelLayout::kRgb,
                         SampleType::kU8};
  if (!start(sink, format, err)) return false;
  std::vector<uint8_t> row(size_t{width} * channel_count);
  // Index entries start as transparent black (alpha 0), unlike the opaque default pixel.
  Rgba index[64] = {};
  for (Rgba& entry : index) entry.a = 0;
  Rgba pixel;
  // Runs are kept across rows, so a run begun at the end of one row continues at the start of the
  // next.
  uint32_t run = 0;
  size_t at = kHeaderSize;
  const size_t end = bytes.size() - sizeof kEndMarker;
  // Bytes left before the end marker; at never passes end, so the subtraction cannot wrap.
  auto has = [&](size_t count) { return end - at >= count; };
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = row.data();
    for (uint32_t x = 0; x < width; ++x) {
      // A run repeats the previous pixel without reading, and its index entry is already set.
      if (run > 0) {
        --run;
      } else {
        if (!has(1)) return refuse(err, "QOI: damaged picture");
        const uint8_t op = bytes[at++];
        if (op == kOpRgb || op == kOpRgba) {
          if (!has(op == kOpRgba ? 4 : 3)) return refuse(err, "QOI: damaged picture");
          pixel.r = bytes[at++];
          pixel.g = bytes[at++];
          pixel.b = bytes[at++];
          if (op == kOpRgba) pixel.a = bytes[at++];
        } else if ((op & kMask) == kOpIndex) {
          // The top two bits are 00 here, so op itself is the slot, 0 to 63.
          pixel = index[op];
        } else if ((op & kMask) == kOpDiff) {
          // Each two-bit field is biased by 2, giving -2 to 1 and wrapping modulo 256: op 0x7b
          // gives fields 3, 2, 3, so red +1, green 0, blue +1.
          pixel.r = uint8_t(pixel.r + ((op >> 4) & 3) - 2);
          pixel.g = uint8_t(pixel.g + ((op >> 2) & 3) - 2);
          pixel.b = uint8_t(pixel.b + (op & 3) - 2);
        } else if ((op & kMask) == kOpLuma) {
          if (!has(1)) return refuse(err, "QOI: damaged picture");
          const uint8_t next = bytes[at++];
          // Green moves by -32 to 31; red and blue move by the same amount plus -8 to 7 from the
          // nibbles of the next byte.
          const int green = (op & 0x3f) - 32;
          pixel.r = uint8_t(pixel.r + green - 8 + ((next >> 4) & 0x0f));
          pixel.g = uint8_t(pixel.g + green);
          pixel.b = uint8_t(pixel.b + green - 8 + (next & 0x0f));
        } else {
          // This chunk yields the current pixel once and op & 0x3f more follow, so 0xc2 gives 3
          // pixels; 0xfe and 0xff were taken above, so at most 61 follow.
          run = op & 0x3f;
        }
        index[hash(pixel)] = pixel;
      }
      *out++ = pixel.r;
      *out++ = pixel.g;
      *out++ = pixel.b;
      if (channel_count == 4) *out++ = pixel.a;
    }
    // The one row buffer is reused, so the sink must copy the row before the next one is decoded.
    sink.row(row.data());
  }
  return true;
}

}  // namespace lv::decode
