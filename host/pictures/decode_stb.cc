// GIF, BMP and Radiance HDR through stb_image. Only these three loaders are compiled in: stb's
// PNG loader accepts damaged files and its TGA loader would make TGA decodable, and both are
// reached through stb's own format guessing, so they must not exist here at all.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <climits>
#include <memory>

#include "host/pictures/decode_formats.h"

namespace lv::decode {
namespace {

struct StbFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

PixelLayout layout_for(int components) {
  switch (components) {
    case 1:
      return PixelLayout::kGray;
    case 2:
      return PixelLayout::kGrayAlpha;
    case 3:
      return PixelLayout::kRgb;
    default:
      return PixelLayout::kRgba;
  }
}

// What the loader holds at once, per pixel: a GIF frame is composed in an RGBA canvas beside an
// RGBA background and a byte of history; BMP and HDR come out as one buffer of 8-bit or float
// samples (an HDR scan line is converted in place).
uint64_t held_per_pixel(Bytes bytes, bool hdr) {
  if (hdr) return 4 * 4;
  if (bytes.size() >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F') return 9;
  return 4;
}

}  // namespace

bool gif_bmp_hdr(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  if (bytes.size() > size_t{INT_MAX}) return refuse(err, "picture file too large");
  const auto* data = bytes.data();
  const int length = int(bytes.size());
  int width = 0;
  int height = 0;
  int components = 0;
  if (!stbi_info_from_memory(data, length, &width, &height, &components)) {
    return refuse(err, std::string("damaged picture: ") + stbi_failure_reason());
  }
  const bool hdr = stbi_is_hdr_from_memory(data, length);
  BudgetHold hold(limits.budget);
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  if (!whole_allowed(uint64_t(width), uint64_t(height), pixels * held_per_pixel(bytes, hdr), limits,
                     hold, err)) {
    return false;
  }
  std::unique_ptr<void, StbFree> samples(hdr ? static_cast<void*>(stbi_loadf_from_memory(
                                                   data, length, &width, &height, &components, 0))
                                             : static_cast<void*>(stbi_load_from_memory(
                                                   data, length, &width, &height, &components, 0)));
  if (!samples) return refuse(err, std::string("damaged picture: ") + stbi_failure_reason());
  // The loader reads the size again; it must be the one checked above.
  if (uint64_t(width) * uint64_t(height) != pixels || !size_allowed(width, height, limits, err)) {
    return refuse(err, "damaged picture: inconsistent size");
  }
  const RowFormat format{uint32_t(width), uint32_t(height), layout_for(components),
                         hdr ? SampleType::kF32 : SampleType::kU8};
  return deliver(sink, format, static_cast<const uint8_t*>(samples.get()), err);
}

}  // namespace lv::decode
