/*
 * Tests the wallpaper functions against platform::FakeWallpaper. The fake holds a stored path,
 * records each path given to set, and can be told to fail a get or a set with an errno value. Each
 * test checks either the text that comes back or the error kind and its describe() text.
 */
#include "host/commands/desktop_wallpaper.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/wallpaper/wallpaper_fake.h"

namespace lv {
namespace {

TEST(DesktopWallpaper, ReadsThePathWithoutItsTrailingZeros) {
  platform::FakeWallpaper system;
  const std::string path = "/home/\xC3\xA9/\xF0\x9F\x98\x80.jpg";
  // The stored value is the path plus three zero bytes. The result must equal the path, so only
  // the zeros are removed and the multi-byte sequences stay as they are.
  system.set_stored(path + std::string(3, '\0'));
  WallpaperError err;
  std::optional<std::string> read = get_desktop_wallpaper(system, &err);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, path);

  system.set_stored("");  // plain colour background
  read = get_desktop_wallpaper(system, &err);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "");
}

// No buffer of a fixed size stands between the desktop and the command: a path far past the 259
// characters of older systems is set and read back whole.
TEST(DesktopWallpaper, APathOfAnyLengthIsSetAndReadBack) {
  platform::FakeWallpaper system;
  // Segments are added until the path reaches at least 1000 bytes, and then a file name.
  std::string path = "/home/me";
  while (path.size() < 1000) path += "/\xE5\xA3\x81\xE7\xBA\xB8 folder";
  path += "/picture.jpg";
  WallpaperError err;
  ASSERT_TRUE(set_desktop_wallpaper(system, path, &err)) << describe(err);
  std::optional<std::string> read = get_desktop_wallpaper(system, &err);
  ASSERT_TRUE(read.has_value()) << describe(err);
  EXPECT_EQ(*read, path);
}

TEST(DesktopWallpaper, APathThatIsNotUtf8IsATextConversionError) {
  platform::FakeWallpaper system;
  // Each of the three stored values must fail the UTF-8 check. The literal is split around "b"
  // because "\xffb" would be read as a single hex escape.
  for (const char* bytes : {"/a\xff"
                            "b",
                            "/a\xed\xa0\x80", "\xc3"}) {
    // err is declared inside the loop, so each case starts from a fresh value.
    system.set_stored(bytes);
    WallpaperError err;
    EXPECT_FALSE(get_desktop_wallpaper(system, &err).has_value());
    EXPECT_EQ(err.kind, WallpaperError::Kind::kTextConversion);
    EXPECT_EQ(describe(err), "text conversion error: the wallpaper path is not valid UTF-8");
  }
}

TEST(DesktopWallpaper, SystemFailuresCarryTheCode) {
  platform::FakeWallpaper system;
  system.fail_get_with(EACCES);
  WallpaperError err;
  EXPECT_FALSE(get_desktop_wallpaper(system, &err).has_value());
  EXPECT_EQ(err.kind, WallpaperError::Kind::kSystem);
  // The expected texts depend on EACCES being 13 and ENOENT being 2, and on the platform's
  // category names and messages for them.
  EXPECT_EQ(describe(err), "system error 13 (permission denied): Permission denied");

  // The same err is reused; a failing set overwrites both its kind and its code.
  system.fail_set_with(ENOENT);
  EXPECT_FALSE(set_desktop_wallpaper(system, "/gone.jpg", &err));
  EXPECT_EQ(describe(err), "system error 2 (not found): No such file or directory");
}

TEST(DesktopWallpaper, SetsThePathAsItIs) {
  platform::FakeWallpaper system;
  WallpaperError err;
  ASSERT_TRUE(set_desktop_wallpaper(system, "/p/\xE5\xA3\x81\xF0\x9F\x98\x80.jpg", &err));
  // An empty path is passed on to the system rather than refused.
  ASSERT_TRUE(set_desktop_wallpaper(system, "", &err));
  EXPECT_EQ(system.set_calls(),
            (std::vector<std::string>{"/p/\xE5\xA3\x81\xF0\x9F\x98\x80.jpg", ""}));
}

}  // namespace
}  // namespace lv
