#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>
#include <vector>

#include "host/pictures/decode_formats.h"

namespace lv::decode {
namespace {

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation, composed onto its canvas as a viewer shows it; the canvas may
// stay transparent where that frame does not cover it, so the result always has alpha. The
// decoder keeps the canvas and the previous one, 4 bytes a pixel each, whole.
bool first_frame(Bytes bytes, const WebPBitstreamFeatures& features, const DecodeLimits& limits,
                 const RowSink& sink, std::string* err) {
  const uint64_t width = uint64_t(features.width);
  const uint64_t height = uint64_t(features.height);
  BudgetHold hold(limits.budget);
  if (!whole_allowed(width, height, width * height * 8, limits, hold, err)) return false;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return refuse(err, "WebP: decoder version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
    return refuse(err, "WebP: damaged animation");
  }
  if (info.canvas_width != width || info.canvas_height != height) {
    return refuse(err, "WebP: inconsistent canvas size");
  }
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
    return refuse(err, "WebP: damaged first frame");
  }
  return deliver(sink, {info.canvas_width, info.canvas_height, PixelLayout::kRgba, SampleType::kU8},
                 canvas, err);
}

// What a still picture's decoder holds whole: a lossless picture is decoded into a full-size
// colour buffer (its back references reach anywhere above), a lossy one with alpha keeps the
// whole alpha plane; lossy colour alone is decoded a band of rows at a time.
uint64_t held_bytes(const WebPBitstreamFeatures& features) {
  const uint64_t pixels = uint64_t(features.width) * uint64_t(features.height);
  if (features.format == 2) return pixels * 4;
  return features.has_alpha ? pixels : 0;
}

}  // namespace

bool webp(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return refuse(err, "WebP: decoder version mismatch");
  WebPBitstreamFeatures& features = config.input;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return refuse(err, "WebP: not a WebP picture or damaged header");
  }
  if (features.has_animation) return first_frame(bytes, features, limits, sink, err);
  const uint32_t width = uint32_t(features.width);
  const uint32_t height = uint32_t(features.height);
  BudgetHold hold(limits.budget);
  const uint64_t held = held_bytes(features);
  if (held == 0 ? !stream_allowed(width, height, limits, err)
                : !whole_allowed(width, height, held, limits, hold, err)) {
    return false;
  }

  // libwebp's own rescaler averages areas while it decodes, so it can go straight to the target.
  RowFormat format{width, height, features.has_alpha ? PixelLayout::kRgba : PixelLayout::kRgb,
                   SampleType::kU8};
  if (sink.target) {
    const FitSize target = sink.target(width, height);
    if (target.width < width && target.height < height) {
      config.options.use_scaling = 1;
      config.options.scaled_width = int(target.width);
      config.options.scaled_height = int(target.height);
      format.width = target.width;
      format.height = target.height;
    }
  }
  const size_t stride = size_t{format.width} * channels(format.layout);
  std::vector<uint8_t> samples(stride * format.height);
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = samples.data();
  config.output.u.RGBA.stride = int(stride);
  config.output.u.RGBA.size = samples.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return refuse(err, "WebP: damaged picture");
  return deliver(sink, format, samples.data(), err);
}

}  // namespace lv::decode
