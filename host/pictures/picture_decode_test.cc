/*
 * Checks decode_image_from_memory against a table of fixture files, one case per format variant.
 * Each case gives the size, layout and sample type the decoder must produce and, unless unchecked,
 * is compared with the eight colours of the base picture, each sampled at the centre of its block
 * within a tolerance. The same table drives a limit test: max_pixels or max_side is set one below
 * the picture's own value, where the decode must fail with a reason naming the limit, and then
 * exactly at it, where it must succeed. Further tests cover DXT3 alpha, inputs that must be
 * refused, and JPEGs cut short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/pictures/picture.h"
#include "host/pictures/picture_test_util.h"

namespace lv {
namespace {

using testing::fixture;
using L = PixelLayout;
using S = SampleType;

// Most fixtures hold the same 4x2 picture (see testdata/make_fixtures.sh), some enlarged
// so that each source pixel is a square block (lossy formats work on blocks).
enum class Source {
  kBase,      // the 4x2 picture
  kAlpha,     // the same with its white pixel transparent
  kBilevel,   // reduced to black and white: only the white and the black pixel are known
  kUnchecked  // another picture: only size and type are checked
};

// Colours of the base picture in row-major order, pixel i at column i % 4 and row i / 4. Index 3
// is white and 4 black, the only two a bilevel fixture keeps; 3 to 5 are the neutral pixels a grey
// fixture can be checked on; 3 is the one kAlpha fixtures make transparent.
constexpr double kColours[8][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                   {1, 1, 1}, {0, 0, 0}, {128 / 255.0, 128 / 255.0, 128 / 255.0},
                                   {1, 1, 0}, {0, 1, 1}};

// Sample `channel` of pixel (x, y) scaled to 0..1.
double sample_at(const Picture& p, uint32_t x, uint32_t y, uint32_t channel) {
  // A sample index, not a byte offset: in a 4-wide RGB picture, pixel (1, 1) channel 2 is (1 * 4 +
  // 1) * 3 + 2 = 17, which is byte 34 for 16-bit samples.
  const size_t index = (size_t{y} * p.width + x) * channels(p.layout) + channel;
  const uint8_t* at = p.samples.data() + index * sample_bytes(p.sample);
  switch (p.sample) {
    case S::kU8:
      return *at / 255.0;
    case S::kU16: {
      uint16_t v;
      // memcpy reads the sample in the machine's own byte order, as Picture stores it, without
      // assuming the byte offset is aligned for uint16_t.
      std::memcpy(&v, at, 2);
      return v / 65535.0;
    }
    case S::kF32: {
      float v;
      std::memcpy(&v, at, 4);
      // Float samples come back as stored, unclamped, so values outside 0..1 are compared as they
      // are.
      return v;
    }
  }
  // Reached only for a sample value outside the three enumerators.
  return -1;
}

// One fixture: what the decoder must report for it, which source it can be checked against, and
// how far each sample may stray.
struct Case {
  const char* file;
  uint32_t width, height;
  PixelLayout layout;
  SampleType sample;
  Source source;
  double tolerance;  // 0 for lossless formats
};

class DecodeFixture : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeFixture, DecodesSizeTypeAndPixels) {
  const Case& c = GetParam();
  std::string err;
  // {} is the default DecodeLimits, far above every fixture's size.
  std::optional<Picture> picture = decode_image_from_memory(fixture(c.file), {}, &err);
  ASSERT_TRUE(picture) << err;
  EXPECT_EQ(picture->width, c.width);
  EXPECT_EQ(picture->height, c.height);
  EXPECT_EQ(picture->layout, c.layout);
  EXPECT_EQ(picture->sample, c.sample);
  // ASSERT, not EXPECT: the pixel reads below index into samples and must not run past a short
  // vector.
  ASSERT_EQ(picture->samples.size(), size_t{c.width} * c.height * pixel_bytes(c.layout, c.sample));
  if (c.source == Source::kUnchecked) return;

  const bool gray = c.layout == L::kGray || c.layout == L::kGrayAlpha;
  const bool has_alpha = c.layout == L::kGrayAlpha || c.layout == L::kRgba;
  // Checked fixtures are 4 source pixels wide, so a 32x16 fixture has 8x8 blocks and a 4x2 fixture
  // a scale of 1; unchecked fixtures have already returned.
  const uint32_t scale = c.width / 4;  // fixtures enlarge the 4x2 picture evenly
  // At least half an 8-bit level even for lossless cases, so exact values survive the double
  // division in sample_at.
  const double tolerance = std::max(c.tolerance, 0.5 / 255);
  for (uint32_t i = 0; i < 8; ++i) {
    // The centre of pixel i's block: with scale 8, pixel 5 is read at (12, 12), away from block
    // edges; with scale 1, at (1, 1) itself.
    const uint32_t x = (i % 4) * scale + scale / 2, y = (i / 4) * scale + scale / 2;
    // The transparent pixel's colour is left unchecked; only its alpha of 0 is tested.
    const bool transparent = c.source == Source::kAlpha && i == 3;
    // Grey pictures show only the neutral pixels as known values; bilevel ones only two of them.
    const bool known =
        c.source == Source::kBilevel ? (i == 3 || i == 4) : !gray || (i >= 3 && i <= 5);
    if (known && !transparent) {
      // Grey layouts check channel 0 only; colour layouts check three channels and leave alpha to
      // the check below.
      for (uint32_t ch = 0; ch < (gray ? 1u : 3u); ++ch) {
        EXPECT_NEAR(sample_at(*picture, x, y, ch), kColours[i][ch], tolerance)
            << "pixel " << i << " channel " << ch;
      }
    }
    // Alpha is the last channel and must be 1 everywhere but on the transparent pixel, so layouts
    // with an alpha channel on a kBase source, such as GIF or ICO, must come out fully opaque.
    if (has_alpha) {
      EXPECT_NEAR(sample_at(*picture, x, y, channels(c.layout) - 1), transparent ? 0 : 1, tolerance)
          << "alpha of pixel " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeFixture,
    ::testing::Values(
        Case{"png_rgb8.png", 4, 2, L::kRgb, S::kU8, Source::kBase, 0},
        Case{"png_rgba8.png", 4, 2, L::kRgba, S::kU8, Source::kAlpha, 0},
        Case{"png_gray8.png", 4, 2, L::kGray, S::kU8, Source::kBase, 0},
        Case{"png_graya8.png", 4, 2, L::kGrayAlpha, S::kU8, Source::kAlpha, 0},
        Case{"png_rgb16.png", 4, 2, L::kRgb, S::kU16, Source::kBase, 0},
        Case{"png_palette.png", 4, 2, L::kRgb, S::kU8, Source::kBase, 0},
        Case{"jpeg_rgb.jpg", 32, 16, L::kRgb, S::kU8, Source::kBase, 0.06},
        Case{"jpeg_cmyk.jpg", 32, 16, L::kRgb, S::kU8, Source::kBase, 0.08},
        Case{"jpeg_photo_420.jpg", 97, 1203, L::kRgb, S::kU8, Source::kUnchecked, 0},
        Case{"jpeg_photo_progressive.jpg", 97, 1203, L::kRgb, S::kU8, Source::kUnchecked, 0},
        Case{"jpeg_photo_gray.jpg", 1203, 97, L::kGray, S::kU8, Source::kUnchecked, 0},
        Case{"gif_87a.gif", 4, 2, L::kRgba, S::kU8, Source::kBase, 0},
        Case{"gif_89a.gif", 4, 2, L::kRgba, S::kU8, Source::kBase, 0},
        Case{"gif_animated.gif", 4, 2, L::kRgba, S::kU8, Source::kBase, 0},
        Case{"bmp_rgb24.bmp", 4, 2, L::kRgb, S::kU8, Source::kBase, 0},
        Case{"bmp_rgba32.bmp", 4, 2, L::kRgba, S::kU8, Source::kAlpha, 0},
        // RGBE keeps 8 bits of mantissa: grey 0.502 comes back as 0.5.
        Case{"hdr_rgb.hdr", 4, 2, L::kRgb, S::kF32, Source::kBase, 0.01},
        Case{"webp_lossless.webp", 4, 2, L::kRgb, S::kU8, Source::kBase, 0},
        Case{"webp_alpha.webp", 4, 2, L::kRgba, S::kU8, Source::kAlpha, 0},
        Case{"webp_lossy.webp", 32, 16, L::kRgb, S::kU8, Source::kBase, 0.1},
        Case{"webp_animated.webp", 32, 16, L::kRgba, S::kU8, Source::kBase, 0},
        Case{"tiff_le_rgb8.tif", 4, 2, L::kRgb, S::kU8, Source::kBase, 0},
        Case{"tiff_be_rgb16.tif", 4, 2, L::kRgb, S::kU16, Source::kBase, 0},
        Case{"tiff_gray_float.tif", 4, 2, L::kGray, S::kF32, Source::kBase, 0.001},
        Case{"tiff_palette.tif", 4, 2, L::kRgba, S::kU8, Source::kBase, 0},
        Case{"exr_rgba_float.exr", 4, 2, L::kRgba, S::kF32, Source::kAlpha, 0.001},
        Case{"qoi_rgb.qoi", 4, 2, L::kRgb, S::kU8, Source::kBase, 0},
        Case{"qoi_rgba.qoi", 4, 2, L::kRgba, S::kU8, Source::kAlpha, 0},
        Case{"pnm_p1.pbm", 4, 2, L::kGray, S::kU8, Source::kBilevel, 0},
        Case{"pnm_p2.pgm", 4, 2, L::kGray, S::kU8, Source::kBase, 0},
        Case{"pnm_p3.ppm", 4, 2, L::kRgb, S::kU8, Source::kBase, 0},
        Case{"pnm_p4.pbm", 4, 2, L::kGray, S::kU8, Source::kBilevel, 0},
        Case{"pnm_p5.pgm", 4, 2, L::kGray, S::kU8, Source::kBase, 0},
        Case{"pnm_p5_16.pgm", 4, 2, L::kGray, S::kU16, Source::kBase, 0},
        Case{"pnm_p6.ppm", 4, 2, L::kRgb, S::kU8, Source::kBase, 0},
        Case{"pnm_p7_rgba.pam", 4, 2, L::kRgba, S::kU8, Source::kAlpha, 0},
        // 5:6:5 end points cost grey a few levels.
        Case{"dds_dxt1.dds", 32, 16, L::kRgba, S::kU8, Source::kBase, 0.03},
        Case{"dds_dxt5.dds", 16, 8, L::kRgba, S::kU8, Source::kAlpha, 0.03},
        Case{"dds_rgba.dds", 4, 2, L::kRgba, S::kU8, Source::kAlpha, 0},
        Case{"ico_bmp.ico", 4, 2, L::kRgba, S::kU8, Source::kBase, 0},
        Case{"ico_png.ico", 256, 256, L::kRgb, S::kU8, Source::kUnchecked, 0},
        Case{"farbfeld.ff", 4, 2, L::kRgba, S::kU16, Source::kAlpha, 0}),
    [](const auto& info) {
      // Test names become the file name with every character other than a letter or digit replaced
      // by '_', e.g. png_rgb8_png, since gtest allows only those in names.
      std::string name = info.param.file;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

// Every decoder checks the limits itself, before it allocates the picture.
TEST_P(DecodeFixture, FailsOverEitherLimit) {
  const Case& c = GetParam();
  const std::vector<uint8_t> bytes = fixture(c.file);
  std::string err;
  EXPECT_FALSE(
      decode_image_from_memory(bytes, {.max_pixels = uint64_t{c.width} * c.height - 1}, &err));
  // The reason must name the limit, telling this refusal apart from a decoding error.
  EXPECT_NE(err.find("limit"), std::string::npos) << err;
  err.clear();
  // One under the longer side, with max_pixels left at its default: 4x2 gets max_side 3.
  EXPECT_FALSE(
      decode_image_from_memory(bytes, {.max_side = std::max(c.width, c.height) - 1}, &err));
  EXPECT_NE(err.find("limit"), std::string::npos) << err;
  // Exactly at both limits the decode succeeds, so each limit is inclusive.
  EXPECT_TRUE(decode_image_from_memory(
      bytes, {.max_pixels = uint64_t{c.width} * c.height, .max_side = std::max(c.width, c.height)},
      &err));
}

// The 8x4 fixture is two 4x4 blocks side by side, each pixel with its own stored alpha.
TEST(Decode, Dxt3ExplicitAlpha) {
  std::string err;
  std::optional<Picture> picture = decode_image_from_memory(fixture("dds_dxt3.dds"), {}, &err);
  ASSERT_TRUE(picture) << err;
  ASSERT_EQ(picture->width, 8u);
  ASSERT_EQ(picture->height, 4u);
  // The left block is red with alpha p * 17 at its pixel p; the right one is opaque blue.
  for (uint32_t p = 0; p < 16; ++p) {
    // Pixel p of the left block sits at row p / 4, column p % 4 of an 8-wide RGBA picture: p = 5
    // is byte (1 * 8 + 1) * 4 = 36. The right block's matching pixel is 4 pixels, 16 bytes,
    // further on.
    const uint8_t* left = picture->samples.data() + ((p / 4) * 8 + p % 4) * 4;
    // p * 17 spreads the alphas 0..15 evenly over 0..255: 15 * 17 = 255.
    EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{255, 0, 0, int(p * 17)}));
    const uint8_t* right = left + 16;
    EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{0, 0, 255, 255}));
  }
}

// Each input must fail and leave a non-empty reason, whatever kind of refusal it triggers.
TEST(Decode, RefusesWhatIsNotASupportedPicture) {
  for (const char* name : {"bad_tga.tga", "bad_avif.avif", "bad_svg.svg", "bad_html.html",
                           "bad_empty", "bad_truncated.jpg", "bad_crc.png", "bad_truncated.qoi",
                           "bad_riff.wav", "bad_huge.ff", "bad_huge.pgm"}) {
    std::string err;
    EXPECT_FALSE(decode_image_from_memory(fixture(name), {}, &err)) << name;
    EXPECT_FALSE(err.empty()) << name;
  }
}

// A JPEG cut anywhere, even just before its end marker, fails instead of decoding to grey rows.
TEST(Decode, RefusesJpegCutAnywhere) {
  const std::vector<uint8_t> whole = fixture("jpeg_photo_420.jpg");
  // The uncut file must decode, so each failure below comes from the cut alone.
  ASSERT_TRUE(decode_image_from_memory(whole, {}, nullptr));
  // Cuts at 700 bytes, at half, 40 bytes before the end and 2 before it, so that only the file's
  // last two bytes are missing.
  for (size_t keep : {size_t{700}, whole.size() / 2, whole.size() - 40, whole.size() - 2}) {
    // A view over the start of the same buffer; nothing is copied.
    std::span<const uint8_t> cut(whole.data(), keep);
    EXPECT_FALSE(decode_image_from_memory(cut, {}, nullptr)) << "kept " << keep << " bytes";
  }
}

}  // namespace
}  // namespace lv
