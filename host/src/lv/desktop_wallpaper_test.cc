/*
 * Tests the wallpaper functions against the fake platform. They cover reading paths with 2- and
 * 4-byte UTF-8 characters and an empty background, the three shapes of unpaired surrogate, system
 * failures whose errno codes appear in describe's text, and the exact UTF-16 text and flags that
 * set passes on.
 */
#include "host/src/lv/desktop_wallpaper.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/fake/wallpaper_fake.h"

namespace lv {
namespace {

TEST(DesktopWallpaper, ReadsThePathWithoutItsTrailingZeros) {
  platform::FakeWallpaper system;
  // é and U+1F600 exercise the 2-byte and the surrogate-pair conversions.
  system.set_stored(u"C:\\Users\\\u00e9\\\U0001F600.jpg");
  WallpaperError err;
  std::optional<std::string> path = get_desktop_wallpaper(system, &err);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, "C:\\Users\\\xC3\xA9\\\xF0\x9F\x98\x80.jpg");
  EXPECT_EQ(path->size(), std::string("C:\\Users\\\xC3\xA9\\\xF0\x9F\x98\x80.jpg").size());

  system.set_stored(u"");  // plain colour background
  path = get_desktop_wallpaper(system, &err);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, "");
}

TEST(DesktopWallpaper, AnUnpairedSurrogateIsATextConversionError) {
  platform::FakeWallpaper system;
  // The three cases are a high surrogate followed by an ASCII letter, a lone low surrogate at the
  // end, and a lone high surrogate as the whole text.
  for (std::u16string units :
       {std::u16string(u"/a") + char16_t(0xD83D) + u"b", std::u16string(u"/a") + char16_t(0xDE00),
        std::u16string(1, char16_t(0xD800))}) {
    system.set_stored(units);
    WallpaperError err;
    EXPECT_FALSE(get_desktop_wallpaper(system, &err).has_value());
    EXPECT_EQ(err.kind, WallpaperError::Kind::kTextConversion);
    EXPECT_EQ(describe(err), "text conversion error: the wallpaper path is not valid UTF-16");
  }
}

TEST(DesktopWallpaper, SystemFailuresCarryTheCode) {
  platform::FakeWallpaper system;
  system.fail_get_with(EACCES);
  WallpaperError err;
  EXPECT_FALSE(get_desktop_wallpaper(system, &err).has_value());
  EXPECT_EQ(err.kind, WallpaperError::Kind::kSystem);
  // The category and message come from the platform's table for the code.
  EXPECT_EQ(describe(err), "system error 13 (permission denied): Permission denied");

  system.fail_set_with(ENOENT);
  EXPECT_FALSE(set_desktop_wallpaper(system, "/gone.jpg", &err));
  EXPECT_EQ(describe(err), "system error 2 (not found): No such file or directory");
}

TEST(DesktopWallpaper, SetsTheUtf16PathWithUpdateAndBroadcast) {
  platform::FakeWallpaper system;
  WallpaperError err;
  ASSERT_TRUE(set_desktop_wallpaper(system, "/p/\xE5\xA3\x81\xF0\x9F\x98\x80.jpg", &err));
  // An empty path still reaches the system as an empty UTF-16 text.
  ASSERT_TRUE(set_desktop_wallpaper(system, "", &err));
  ASSERT_EQ(system.set_calls().size(), 2u);
  EXPECT_EQ(system.set_calls()[0], u"/p/\u58c1\U0001F600.jpg");
  EXPECT_EQ(system.set_calls()[1], u"");
  // The fake records both flags combined for the first call.
  EXPECT_EQ(system.set_flags()[0], 3u);
}

}  // namespace
}  // namespace lv
