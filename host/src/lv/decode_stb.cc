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
#include <cstring>
#include <memory>

#include "host/src/lv/decode_formats.h"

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

}  // namespace

std::optional<Picture> gif_bmp_hdr(Bytes bytes, const DecodeLimits& limits, std::string* err) {
  if (bytes.size() > size_t{INT_MAX}) return fail(err, "picture file too large");
  const auto* data = bytes.data();
  const int length = int(bytes.size());
  int width = 0;
  int height = 0;
  int components = 0;
  if (!stbi_info_from_memory(data, length, &width, &height, &components)) {
    return fail(err, std::string("damaged picture: ") + stbi_failure_reason());
  }
  if (!size_allowed(uint64_t(width), uint64_t(height), limits, err)) return std::nullopt;

  const bool hdr = stbi_is_hdr_from_memory(data, length);
  std::unique_ptr<void, StbFree> pixels(hdr ? static_cast<void*>(stbi_loadf_from_memory(
                                                  data, length, &width, &height, &components, 0))
                                            : static_cast<void*>(stbi_load_from_memory(
                                                  data, length, &width, &height, &components, 0)));
  if (!pixels) return fail(err, std::string("damaged picture: ") + stbi_failure_reason());
  // The loader reads the size again; it must be the one checked above.
  if (!size_allowed(uint64_t(width), uint64_t(height), limits, err)) return std::nullopt;
  Picture picture = blank_picture(uint32_t(width), uint32_t(height), layout_for(components),
                                  hdr ? SampleType::kF32 : SampleType::kU8);
  std::memcpy(picture.samples.data(), pixels.get(), picture.samples.size());
  return picture;
}

}  // namespace lv::decode
