/*
 * Decodes QOI through qoi.h, compiled here without its file functions. Before decoding it checks
 * the length, the end marker, the channel count and the header's size against the limits. It then
 * copies the pixels qoi.h allocates into a fresh Picture and frees them through QoiFree.
 */
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/src/lv/decode_formats.h"

namespace lv::decode {
namespace {

constexpr uint8_t kEndMarker[8] = {0, 0, 0, 0, 0, 0, 0, 1};
constexpr size_t kHeaderSize = 14;

struct QoiFree {
  void operator()(void* pixels) const { std::free(pixels); }
};

}  // namespace

std::optional<Picture> qoi(Bytes bytes, const DecodeLimits& limits, std::string* err) {
  // The shortest input is the 14-byte header plus the 8-byte end marker, 22 bytes.
  if (bytes.size() < kHeaderSize + sizeof kEndMarker) return fail(err, "QOI: truncated");
  // qoi.h repeats the last pixel when the data runs out instead of failing, so a file cut short
  // would decode; a whole file ends with the end marker.
  const uint8_t* tail = bytes.data() + bytes.size() - sizeof kEndMarker;
  if (!std::equal(tail, tail + sizeof kEndMarker, kEndMarker)) {
    return fail(err, "QOI: truncated (no end marker)");
  }
  // Byte 12 is the header's channel count; width and height are big-endian at offsets 4 and 8.
  const uint8_t channel_count = bytes[12];
  if (channel_count != 3 && channel_count != 4) return fail(err, "QOI: bad channel count");
  if (!size_allowed(be32(bytes.data() + 4), be32(bytes.data() + 8), limits, err)) {
    return std::nullopt;
  }
  // qoi_decode takes its length as an int.
  if (bytes.size() > size_t{INT_MAX}) return fail(err, "QOI: file too large");

  qoi_desc description;
  std::unique_ptr<void, QoiFree> pixels(
      qoi_decode(bytes.data(), int(bytes.size()), &description, 0));
  if (!pixels) return fail(err, "QOI: damaged picture");
  Picture picture =
      blank_picture(description.width, description.height,
                    channel_count == 4 ? PixelLayout::kRgba : PixelLayout::kRgb, SampleType::kU8);
  std::memcpy(picture.samples.data(), pixels.get(), picture.samples.size());
  return picture;
}

}  // namespace lv::decode
