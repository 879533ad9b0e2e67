#include "host/pictures/area_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace lv {
namespace {

// Runs `samples` (one row after another) through a resampler and returns the output's samples.
template <typename T>
std::vector<T> resample(const std::vector<T>& samples, RowFormat format, uint32_t out_w,
                        uint32_t out_h, SourceWindow window = {}) {
  AreaResampler resampler(format, out_w, out_h, window);
  const size_t row = size_t{format.width} * channels(format.layout);
  for (uint32_t y = 0; y < format.height; ++y) {
    resampler.add_row(reinterpret_cast<const uint8_t*>(samples.data() + y * row));
  }
  EXPECT_TRUE(resampler.complete());
  const Picture out = resampler.take();
  EXPECT_EQ(out.layout, format.layout);
  EXPECT_EQ(out.sample, format.sample);
  std::vector<T> values(out.samples.size() / sizeof(T));
  std::memcpy(values.data(), out.samples.data(), out.samples.size());
  return values;
}

using L = PixelLayout;
using S = SampleType;

TEST(AreaResampler, AveragesTheAreaEachOutputPixelCovers) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    RowFormat format;
    uint32_t out_w, out_h;
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      // Nearest-pixel sampling would keep one of the two and show stripes or a flat extreme.
      {"one-pixel stripes halve to grey",
       {0, 255, 0, 255},
       {4, 1, L::kGray, S::kU8},
       2,
       1,
       {128, 128}},
      {"a checkerboard halves to grey", {0, 255, 255, 0}, {2, 2, L::kGray, S::kU8}, 1, 1, {128}},
      // 3 -> 2: the middle pixel is split half and half.
      {"uneven ratios weigh partial pixels",
       {0, 90, 180},
       {3, 1, L::kGray, S::kU8},
       2,
       1,
       {30, 150}},
      {"and do so down columns too", {0, 90, 180}, {1, 3, L::kGray, S::kU8}, 1, 2, {30, 150}},
      // Transparent red must not tint the visible blue; alpha itself is averaged.
      {"colour is weighted by alpha",
       {255, 0, 0, 0, 0, 0, 255, 255},
       {2, 1, L::kRgba, S::kU8},
       1,
       1,
       {0, 0, 255, 128}},
      {"fully transparent areas come out transparent black",
       {200, 0, 0, 0, 100, 0},
       {2, 1, L::kGrayAlpha, S::kU8},
       1,
       1,
       {0, 0}},
      {"enlarging repeats pixels",
       {10, 20},
       {2, 1, L::kGray, S::kU8},
       4,
       2,
       {10, 10, 20, 20, 10, 10, 20, 20}},
      {"the same size is unchanged",
       {1, 2, 3, 4, 5, 6},
       {2, 1, L::kRgb, S::kU8},
       2,
       1,
       {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resample(c.in, c.format, c.out_w, c.out_h), c.out) << c.what;
  }
}

TEST(AreaResampler, KeepsSixteenBitAndFloatSamples) {
  EXPECT_EQ(resample<uint16_t>({0, 65535, 1000, 1001}, {4, 1, L::kGray, S::kU16}, 2, 1),
            (std::vector<uint16_t>{32768, 1001}));  // 1000.5 rounds half away from zero
  // Linear light averaged as it is; NaN counts as 0, and a huge value stays finite.
  const std::vector<float> out =
      resample<float>({0.25f, 0.75f, NAN, 1.0f, INFINITY, 0}, {6, 1, L::kGray, S::kF32}, 3, 1);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_TRUE(std::isfinite(out[2]));
}

TEST(AreaResampler, AWindowShowsOnlyItsPartAndNeedsNoRowsBelowIt) {
  // 4 x 3, each column its own value plus 100 per row.
  const std::vector<uint8_t> in = {0, 10, 20, 30, 100, 110, 120, 130, 200, 210, 220, 230};
  EXPECT_EQ(resample(in, {4, 3, L::kGray, S::kU8}, 2, 1, {1, 1, 2, 1}),
            (std::vector<uint8_t>{110, 120}));
  // Half-pixel edges of a centred crop are weighted by what they show.
  EXPECT_EQ(resample(in, {4, 3, L::kGray, S::kU8}, 1, 1, {0.5, 0, 3, 1}),
            (std::vector<uint8_t>{15}));

  AreaResampler resampler({4, 3, L::kGray, S::kU8}, 2, 1, {1, 0, 2, 1});
  resampler.add_row(in.data());
  EXPECT_TRUE(resampler.complete());
}

}  // namespace
}  // namespace lv
