#include "host/pictures/thumbnail.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/pictures/decode_budget.h"
#include "host/pictures/picture_jpeg.h"
#include "host/pictures/picture_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
#define LV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LV_UNDER_ASAN 1
#endif
#endif

namespace lv {
namespace {

using testing::fixture;
using testing::read_bytes;
using L = PixelLayout;
using S = SampleType;

// Mean and largest difference of two pictures of the same size, over their colour channels
// brought to 8 bits (grey against grey, colour against colour). Pixels less than half opaque in
// either are left out: their colour shows little and means little.
struct Difference {
  double mean = 0;
  int largest = 0;
};

Difference difference(const Picture& a_any, const Picture& b_any) {
  const Picture a = to_8bit(a_any);
  const Picture b = to_8bit(b_any);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  if (a.width != b.width || a.height != b.height) return {1e9, 255};
  const bool grey_a = a.layout == PixelLayout::kGray || a.layout == PixelLayout::kGrayAlpha;
  const bool grey_b = b.layout == PixelLayout::kGray || b.layout == PixelLayout::kGrayAlpha;
  const uint32_t colours = grey_a || grey_b ? 1 : 3;
  auto faint = [](const Picture& picture, size_t p) {
    const uint32_t count = channels(picture.layout);
    return count % 2 == 0 && picture.samples[p * count + count - 1] < 128;
  };
  Difference d;
  uint64_t total = 0;
  uint64_t compared = 0;
  for (size_t p = 0; p < size_t{a.width} * a.height; ++p) {
    if (faint(a, p) || faint(b, p)) continue;
    compared += colours;
    for (uint32_t c = 0; c < colours; ++c) {
      // Grey against colour compares grey with the colour's green, the channel closest to it.
      const uint8_t va = a.samples[p * channels(a.layout) + (grey_a ? 0 : colours == 1 ? 1 : c)];
      const uint8_t vb = b.samples[p * channels(b.layout) + (grey_b ? 0 : colours == 1 ? 1 : c)];
      const int delta = std::abs(int(va) - int(vb));
      total += delta;
      d.largest = std::max(d.largest, delta);
    }
  }
  EXPECT_GT(compared, uint64_t{a.width} * a.height / 4) << "too little is visible to compare";
  d.mean = double(total) / double(std::max<uint64_t>(compared, 1));
  return d;
}

// Floating-point samples taken as 0..1 without a transfer curve, in 8 bits.
Picture unscaled(const Picture& floats) {
  Picture out{floats.width, floats.height, floats.layout, SampleType::kU8, {}};
  for (size_t i = 0; i < floats.samples.size(); i += 4) {
    float v;
    std::memcpy(&v, floats.samples.data() + i, 4);
    out.samples.push_back(uint8_t(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f));
  }
  return out;
}

// Simple formats the tests write themselves from a decoded 8-bit RGB picture.
std::vector<uint8_t> as_ppm16(const Picture& rgb) {
  const std::string head =
      "P6\n" + std::to_string(rgb.width) + " " + std::to_string(rgb.height) + "\n65535\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (uint8_t v : rgb.samples) out.insert(out.end(), {v, v});  // v * 257, big-endian
  return out;
}

std::vector<uint8_t> as_farbfeld(const Picture& rgb) {
  std::vector<uint8_t> out = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  for (uint32_t side : {rgb.width, rgb.height}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(side >> shift));
  }
  for (size_t p = 0; p < rgb.samples.size(); p += 3) {
    for (int c = 0; c < 4; ++c) {
      const uint8_t v = c < 3 ? rgb.samples[p + c] : 255;
      out.insert(out.end(), {v, v});
    }
  }
  return out;
}

std::vector<uint8_t> as_qoi(const Picture& rgb) {
  std::vector<uint8_t> out = {'q', 'o', 'i', 'f'};
  for (uint32_t side : {rgb.width, rgb.height}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(side >> shift));
  }
  out.insert(out.end(), {3, 0});
  for (size_t p = 0; p < rgb.samples.size(); p += 3) {
    out.insert(out.end(), {0xfe, rgb.samples[p], rgb.samples[p + 1], rgb.samples[p + 2]});
  }
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return out;
}

