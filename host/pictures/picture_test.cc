/*
 * Tests resize_to_fit's output sizes and pixel repetition, to_8bit's scaling and tone mapping, and
 * save_image_by_extension. A saved JPEG must decode back with the right size, layout and colour,
 * and be baseline at quality 75. The tests also expect a save to be refused for other extensions,
 * deep samples, an existing path and a missing folder, leaving no file behind where it is refused.
 * The save tests run in TempFolderTest's folder and read their files back with the program's own
 * decoder.
 */
#include "host/pictures/picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/pictures/picture_test_util.h"

namespace lv {
namespace {

using testing::read_bytes;

// A picture whose every sample differs from its neighbours', so that a wrong source pixel shows.
Picture numbered(uint32_t width, uint32_t height, PixelLayout layout, SampleType sample) {
  Picture p{width, height, layout, sample, {}};
  p.samples.resize(size_t{width} * height * pixel_bytes(layout, sample));
  // Neighbouring bytes differ by 7 modulo 256. The i / 251 term shifts each later run, so byte i
  // and byte i + 256 differ, e.g. 0 and 1.
  for (size_t i = 0; i < p.samples.size(); ++i) p.samples[i] = uint8_t(i * 7 + i / 251);
  return p;
}

const uint8_t* pixel(const Picture& p, uint32_t x, uint32_t y) {
  // Byte offset of pixel (x, y): its index times the bytes per pixel.
  return p.samples.data() + (size_t{y} * p.width + x) * pixel_bytes(p.layout, p.sample);
}

struct FitCase {
  uint32_t width, height, fitted_width, fitted_height;
};

TEST(ResizeToFit, FitsIntoTheBoxKeepingTypeAndProportion) {
  // Worked example for the first case: the ratio is min(300 / 1920, 300 / 1080) = 0.15625, giving
  // 300 x 168.75.
  const FitCase cases[] = {
      {1920, 1080, 300, 169},                        // 168.75 rounds up
      {1080, 1920, 169, 300}, {600, 301, 300, 151},  // 150.5 rounds away from zero
      {100, 50, 300, 150},                           // enlarged
      {150, 150, 300, 300},   {300, 300, 300, 300},  // unchanged
      {299, 300, 299, 300},                          // the fitted size is its own: unchanged
      {1, 1000, 1, 300},                             // 0.3 would round to 0; a side is at least 1
  };
  // 16-bit grey with alpha: the pixel type must survive, whatever it is.
  for (const FitCase& c : cases) {
    // 16-bit grey with alpha is 4 bytes per pixel, hence the size check below.
    const Picture source = numbered(c.width, c.height, PixelLayout::kGrayAlpha, SampleType::kU16);
    const Picture out = resize_to_fit(source, 300, 300);
    EXPECT_EQ(out.width, c.fitted_width) << c.width << "x" << c.height;
    EXPECT_EQ(out.height, c.fitted_height) << c.width << "x" << c.height;
    EXPECT_EQ(out.layout, PixelLayout::kGrayAlpha);
    EXPECT_EQ(out.sample, SampleType::kU16);
    ASSERT_EQ(out.samples.size(), size_t{out.width} * out.height * 4);
    // Samples are compared only when the size is kept; resized pixels are checked by the next
    // test.
    if (out.width == c.width && out.height == c.height) {
      EXPECT_EQ(out.samples, source.samples);
    }
  }
}

TEST(ResizeToFit, EnlargingRepeatsEachPixelThreeTimesEachWay) {
  const Picture source = numbered(100, 50, PixelLayout::kRgb, SampleType::kU8);
  // 100x50 into 300x300 has a whole ratio of 3, giving 300x150, so each output pixel must equal
  // source pixel (x / 3, y / 3) exactly.
  const Picture out = resize_to_fit(source, 300, 300);
  ASSERT_EQ(out.width, 300u);
  ASSERT_EQ(out.height, 150u);
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      // 3 bytes is one whole 8-bit RGB pixel.
      ASSERT_EQ(std::memcmp(pixel(out, x, y), pixel(source, x / 3, y / 3), 3), 0)
          << "at " << x << "," << y;
    }
  }
}

