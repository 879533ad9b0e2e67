/*
 * Decodes WebP bytes into an 8-bit picture with libwebp. The header's features are read first, and
 * the size is checked against the limits before any pixel memory is allocated. A still picture is
 * decoded straight into a blank picture's buffer, as RGBA or RGB depending on the header's alpha
 * flag. An animation goes through the animation decoder instead, and only its first composed frame
 * is copied out. Every failure returns through fail with a "WebP:" message.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "host/src/lv/decode_formats.h"

namespace lv::decode {
namespace {

// Lets unique_ptr release the animation decoder on every return path of first_frame, the early
// failures included.
struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation, composed onto its canvas as a viewer shows it; the canvas may
// stay transparent where that frame does not cover it, so the result always has alpha.
std::optional<Picture> first_frame(Bytes bytes, const WebPBitstreamFeatures& features,
                                   std::string* err) {
  WebPAnimDecoderOptions options;
  // Init fills in the default options and also checks that the library matches the header version,
  // which is why it can fail.
  if (!WebPAnimDecoderOptionsInit(&options)) return fail(err, "WebP: decoder version mismatch");
  options.color_mode = MODE_RGBA;
  // Keeps decoding on the calling thread.
  options.use_threads = 0;
  WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
    return fail(err, "WebP: damaged animation");
  }
  // The canvas must match the header size that size_allowed approved, so the canvas copied below
  // is never larger than the checked dimensions.
  if (info.canvas_width != uint32_t(features.width) ||
      info.canvas_height != uint32_t(features.height)) {
    return fail(err, "WebP: inconsistent canvas size");
  }
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The canvas belongs to the decoder and lives only until its next call or its deletion, so it is
  // copied before the unique_ptr frees the decoder on return.
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
    return fail(err, "WebP: damaged first frame");
  }
  Picture picture =
      blank_picture(info.canvas_width, info.canvas_height, PixelLayout::kRgba, SampleType::kU8);
  std::memcpy(picture.samples.data(), canvas, picture.samples.size());
  return picture;
}

}  // namespace

// The order is features, then limits, then the choice of decoder, so an oversized or unreadable
// header fails before any allocation.
std::optional<Picture> webp(Bytes bytes, const DecodeLimits& limits, std::string* err) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return fail(err, "WebP: not a WebP picture or damaged header");
  }
  if (!size_allowed(uint64_t(features.width), uint64_t(features.height), limits, err)) {
    return std::nullopt;
  }
  if (features.has_animation) return first_frame(bytes, features, err);

  // An opaque picture takes 3 bytes per pixel and one with alpha takes 4.
  const PixelLayout layout = features.has_alpha ? PixelLayout::kRgba : PixelLayout::kRgb;
  Picture picture =
      blank_picture(uint32_t(features.width), uint32_t(features.height), layout, SampleType::kU8);
  // Rows are packed without padding: a 640-pixel-wide RGBA picture has 640 × 4 = 2560 bytes per
  // row.
  const int stride = int(picture.width * channels(layout));
  uint8_t* decoded = features.has_alpha
                         ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), picture.samples.data(),
                                              picture.samples.size(), stride)
                         : WebPDecodeRGBInto(bytes.data(), bytes.size(), picture.samples.data(),
                                             picture.samples.size(), stride);
  // The Into decoders return null when the data is damaged or does not fit the given buffer and
  // stride.
  if (decoded == nullptr) return fail(err, "WebP: damaged picture");
  return picture;
}

}  // namespace lv::decode
