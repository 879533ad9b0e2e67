#include "host/pictures/codec_module.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/pictures/picture_test_util.h"

namespace lv::decode {
namespace {

// Every picture test of this program decodes TIFF and OpenEXR through the module built with it.
[[maybe_unused]] const bool kModuleForTests =
    (set_codec_module_file_for_testing(LV_CODEC_MODULE), true);

TEST(CodecModule, TheProgramLooksBesideItsInstalledPrefixThenBesideItself) {
  EXPECT_EQ(installed_codec_module("/usr/bin"), "/usr/lib/lumivane/codecs/liblumivane-codecs.so");
  EXPECT_EQ(build_tree_codec_module("/home/me/build"),
            "/home/me/build/codecs/liblumivane-codecs.so");
}

TEST(CodecModule, OnlyAModuleWithThisReleasesTableIsTaken) {
  CodecModule module;
  std::string error;
  ASSERT_TRUE(load_codec_module(LV_CODEC_MODULE, &module, &error)) << error;
  EXPECT_EQ(module.abi, kCodecModuleAbi);
  const std::vector<uint8_t> bytes = testing::fixture("tiff_le_rgb8.tif");
  uint32_t rows = 0;
  const RowSink sink{.start = [](const RowFormat&, std::string*) { return true; },
                     .row = [&rows](const uint8_t*) { ++rows; }};
  EXPECT_TRUE(module.tiff(bytes, DecodeLimits{.budget = &process_decode_budget()}, sink, &error))
      << error;
  EXPECT_EQ(rows, 2u);

  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"/nonexistent/liblumivane-codecs.so", "No such file"},
      {"libz.so.1", "has no decoder table"},  // a library, but not ours
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(load_codec_module(c.file, &module, &error)) << c.file;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
  }
}

// A program without its module still decodes every other format; TIFF and OpenEXR fail with the
// loader's reason instead of bringing the program down. Run in a fresh process: the module is
// opened once per process.
TEST(CodecModuleDeathTest, WithoutTheModuleOnlyItsFormatsFail) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_codec_module_file_for_testing("/nonexistent/liblumivane-codecs.so");
        std::string error;
        const bool png =
            decode_image_from_memory(testing::fixture("png_gray8.png"), DecodeLimits{}, &error)
                .has_value();
        const std::vector<uint8_t> tiff_bytes = testing::fixture("tiff_le_rgb8.tif");
        const bool tiff = decode_image_from_memory(tiff_bytes, DecodeLimits{}, &error).has_value();
        const bool reason = error.find("could not be loaded") != std::string::npos &&
                            error.find("No such file") != std::string::npos;
        std::exit(png && !tiff && reason ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lv::decode
