// Pictures filling a screen: the proportion kept, the overflow cropped evenly, a JPEG reduced as it
// is decoded, and files that are not pictures refused.
#include "host/pictures/wallpaper_picture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/pictures/picture.h"

namespace lv {
namespace {

namespace fs = std::filesystem;

class WallpaperPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lv-wallpicture-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A binary PPM whose pixels are given as one letter each: r red, b blue, g grey.
  fs::path ppm(const std::string& name, uint32_t width, const std::string& letters) {
    const fs::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out << "P6 " << width << " " << letters.size() / width << " 255\n";
    for (char letter : letters) {
      out.write(letter == 'r' ? "\xff\0\0" : letter == 'b' ? "\0\0\xff" : "\x80\x80\x80", 3);
    }
    return path;
  }

  fs::path folder_;
};

// Each screen pixel as a letter, r, b or ? for anything else, rows joined by '/'.
std::string letters(const platform::RgbPicture& picture) {
  std::string out;
  for (uint32_t y = 0; y < picture.height; ++y) {
    if (y > 0) out += '/';
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = &picture.pixels[(std::size_t{y} * picture.width + x) * 3];
      out += p[0] > 200 && p[1] < 60 && p[2] < 60   ? 'r'
             : p[0] < 60 && p[1] < 60 && p[2] > 200 ? 'b'
                                                    : '?';
    }
  }
  return out;
}

TEST_F(WallpaperPictureTest, FillsTheScreenCroppingTheOverflowEvenly) {
  struct Case {
    uint32_t width;
    std::string pixels;
    uint32_t screen_w, screen_h;
    std::string shown;
  } cases[] = {
      // A wide strip on a 4:3 screen: its outer quarters are cropped.
      {4, "rrbb", 8, 6, "rrrrbbbb/rrrrbbbb/rrrrbbbb/rrrrbbbb/rrrrbbbb/rrrrbbbb"},
      {8, "rrbbrrbb", 4, 1, "bbrr"},
      // A tall one on a wide screen: its top and bottom are cropped.
      {1, "rrbb", 2, 2, "rr/bb"},
      {1, "brrb", 3, 1, "rrr"},
      // A small picture is enlarged.
      {2, "rbbr", 4, 4, "rrbb/rrbb/bbrr/bbrr"},
      // Reduced by averaging: one-pixel stripes turn to their mix, where sampling would pick
      // one colour and hide the other.
      {8, "rbrbrbrbrbrbrbrb", 4, 1, "????"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixels + " on " + std::to_string(c.screen_w) + "x" + std::to_string(c.screen_h));
    const auto picture =
        read_wallpaper_picture(ppm("p.ppm", c.width, c.pixels), c.screen_w, c.screen_h);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.screen_w);
    EXPECT_EQ(picture->height, c.screen_h);
    EXPECT_EQ(letters(*picture), c.shown);
  }
  const auto mixed = read_wallpaper_picture(ppm("m.ppm", 2, "rb"), 1, 1);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->pixels, (std::vector<uint8_t>{128, 0, 128}));
  // Grey stays grey in all three channels.
  const auto grey = read_wallpaper_picture(ppm("g.ppm", 1, "g"), 2, 1);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->pixels, std::vector<uint8_t>(6, 0x80));
}

TEST_F(WallpaperPictureTest, AJpegIsReducedAsItIsDecoded) {
  // 64x32, red on the left half and blue on the right; JPEG blurs only near the edge.
  Picture picture{64, 32, PixelLayout::kRgb, SampleType::kU8, {}};
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      picture.samples.insert(picture.samples.end(),
                             {uint8_t(x < 32 ? 255 : 0), 0, uint8_t(x < 32 ? 0 : 255)});
    }
  }
  const fs::path jpeg = folder_ / "halves.jpg";
  ASSERT_TRUE(save_image_by_extension(picture, jpeg.string(), nullptr));
  // 4:1 on a 2:1 picture: the middle half of the columns shows, so the outer columns of the screen
  // are far from the edge.
  const auto filled = read_wallpaper_picture(jpeg.string(), 8, 2);
  ASSERT_TRUE(filled);
  EXPECT_EQ(letters(*filled).substr(0, 2), "rr");
  EXPECT_EQ(letters(*filled).substr(6, 3), "bb/");
  EXPECT_EQ(letters(*filled).substr(9, 2), "rr");

  // A file cut short is no picture, though its first rows decode.
  std::string bytes;
  {
    std::ifstream in(jpeg, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(folder_ / "cut.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  EXPECT_FALSE(read_wallpaper_picture((folder_ / "cut.jpg").string(), 8, 2));
}

TEST_F(WallpaperPictureTest, WhatIsNotAPictureFileIsRefused) {
  std::ofstream(folder_ / "notes.txt") << "hello";
  ASSERT_EQ(mkfifo((folder_ / "fifo.jpg").c_str(), 0600), 0);
  fs::create_directory(folder_ / "folder.jpg");
  for (const char* name : {"notes.txt", "fifo.jpg", "folder.jpg", "missing.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_wallpaper_picture((folder_ / name).string(), 4, 4));
  }
  EXPECT_FALSE(read_wallpaper_picture(ppm("p.ppm", 1, "r").string(), 0, 4));
}

}  // namespace
}  // namespace lv
