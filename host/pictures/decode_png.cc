#include <spng.h>

#include <memory>
#include <vector>

#include "host/pictures/decode_formats.h"

namespace lv::decode {
namespace {

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

struct Target {
  int format;
  PixelLayout layout;
  SampleType sample;
};

// The decoded form that keeps the PNG's own pixel type: 16-bit stays 16-bit; palettes and grey
// below 8 bits widen to 8 bits; a tRNS chunk becomes an alpha channel. SPNG_FMT_PNG is the
// stored layout in the machine's byte order.
Target target_for(const spng_ihdr& header, bool has_trns) {
  const bool deep = header.bit_depth == 16;
  const SampleType sample = deep ? SampleType::kU16 : SampleType::kU8;
  switch (header.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (has_trns) return {deep ? SPNG_FMT_GA16 : SPNG_FMT_GA8, PixelLayout::kGrayAlpha, sample};
      return {deep ? SPNG_FMT_PNG : SPNG_FMT_G8, PixelLayout::kGray, sample};
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (has_trns) return {deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8, PixelLayout::kRgba, sample};
      return {deep ? SPNG_FMT_PNG : SPNG_FMT_RGB8, PixelLayout::kRgb, sample};
    case SPNG_COLOR_TYPE_INDEXED:
      if (has_trns) return {SPNG_FMT_RGBA8, PixelLayout::kRgba, SampleType::kU8};
      return {SPNG_FMT_RGB8, PixelLayout::kRgb, SampleType::kU8};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      // spng converts to its GA formats from plain grey only; the stored form is already it.
      return {SPNG_FMT_PNG, PixelLayout::kGrayAlpha, sample};
    default:
      return {SPNG_FMT_PNG, PixelLayout::kRgba, sample};
  }
}

bool spng_failure(std::string* err, int code) {
  return refuse(err, std::string("PNG: ") + spng_strerror(code));
}

}  // namespace

bool png(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(0));
  if (!context) return refuse(err, "PNG: out of memory");
  spng_ctx* ctx = context.get();
  // No chunk can be longer than the input; inflated text and profile chunks get a fixed budget
  // so that a small compressed chunk cannot expand without bound.
  spng_set_chunk_limits(ctx, bytes.size(), size_t{64} << 20);
  spng_set_image_limits(ctx, limits.max_side, limits.max_side);
  if (int code = spng_set_png_buffer(ctx, bytes.data(), bytes.size()))
    return spng_failure(err, code);

  spng_ihdr header;
  if (int code = spng_get_ihdr(ctx, &header)) return spng_failure(err, code);
  if (!stream_allowed(header.width, header.height, limits, err)) return false;
  spng_trns trns;
  int trns_code = spng_get_trns(ctx, &trns);
  if (trns_code != 0 && trns_code != SPNG_ECHUNKAVAIL) return spng_failure(err, trns_code);
  const Target target = target_for(header, trns_code == 0);
  const RowFormat format{header.width, header.height, target.layout, target.sample};

  size_t expected = 0;
  if (int code = spng_decoded_image_size(ctx, target.format, &expected)) {
    return spng_failure(err, code);
  }
  const size_t row_bytes = size_t{header.width} * pixel_bytes(target.layout, target.sample);
  if (expected != row_bytes * header.height) return refuse(err, "PNG: unexpected decoded size");
  int flags = target.layout == PixelLayout::kGrayAlpha || target.layout == PixelLayout::kRgba
                  ? SPNG_DECODE_TRNS
                  : 0;
  BudgetHold hold(limits.budget);
  std::vector<uint8_t> samples;
  if (header.interlace_method != SPNG_INTERLACE_NONE) {
    // Each pass spreads its pixels over the whole picture: only the last completes any row.
    if (!whole_allowed(header.width, header.height, expected, limits, hold, err)) return false;
    samples.resize(expected);
    if (int code = spng_decode_image(ctx, samples.data(), samples.size(), target.format, flags)) {
      return spng_failure(err, code);
    }
    if (!deliver(sink, format, samples.data(), err)) return false;
  } else {
    if (int code =
            spng_decode_image(ctx, nullptr, 0, target.format, flags | SPNG_DECODE_PROGRESSIVE)) {
      return spng_failure(err, code);
    }
    if (!start(sink, format, err)) return false;
    samples.resize(row_bytes);
    for (;;) {
      const int code = spng_decode_row(ctx, samples.data(), samples.size());
      if (code != 0 && code != SPNG_EOI) return spng_failure(err, code);
      sink.row(samples.data());
      if (code == SPNG_EOI) break;
    }
  }
  // The image data can be whole while a later chunk, the end chunk included, is damaged; spng
  // stops after the image unless asked to read on.
  if (int code = spng_decode_chunks(ctx)) return spng_failure(err, code);
  return true;
}

}  // namespace lv::decode
