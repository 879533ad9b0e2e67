// libFuzzer target: decoding any input whole, fitting the result and bringing it to 8-bit samples,
// and making its thumbnail as rows arrive, must neither crash nor leak; the thumbnail box and a
// smaller one exercise both enlarging and shrinking.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/pictures/picture.h"
#include "host/pictures/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small limits keep each run fast; the checks they guard are the same at any size.
  const lv::DecodeLimits limits{
      .max_pixels = 4'000'000, .max_streamed_pixels = 4'000'000, .max_side = 8192};
  std::string err;
  if (std::optional<lv::Picture> thumbnail = lv::fit_thumbnail({data, size}, limits, &err)) {
    if (thumbnail->width > 300 || thumbnail->height > 300 || thumbnail->width == 0 ||
        thumbnail->height == 0) {
      __builtin_trap();
    }
  }
  std::optional<lv::Picture> picture = lv::decode_image_from_memory({data, size}, limits, &err);
  if (!picture) return 0;
  const size_t expected =
      size_t{picture->width} * picture->height * lv::pixel_bytes(picture->layout, picture->sample);
  if (picture->samples.size() != expected || picture->width == 0 || picture->height == 0) {
    __builtin_trap();
  }
  lv::Picture fitted = lv::resize_to_fit(*picture, 300, 300);
  if (fitted.width > 300 || fitted.height > 300 || fitted.layout != picture->layout ||
      fitted.sample != picture->sample) {
    __builtin_trap();
  }
  lv::resize_to_fit(*picture, 7, 5);
  const lv::Picture narrowed = lv::to_8bit(fitted);
  if (narrowed.sample != lv::SampleType::kU8 ||
      narrowed.samples.size() !=
          size_t{fitted.width} * fitted.height * lv::channels(fitted.layout)) {
    __builtin_trap();
  }
  return 0;
}
