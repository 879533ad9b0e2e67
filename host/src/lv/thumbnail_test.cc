/*
 * Tests the thumbnail code against fixture files. For each JPEG fixture, the row-streaming JPEG
 * path must produce exactly what decoding the whole picture and then resizing it produces, in
 * size, layout and every sample byte. Truncated and over-limit JPEGs must fail. make_thumbnail
 * must write a JPEG that fits the box, leave no file behind when decoding fails, and reduce a
 * 16-bit PNG to an 8-bit thumbnail.
 */
#include "host/src/lv/thumbnail.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/src/lv/picture_test_util.h"

namespace lv {
namespace {

using testing::fixture;
using testing::read_bytes;

// The row-by-row JPEG path must give exactly the samples of decoding the whole picture and then
// fitting it: every sampling layout (the upsampling of 4:2:0 and 4:4:0 reads neighbouring rows),
// progressive, grey and CMYK, shrinking tall and wide pictures and enlarging small ones.
TEST(FitThumbnail, JpegRowByRowEqualsWholeDecodeThenResize) {
  for (const char* name : {"jpeg_photo_420.jpg", "jpeg_photo_422.jpg", "jpeg_photo_440.jpg",
                           "jpeg_photo_444.jpg", "jpeg_photo_progressive.jpg",
                           "jpeg_photo_gray.jpg", "jpeg_photo_cmyk.jpg", "jpeg_rgb.jpg"}) {
    const std::vector<uint8_t> body = fixture(name);
    // Default limits are used and no error text is collected, because this is the reference
    // decode.
    std::optional<Picture> whole = decode_image_from_memory(body, {}, nullptr);
    ASSERT_TRUE(whole) << name;
    // The expected result comes from the general path: a whole decode, then resize_to_fit.
    const Picture expected = resize_to_fit(*whole, kThumbnailBox, kThumbnailBox);
    std::string err;
    std::optional<Picture> thumbnail = fit_thumbnail(body, {}, &err);
    ASSERT_TRUE(thumbnail) << name << ": " << err;
    EXPECT_EQ(thumbnail->width, expected.width) << name;
    EXPECT_EQ(thumbnail->height, expected.height) << name;
    EXPECT_EQ(thumbnail->layout, expected.layout) << name;
    // A byte-for-byte comparison, so any difference in the chosen source rows or columns, or in
    // upsampling, fails the test.
    EXPECT_TRUE(thumbnail->samples == expected.samples) << name;
  }
}

// Rows after the last sampled one are still decoded, so a file cut short fails on this path too.
TEST(FitThumbnail, JpegCutAnywhereFails) {
  const std::vector<uint8_t> whole = fixture("jpeg_photo_420.jpg");
  // The cut points run from early in the file to dropping only its final two bytes.
  for (size_t keep : {size_t{700}, whole.size() / 2, whole.size() - 40, whole.size() - 2}) {
    std::span<const uint8_t> cut(whole.data(), keep);
    EXPECT_FALSE(fit_thumbnail(cut, {}, nullptr)) << "kept " << keep << " bytes";
  }
}

TEST(FitThumbnail, JpegOverTheLimitsFails) {
  std::string err;
  // A pixel limit set below what the fixture needs; the error must mention a limit.
  EXPECT_FALSE(fit_thumbnail(fixture("jpeg_photo_420.jpg"), {.max_pixels = 97 * 1203 - 1}, &err));
  EXPECT_NE(err.find("limit"), std::string::npos) << err;
}

class MakeThumbnailTest : public testing::TempFolderTest {};

TEST_F(MakeThumbnailTest, WritesAJpegThatFitsTheBox) {
  const std::string path = path_in_folder("1700000000000.jpg");
  std::string err;
  ASSERT_TRUE(make_thumbnail(fixture("png_rgba8.png"), path, {}, &err)) << err;
  std::optional<Picture> saved = decode_image_from_memory(read_bytes(path), {}, nullptr);
  ASSERT_TRUE(saved);
  // The test expects a 300×150 thumbnail, with the long side filling the box and the proportions
  // kept.
  EXPECT_EQ(saved->width, 300u);
  EXPECT_EQ(saved->height, 150u);
  // The saved JPEG decodes without alpha, although the source PNG is RGBA.
  EXPECT_EQ(saved->layout, PixelLayout::kRgb);
  const std::vector<uint8_t> head = read_bytes(path);
  // A saved JPEG starts with the bytes FF D8, the same bytes is_jpeg and the signature table test.
  EXPECT_EQ(head[0], 0xff);
  EXPECT_EQ(head[1], 0xd8);
}

TEST_F(MakeThumbnailTest, UndecodableBodyCreatesNoFile) {
  // The inputs are an HTML page, an empty body and a truncated JPEG. Each must fail with error
  // text and create no file.
  for (const char* name : {"bad_html.html", "bad_empty", "bad_truncated.jpg"}) {
    const std::string path = path_in_folder(std::string(name) + ".jpg");
    std::string err;
    EXPECT_FALSE(make_thumbnail(fixture(name), path, {}, &err)) << name;
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(std::filesystem::exists(path)) << name;
  }
}

TEST_F(MakeThumbnailTest, SixteenBitPngGetsAnEightBitThumbnail) {
  const std::string path = path_in_folder("deep.jpg");
  std::string err;
  ASSERT_TRUE(make_thumbnail(fixture("png_rgb16.png"), path, {}, &err)) << err;
  std::optional<Picture> saved = decode_image_from_memory(read_bytes(path), {}, nullptr);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->sample, SampleType::kU8);
  // The test expects the thumbnail's larger side to be 300.
  EXPECT_EQ(std::max(saved->width, saved->height), 300u);
}

}  // namespace
}  // namespace lv