// Each format, depth and layout the readers treat differently, from one odd-sized picture
// (421 x 283, so 300 x 202): the thumbnail must come out at the right size and type, equal to
// fitting the whole decoded picture where the format is read at its own size (row by row must
// change nothing), close to it where it is decoded at a reduced scale, and close to the
// thumbnail of the 8-bit original (the colour kept through every depth).
TEST(FitThumbnail, EveryFormatAndDepthMatchesItsReference) {
  std::optional<Picture> original =
      decode_image_from_memory(fixture("thumb_rgb8.png"), {}, nullptr);
  ASSERT_TRUE(original);
  const Picture reference = resize_to_fit(*original, kThumbnailBox, kThumbnailBox);
  ASSERT_EQ(reference.width, 300u);
  ASSERT_EQ(reference.height, 202u);
  // The grey pictures with alpha are compared with the grey original's thumbnail.
  std::optional<Picture> grey = decode_image_from_memory(fixture("thumb_graya8.png"), {}, nullptr);
  ASSERT_TRUE(grey);
  const Picture grey_reference = resize_to_fit(*grey, kThumbnailBox, kThumbnailBox);

  struct Case {
    std::string name;
    std::vector<uint8_t> body;
    PixelLayout layout;
    SampleType sample;
    double mean;  // the largest mean difference from the original's thumbnail, in 8-bit levels
    const Picture* original = nullptr;  // that thumbnail, when not `reference`
  };
  const std::vector<Case> cases = {
      {"thumb_rgb8.png", fixture("thumb_rgb8.png"), L::kRgb, S::kU8, 0},
      {"thumb_rgb16.png", fixture("thumb_rgb16.png"), L::kRgb, S::kU16, 0.5},
      {"thumb_palette.png", fixture("thumb_palette.png"), L::kRgb, S::kU8, 2},
      {"thumb_interlaced.png", fixture("thumb_interlaced.png"), L::kRgb, S::kU8, 0},
      {"thumb_graya8.png", fixture("thumb_graya8.png"), L::kGrayAlpha, S::kU8, 0, &grey_reference},
      {"thumb_progressive.jpg", fixture("thumb_progressive.jpg"), L::kRgb, S::kU8, 2},
      {"thumb_tiled16.tif", fixture("thumb_tiled16.tif"), L::kRgb, S::kU16, 0.5},
      // convert stores the 8-bit values scaled to 0..1 as they are, not as linear light.
      {"thumb_float.tif", fixture("thumb_float.tif"), L::kRgb, S::kF32, 0.5},
      {"thumb_lossless.webp", fixture("thumb_lossless.webp"), L::kRgb, S::kU8, 0.5},
      {"thumb_lossy.webp", fixture("thumb_lossy.webp"), L::kRgb, S::kU8, 3},
      {"thumb_alpha.webp", fixture("thumb_alpha.webp"), L::kRgba, S::kU8, 2, &grey_reference},
      {"thumb.gif", fixture("thumb.gif"), L::kRgba, S::kU8, 4},
      {"thumb.hdr", fixture("thumb.hdr"), L::kRgb, S::kF32, 1},
      {"16-bit PPM", as_ppm16(*original), L::kRgb, S::kU16, 0},
      {"farbfeld", as_farbfeld(*original), L::kRgba, S::kU16, 0.01},
      {"QOI", as_qoi(*original), L::kRgb, S::kU8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    std::optional<Picture> thumbnail = fit_thumbnail(c.body, {}, &err);
    ASSERT_TRUE(thumbnail) << err;
    EXPECT_EQ(thumbnail->width, 300u);
    EXPECT_EQ(thumbnail->height, 202u);
    EXPECT_EQ(thumbnail->layout, c.layout);
    EXPECT_EQ(thumbnail->sample, c.sample);
    std::optional<Picture> whole = decode_image_from_memory(c.body, {}, &err);
    ASSERT_TRUE(whole) << err;
    const Difference own = difference(*thumbnail, resize_to_fit(*whole, 300, 300));
    const bool scaled = c.name == "thumb_lossy.webp" || c.name == "thumb_lossless.webp" ||
                        c.name == "thumb_alpha.webp";
    // libwebp's own rescaler does the reduction there: close, not equal.
    if (!scaled) {
      EXPECT_EQ(own.largest, 0) << "mean " << own.mean;
    }
    EXPECT_LE(own.mean, scaled ? 1.5 : 0);
    const Difference from_original =
        difference(c.sample == S::kF32 ? unscaled(*thumbnail) : *thumbnail,
                   c.original != nullptr ? *c.original : reference);
    EXPECT_LE(from_original.mean, c.mean) << "largest " << from_original.largest;
  }
}

// OpenEXR is read in bands of scan lines; a small picture is enlarged to the box.
TEST(FitThumbnail, ExrScanLinesEqualTheWholeDecode) {
  const std::vector<uint8_t> body = fixture("thumb_half.exr");
  std::string err;
  std::optional<Picture> thumbnail = fit_thumbnail(body, {}, &err);
  ASSERT_TRUE(thumbnail) << err;
  EXPECT_EQ(thumbnail->width, 300u);
  EXPECT_EQ(thumbnail->height, 204u);
  EXPECT_EQ(thumbnail->sample, S::kF32);
  std::optional<Picture> whole = decode_image_from_memory(body, {}, &err);
  ASSERT_TRUE(whole) << err;
  EXPECT_EQ(thumbnail->samples, resize_to_fit(*whole, 300, 300).samples);
}

// JPEGs large enough to be decoded at half scale, in every sampling layout, progressive, grey and
// CMYK: close to fitting the whole decoded picture.
TEST(FitThumbnail, JpegAtReducedScaleStaysCloseToTheWholeDecode) {
  for (const char* name : {"jpeg_photo_420.jpg", "jpeg_photo_422.jpg", "jpeg_photo_440.jpg",
                           "jpeg_photo_444.jpg", "jpeg_photo_progressive.jpg",
                           "jpeg_photo_gray.jpg", "jpeg_photo_cmyk.jpg", "jpeg_rgb.jpg"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> body = fixture(name);
    std::optional<Picture> whole = decode_image_from_memory(body, {}, nullptr);
    ASSERT_TRUE(whole);
    const Picture expected = resize_to_fit(*whole, kThumbnailBox, kThumbnailBox);
    std::string err;
    std::optional<Picture> thumbnail = fit_thumbnail(body, {}, &err);
    ASSERT_TRUE(thumbnail) << err;
    EXPECT_EQ(thumbnail->layout, expected.layout);
    const Difference d = difference(*thumbnail, expected);
    EXPECT_LE(d.mean, 2.5) << "largest " << d.largest;
  }
}

// Rows after the last one needed are still decoded, so a file cut short fails on this path too.
TEST(FitThumbnail, JpegCutAnywhereFails) {
  const std::vector<uint8_t> whole = fixture("jpeg_photo_420.jpg");
  for (size_t keep : {size_t{700}, whole.size() / 2, whole.size() - 40, whole.size() - 2}) {
    std::span<const uint8_t> cut(whole.data(), keep);
    EXPECT_FALSE(fit_thumbnail(cut, {}, nullptr)) << "kept " << keep << " bytes";
  }
}

TEST(FitThumbnail, OverTheLimitsFails) {
  std::string err;
  EXPECT_FALSE(
      fit_thumbnail(fixture("jpeg_photo_420.jpg"), {.max_streamed_pixels = 97 * 1203 - 1}, &err));
  EXPECT_NE(err.find("limit"), std::string::npos) << err;
  // Pictures held whole answer to the lower limit.
  EXPECT_FALSE(fit_thumbnail(fixture("thumb.gif"), {.max_pixels = 421 * 283 - 1}, &err));
  EXPECT_NE(err.find("limit"), std::string::npos) << err;
}

// Formats held whole take their bytes from the budget and are refused when it is too small for
// them; formats read row by row take nothing from it, however small it is.
TEST(FitThumbnail, OnlyWholeDecodesDrawOnTheBudget) {
  struct Case {
    const char* file;
    uint64_t budget;
    bool ok;
  };
  const uint64_t gif = uint64_t{421} * 283 * 9;
  const Case cases[] = {
      {"thumb.gif", gif, true},
      {"thumb.gif", gif - 1, false},
      {"thumb_interlaced.png", uint64_t{421} * 283 * 3, true},
      {"thumb_interlaced.png", uint64_t{421} * 283 * 3 - 1, false},
      {"thumb.hdr", 0, false},
      {"thumb_rgb16.png", 0, true},
      {"thumb_tiled16.tif", uint64_t{64} * 64 * 6 + uint64_t{421} * 64 * 6, true},
      {"thumb_float.tif", 0, true},
      {"thumb_half.exr", 0, true},
      {"thumb_lossy.webp", 0, true},
      {"jpeg_photo_420.jpg", 0, true},
      {"jpeg_photo_progressive.jpg", 0, false},
  };
  for (const Case& c : cases) {
    DecodeBudget budget(c.budget);
    std::string err;
    EXPECT_EQ(fit_thumbnail(fixture(c.file), {.budget = &budget}, &err).has_value(), c.ok)
        << c.file << " with " << c.budget << ": " << err;
    EXPECT_EQ(budget.held(), 0u) << c.file;
  }
}

// The process's resident memory in KiB, as the kernel counts it ("VmRSS") or its peak since the
// last reset ("VmHWM").
uint64_t memory_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field) + 1));
  }
  ADD_FAILURE() << "no " << field;
  return 0;
}

