// The root window's pixmap on the real X server the tests run in (Xvfb), through the platform's
// own wallpaper call as a session with no desktop of its own gets it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/wallpaper_backend.h"
#include "platform/wallpaper/wallpaper_test_support.h"

namespace lv::platform {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

// The program's decoder fills the screen; this one answers for one file name only, with the left
// half of the screen red and the right half blue.
std::optional<RgbPicture> test_decoder(const std::string& path, uint32_t width, uint32_t height) {
  if (fs::path(path).filename() != "strip.pic") return std::nullopt;
  RgbPicture picture{width, height, std::vector<uint8_t>(std::size_t{width} * height * 3)};
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    picture.pixels[i * 3 + (i % width < width / 2 ? 0 : 2)] = 255;
  }
  return picture;
}

class X11WallpaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                             "WAYLAND_DISPLAY", "SWAYSOCK"}) {
      unsetenv(name);
    }
    connection_ = xcb_connect(nullptr, nullptr);
    if (getenv("DISPLAY") == nullptr || xcb_connection_has_error(connection_)) {
      GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    ASSERT_EQ(wallpaper::detect_desktop(), wallpaper::Desktop::kX11);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    char pattern[] = "/tmp/lv-x11-XXXXXX";
    folder_ = mkdtemp(pattern);
    picture_ = folder_ / "strip.pic";
    std::ofstream(picture_) << "strip";
    configure_system_wallpaper(folder_ / "app", test_decoder);
    fs::create_directories(folder_ / "app");
  }
  void TearDown() override {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  int set(const fs::path& path) { return set_wallpaper_path(path); }
  std::string get() { return wallpaper_path(); }

  uint32_t root_pixmap(const char* name) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, screen_->root, atom->atom, XCB_ATOM_PIXMAP, 0, 1),
        nullptr);
    uint32_t pixmap = 0;
    if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
      std::memcpy(&pixmap, xcb_get_property_value(reply), 4);
    }
    free(reply);
    free(atom);
    return pixmap;
  }

  bool pixmap_exists(uint32_t pixmap) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, pixmap), &error);
    const bool exists = geometry != nullptr && geometry->width == screen_->width_in_pixels &&
                        geometry->height == screen_->height_in_pixels;
    free(geometry);
    free(error);
    return exists;
  }

  // What the screen shows at (x, y), as 0xRRGGBB (the tests' server is 24-bit TrueColor).
  uint32_t screen_pixel(int16_t x, int16_t y) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, x, y, 1, 1, ~0u),
        nullptr);
    uint32_t pixel = 0;
    if (image != nullptr) std::memcpy(&pixel, xcb_get_image_data(image), 4);
    free(image);
    return pixel & 0xFFFFFF;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  fs::path folder_;
  fs::path picture_;
};

TEST_F(X11WallpaperTest, PaintsThePictureToFillTheScreenAndKeepsItsPixmap) {
  int error = set(picture_);
  ASSERT_EQ(error, 0) << system_error_message(error);
  // Every pixel lands where the decoder put it, in the screen's own pixel layout.
  const int16_t w = static_cast<int16_t>(screen_->width_in_pixels);
  const int16_t h = static_cast<int16_t>(screen_->height_in_pixels);
  EXPECT_EQ(screen_pixel(2, 2), kRed);
  EXPECT_EQ(screen_pixel(w / 2 - 2, h - 2), kRed);
  EXPECT_EQ(screen_pixel(w / 2 + 2, h / 2), kBlue);
  EXPECT_EQ(screen_pixel(w - 2, h - 2), kBlue);
  const uint32_t first = root_pixmap("_XROOTPMAP_ID");
  EXPECT_NE(first, 0u);
  EXPECT_EQ(root_pixmap("ESETROOT_PMAP_ID"), first);
  // It outlives the connection that drew it.
  EXPECT_TRUE(pixmap_exists(first));
  EXPECT_EQ(get(), picture_.string());

  // The next picture frees the one it replaces.
  ASSERT_EQ(error = set(picture_), 0) << system_error_message(error);
  const uint32_t second = root_pixmap("_XROOTPMAP_ID");
  EXPECT_NE(second, first);
  EXPECT_TRUE(pixmap_exists(second));
  EXPECT_FALSE(pixmap_exists(first));

  // A plain background: no pixmap named, no picture recorded.
  ASSERT_EQ(error = set(""), 0) << system_error_message(error);
  EXPECT_EQ(root_pixmap("_XROOTPMAP_ID"), 0u);
  EXPECT_FALSE(pixmap_exists(second));
  EXPECT_EQ(get(), "");
}

TEST_F(X11WallpaperTest, FailuresLeaveTheScreenAndTheRecordAsTheyWere) {
  int error = set(picture_);
  ASSERT_EQ(error, 0) << system_error_message(error);
  const uint32_t kept = root_pixmap("_XROOTPMAP_ID");

  const fs::path not_a_picture = folder_ / "notes.txt";
  std::ofstream(not_a_picture) << "hello";
  EXPECT_EQ(set(not_a_picture), EINVAL);
  EXPECT_EQ(root_pixmap("_XROOTPMAP_ID"), kept);
  EXPECT_EQ(get(), picture_.string());

  configure_system_wallpaper(folder_ / "app", nullptr);
  EXPECT_EQ(set(picture_), ENOTSUP);
  configure_system_wallpaper(folder_ / "app", test_decoder);

  // A record that cannot be written is no read-back: the setting fails.
  fs::remove_all(folder_ / "app");
  std::ofstream(folder_ / "app") << "a file where the folder was";
  EXPECT_NE(set(picture_), 0);

  fs::remove(folder_ / "app");
  fs::create_directories(folder_ / "app");
  ASSERT_EQ(error = set(picture_), 0);
  EXPECT_EQ(get(), picture_.string());
}

TEST_F(X11WallpaperTest, AnOddRecordReadsAsNoPicture) {
  // Something else in the record's place must neither hang nor be handed back as a path.
  ASSERT_EQ(mkfifo((folder_ / "app" / "wallpaper-x11").c_str(), 0600), 0);
  EXPECT_EQ(get(), "");
}

TEST(X11WallpaperNoDisplay, FailsAsUnsupported) {
  const std::string saved = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":9999", 1);
  auto backend = wallpaper::make_x11_backend();
  configure_system_wallpaper("/tmp", test_decoder);
  EXPECT_EQ(backend->set(""), static_cast<uint32_t>(ENOTSUP));
  if (saved.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", saved.c_str(), 1);
  }
}

}  // namespace
}  // namespace lv::platform
