// Decoded pictures: decoding by content signature, whole or row by row, fitting into a box, and
// saving by file extension.
//
// Every function here is a plain function over plain values; the only state they share is the
// process's decode budget (decode_budget.h), which is thread-safe. Any thread may call any of them
// at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lv {

class DecodeBudget;

enum class PixelLayout { kGray, kGrayAlpha, kRgb, kRgba };
enum class SampleType { kU8, kU16, kF32 };

// A decoded picture. Rows follow each other top to bottom with no padding; within a row the pixels
// run left to right, each pixel its channels in layout order, each sample in the machine's own
// byte order. samples.size() == width * height * channels(layout) * sample_bytes(sample).
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::kRgb;
  SampleType sample = SampleType::kU8;
  std::vector<uint8_t> samples;
};

// Channels per pixel: 1, 2, 3 or 4.
uint32_t channels(PixelLayout layout);
// Bytes per sample: 1, 2 or 4.
uint32_t sample_bytes(SampleType sample);
// Bytes per pixel: channels(layout) * sample_bytes(sample).
uint32_t pixel_bytes(PixelLayout layout, SampleType sample);

// The largest picture a decoder accepts. A picture over a limit fails before its pixels are
// allocated, so a tiny file that claims a huge size costs nothing.
struct DecodeLimits {
  // Pictures held whole: by decode_image_from_memory, and by the formats that cannot be read row
  // by row (see decode_budget.h), which also take their bytes from `budget`.
  uint64_t max_pixels = 100'000'000;
  // Pictures reduced as their rows arrive need a few megabytes whatever their size, so only the
  // time they take bounds them: a few seconds per gigapixel on one core.
  uint64_t max_streamed_pixels = 2'000'000'000;
  uint32_t max_side = 65535;
  // Where whole decodes take their memory from; null means the process's own budget.
  DecodeBudget* budget = nullptr;
};

// A picture as a decoder delivers it, row by row.
struct RowFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::kRgb;
  SampleType sample = SampleType::kU8;
};

struct FitSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Where decode_image_rows hands a picture over. `start` and `row` must be set.
struct RowSink {
  // Optional: the size the consumer will bring a width x height picture to. Decoders that can
  // decode at a reduced scale (JPEG, still WebP) then deliver a smaller picture that is still at
  // least this large, so that the consumer's own filter has the last word; the others deliver the
  // picture at its own size.
  std::function<FitSize(uint32_t width, uint32_t height)> target;
  // Called once, before the first row, with the picture as it will be delivered. Returning false
  // stops the decode, which then fails with the reason the sink put in *err.
  std::function<bool(const RowFormat& format, std::string* err)> start;
  // Each row once, top to bottom: width * pixel_bytes samples laid out as in Picture, valid
  // during the call only.
  std::function<void(const uint8_t* row)> row;
};

// Decodes the picture in `bytes` (recognised as decode_image_from_memory does) and hands it to
// `sink` row by row. Formats whose libraries allow it are read a row or a band at a time and never
// held whole; the rest are decoded whole under the decode budget first (waiting for it, or failing
// when the picture needs more than all of it). True when every row was delivered and the input
// checked to its end; on failure false with a reason in *err (when not null), after which the sink
// may have seen some rows.
bool decode_image_rows(std::span<const uint8_t> bytes, const DecodeLimits& limits,
                       const RowSink& sink, std::string* err);

// Decodes a whole picture held in memory. The format is recognised by the signature at the start
// of `bytes` only: PNG, JPEG, GIF (87a, 89a), BMP, Radiance HDR, WebP (every RIFF container),
// TIFF (both byte orders), OpenEXR, QOI, PNM (P1 to P7), DDS (BC1 to BC3 and uncompressed), ICO
// (PNG or BMP entries) and farbfeld. Everything else fails, TGA, AVIF, SVG and HTML included, as
// does damaged or truncated data, an empty input and a picture over `limits`.
//
// The pixel type is kept where the format has it: a 16-bit PNG gives 16-bit samples, HDR and EXR
// give 32-bit floats. Animated GIF and WebP give their first frame; CMYK, palette and 1- to 4-bit
// pictures come out as 8-bit grey, RGB or RGBA.
//
// The whole picture is held, so max_pixels bounds it whatever the format. Meant for small pictures
// and tests: what the program shows is reduced as it is decoded (thumbnail.h, wallpaper_picture.h).
//
// On failure returns nullopt and, when `err` is not null, sets *err to a short reason.
std::optional<Picture> decode_image_from_memory(std::span<const uint8_t> bytes,
                                                const DecodeLimits& limits, std::string* err);

// The size of a width x height picture fitted into box_w x box_h, keeping the proportion: the
// ratio is the smaller of box_w / width and box_h / height (double precision), each side is
// rounded to the nearest whole number, halves away from zero, and is at least 1. A picture smaller
// than the box is enlarged. width and height must not be 0.
FitSize fit_size(uint32_t width, uint32_t height, uint32_t box_w, uint32_t box_h);

// Fits `picture` into box_w x box_h by area averaging (area_resample.h): a picture of exactly
// the box size, or whose fitted size equals its own, is returned unchanged. Layout and sample type
// stay. A picture with no pixels is returned unchanged.
Picture resize_to_fit(const Picture& picture, uint32_t box_w, uint32_t box_h);

// The picture with 8-bit samples, layout and size kept. 16-bit samples are scaled to 0..255 with
// rounding. Floating-point samples are taken as linear light and tone-mapped simply: colour
// channels get a 2.2 gamma, alpha stays linear, and both are clamped to 0..1 (NaN counts as 0), so
// values above 1 (the highlights of HDR pictures) turn white rather than wrap. An 8-bit picture is
// returned unchanged.
Picture to_8bit(const Picture& picture);

// Saves `picture` in the format its path's extension names (compared without regard to case).
// Only ".jpg" and ".jpeg" are supported: a baseline JPEG of quality 75. 8-bit grey, grey with
// alpha, RGB and RGBA pictures are written (alpha is dropped, since JPEG keeps none); 16-bit and
// floating-point pictures are refused.
//
// The file is written under a hidden temporary name in the same folder, flushed to disk and only
// then renamed to `path`, never over an existing file: when `path` exists the call fails and
// leaves it alone (callers pick fresh names). An unsupported extension, a refused picture, a
// failed encode or write leaves no file behind.
//
// Returns true on success; on failure false and, when `err` is not null, a reason in *err.
bool save_image_by_extension(const Picture& picture, const std::string& path, std::string* err);

}  // namespace lv