class SaveTest : public testing::TempFolderTest {};

// Reads a saved JPEG back with our own decoder.
std::optional<Picture> reread(const std::string& path) {
  return decode_image_from_memory(read_bytes(path), {}, nullptr);
}

TEST_F(SaveTest, WritesEightBitPicturesAsJpegDroppingAlpha) {
  struct Case {
    PixelLayout layout;
    std::vector<uint8_t> colour;  // one flat colour; alpha 0, so that leaked alpha would show
    PixelLayout saved;
  };
  // Layouts with alpha come back without it: grey with alpha as grey, RGBA as RGB.
  const Case cases[] = {{PixelLayout::kGray, {180}, PixelLayout::kGray},
                        {PixelLayout::kGrayAlpha, {180, 0}, PixelLayout::kGray},
                        {PixelLayout::kRgb, {200, 100, 50}, PixelLayout::kRgb},
                        {PixelLayout::kRgba, {200, 100, 50, 0}, PixelLayout::kRgb}};
  for (const Case& c : cases) {
    Picture p{24, 16, c.layout, SampleType::kU8, {}};
    for (int i = 0; i < 24 * 16; ++i)
      p.samples.insert(p.samples.end(), c.colour.begin(), c.colour.end());
    // Named after the layout's enumerator value, so every case writes its own file.
    const std::string path = path_in_folder(std::to_string(int(c.layout)) + ".jpg");
    std::string err;
    ASSERT_TRUE(save_image_by_extension(p, path, &err)) << err;
    std::optional<Picture> back = reread(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 24u);
    EXPECT_EQ(back->height, 16u);
    EXPECT_EQ(back->layout, c.saved);
    // Only the first pixel is compared, with 3 levels of slack for JPEG's loss; the picture is one
    // flat colour.
    for (size_t i = 0; i < channels(c.saved); ++i) EXPECT_NEAR(back->samples[i], c.colour[i], 3);
  }
}

// Baseline (start-of-frame 0) with the standard tables scaled to quality 75: the luminance
// table's first entry, 16 at quality 50, becomes 8.
TEST_F(SaveTest, JpegIsBaselineQuality75) {
  const std::string path = path_in_folder("q.jpg");
  ASSERT_TRUE(
      save_image_by_extension(numbered(64, 64, PixelLayout::kRgb, SampleType::kU8), path, nullptr));
  const std::vector<uint8_t> jpeg = read_bytes(path);
  bool baseline = false, other_frame = false;
  int first_quantiser = -1;
  // Walks the marker segments after the 2-byte start marker. Each is 0xFF, a marker byte and a
  // big-endian length that counts itself but not the marker, so the next starts 2 + length further
  // on.
  for (size_t i = 2; i + 4 < jpeg.size() && jpeg[i] == 0xff;) {
    const uint8_t marker = jpeg[i + 1];
    const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    if (marker == 0xc0) baseline = true;
    // The start-of-frame markers other than baseline: 0xC1 to 0xCF, less 0xC4 (Huffman tables) and
    // 0xCC (arithmetic conditioning).
    if (marker >= 0xc1 && marker <= 0xcf && marker != 0xc4 && marker != 0xcc) other_frame = true;
    // Byte i + 4 holds the table's precision and id; i + 5 is its first entry.
    if (marker == 0xdb && first_quantiser < 0) first_quantiser = jpeg[i + 5];
    // Start of scan: entropy-coded data follows, where the walk's segment layout no longer holds.
    if (marker == 0xda) break;
    i += 2 + length;
  }
  EXPECT_TRUE(baseline);
  EXPECT_FALSE(other_frame);
  EXPECT_EQ(first_quantiser, 8);
}