// How much the process's peak resident memory rises above what it holds now while `work` runs.
template <typename Work>
uint64_t peak_growth_mib(Work work) {
  // Writing 5 resets the peak to what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
  const uint64_t before = memory_kib("VmRSS:");
  work();
  return (memory_kib("VmHWM:") - before) / 1024;
}

// A 10000 x 10000 16-bit RGB PNG (600 MB of samples), written a row at a time; a short repeating
// pattern keeps it small.
std::vector<uint8_t> huge_png() {
  constexpr uint32_t kSide = 10000;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  spng_ihdr header{kSide, kSide, 16, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
  spng_set_ihdr(ctx, &header);
  std::vector<uint16_t> rows[2] = {std::vector<uint16_t>(kSide * 3),
                                   std::vector<uint16_t>(kSide * 3)};
  for (uint32_t i = 0; i < kSide * 3; ++i) {
    rows[0][i] = uint16_t((i % 96) * 683);
    rows[1][i] = uint16_t(65535 - rows[0][i]);
  }
  EXPECT_EQ(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                              SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
            0);
  int code = 0;
  for (uint32_t y = 0; y < kSide && code == 0; ++y) {
    code = spng_encode_row(ctx, rows[y / 64 % 2].data(), kSide * 6);
  }
  EXPECT_EQ(code, SPNG_EOI);
  size_t size = 0;
  int error = 0;
  auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
  std::vector<uint8_t> png(buffer, buffer + size);
  std::free(buffer);
  spng_ctx_free(ctx);
  return png;
}

// A 20000 x 20000 baseline JPEG (400 megapixels) of soft bands.
std::vector<uint8_t> huge_jpeg() {
  constexpr uint32_t kSide = 20000;
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kSide;
  info.image_height = kSide;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 50, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::vector<uint8_t>> bands(16, std::vector<uint8_t>(kSide * 3));
  for (uint32_t b = 0; b < bands.size(); ++b) {
    for (uint32_t i = 0; i < kSide * 3; ++i) bands[b][i] = uint8_t(b * 16 + i / 3 % 1000 / 8);
  }
  while (info.next_scanline < kSide) {
    JSAMPROW row = bands[info.next_scanline / 1250].data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  std::free(buffer);
  return jpeg;
}

// The pictures the issue of memory was about: their thumbnails take a few megabytes, not the
// 600 MB and 1.2 GB of their samples, and the JPEG is not refused for its size.
TEST(FitThumbnail, HugePicturesTakeAFewMegabytes) {
#if defined(LV_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer's shadow and quarantine would be measured too";
#endif
  struct Case {
    const char* what;
    std::vector<uint8_t> (*make)();
    uint32_t width, height;
  };
  for (const Case& c : {Case{"100-megapixel 16-bit PNG", huge_png, 300, 300},
                        Case{"400-megapixel JPEG", huge_jpeg, 300, 300}}) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> body = c.make();
    ASSERT_LT(body.size(), size_t{32} << 20) << "the test picture should be small on disk";
    std::optional<Picture> thumbnail;
    std::string err;
    const uint64_t growth = peak_growth_mib([&] { thumbnail = fit_thumbnail(body, {}, &err); });
    ASSERT_TRUE(thumbnail) << err;
    EXPECT_EQ(thumbnail->width, c.width);
    EXPECT_EQ(thumbnail->height, c.height);
    EXPECT_LE(growth, 24u) << "MiB above what the process held before";
  }
}

class MakeThumbnailTest : public testing::TempFolderTest {};

TEST_F(MakeThumbnailTest, WritesAJpegThatFitsTheBox) {
  const std::string path = path_in_folder("1700000000000.jpg");
  std::string err;
  ASSERT_TRUE(make_thumbnail(fixture("png_rgba8.png"), path, {}, &err)) << err;
  std::optional<Picture> saved = decode_image_from_memory(read_bytes(path), {}, nullptr);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->width, 300u);
  EXPECT_EQ(saved->height, 150u);
  EXPECT_EQ(saved->layout, PixelLayout::kRgb);
  const std::vector<uint8_t> head = read_bytes(path);
  EXPECT_EQ(head[0], 0xff);
  EXPECT_EQ(head[1], 0xd8);
}

TEST_F(MakeThumbnailTest, UndecodableBodyCreatesNoFile) {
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
  EXPECT_EQ(std::max(saved->width, saved->height), 300u);
}

}  // namespace
}  // namespace lv