TEST_F(SaveTest, ExtensionDecidesCaseInsensitively) {
  const Picture p = numbered(8, 8, PixelLayout::kRgb, SampleType::kU8);
  EXPECT_TRUE(save_image_by_extension(p, path_in_folder("a.JPG"), nullptr));
  EXPECT_TRUE(save_image_by_extension(p, path_in_folder("b.Jpeg"), nullptr));
  for (const char* name : {"c.png", "d", "e.jpg.txt", "f.bmp"}) {
    std::string err;
    EXPECT_FALSE(save_image_by_extension(p, path_in_folder(name), &err)) << name;
    EXPECT_FALSE(err.empty());
    // A refused save leaves no file under the name; "e.jpg.txt" is refused, since only the last
    // extension counts.
    EXPECT_FALSE(std::filesystem::exists(path_in_folder(name))) << name;
  }
}

TEST_F(SaveTest, RefusesDeepSamplesLeavingNoFile) {
  for (SampleType sample : {SampleType::kU16, SampleType::kF32}) {
    const std::string path = path_in_folder(std::to_string(int(sample)) + ".jpg");
    std::string err;
    EXPECT_FALSE(save_image_by_extension(numbered(8, 8, PixelLayout::kRgb, sample), path, &err));
    EXPECT_NE(err.find("8-bit"), std::string::npos) << err;
  }
  // Neither refusal left a file or a temporary in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(path_in_folder("")));
}

TEST(ToEightBits, ScalesSixteenBitsAndToneMapsFloats) {
  Picture wide{4, 1, PixelLayout::kGray, SampleType::kU16, {}};
  // 257 * 100 maps exactly to 100, since 65535 = 255 * 257; 128 is under half a level (128 / 257),
  // so it rounds to 0.
  for (uint16_t value : {uint16_t{0}, uint16_t{128}, uint16_t{257 * 100}, uint16_t{65535}}) {
    wide.samples.push_back(uint8_t(value & 0xff));  // the machine's own order: little-endian here
    wide.samples.push_back(uint8_t(value >> 8));
  }
  EXPECT_EQ(to_8bit(wide).samples, (std::vector<uint8_t>{0, 0, 100, 255}));

  // Colour gets a 2.2 gamma, alpha stays linear; out-of-range values and NaN are clamped.
  const float values[] = {0.5f, 2.0f, -1.0f, 0.5f, std::nanf(""), 1.0f, 0.0f, 7.0f};
  Picture light{2, 1, PixelLayout::kRgba, SampleType::kF32, {}};
  light.samples.resize(sizeof values);
  std::memcpy(light.samples.data(), values, sizeof values);
  const Picture narrow = to_8bit(light);
  EXPECT_EQ(narrow.sample, SampleType::kU8);
  EXPECT_EQ(narrow.layout, PixelLayout::kRgba);
  EXPECT_EQ(narrow.samples, (std::vector<uint8_t>{186, 255, 0, 128, 0, 255, 0, 255}));
}

TEST_F(SaveTest, NeverWritesOverAnExistingFile) {
  const std::string path = path_in_folder("taken.jpg");
  // The path is taken before the save, which must then fail rather than replace it.
  std::ofstream(path) << "earlier picture";
  std::string err;
  EXPECT_FALSE(
      save_image_by_extension(numbered(8, 8, PixelLayout::kRgb, SampleType::kU8), path, &err));
  // The reason must say the file exists.
  EXPECT_NE(err.find("exists"), std::string::npos) << err;
  const std::vector<uint8_t> kept = read_bytes(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier picture");
  // Nor is its unused temporary file left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path_in_folder("")), {}), 1);
}

TEST_F(SaveTest, MissingFolderFails) {
  std::string err;
  // The folders in the path do not exist, so the save must fail with a reason.
  EXPECT_FALSE(save_image_by_extension(numbered(8, 8, PixelLayout::kRgb, SampleType::kU8),
                                       path_in_folder("no/such/folder.jpg"), &err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace lv
