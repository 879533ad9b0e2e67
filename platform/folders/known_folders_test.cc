/*
 * Tests the known-folder lookups, with HOME, the XDG variables and TMPDIR set for each test
 * through ScopedEnv. It also checks pictures_dir against a series of user-dirs.dirs contents
 * written into a temporary config folder.
 */
#include "platform/folders/known_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace lv::platform {
namespace {

// Sets or unsets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string, since setenv or unsetenv may invalidate the pointer
    // that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(KnownFolders, XdgVariablesWinOverHome) {
  ScopedEnv home("HOME", "/home/ada");
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  ScopedEnv data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(roaming_app_data(), std::filesystem::path("/cfg"));
  EXPECT_EQ(local_app_data(), std::filesystem::path("/data"));
}

TEST(KnownFolders, RelativeOrMissingXdgFallsBackToHome) {
  ScopedEnv home("HOME", "/home/ada");
  ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(roaming_app_data(), std::filesystem::path("/home/ada/.config"));
  EXPECT_EQ(local_app_data(), std::filesystem::path("/home/ada/.local/share"));
}

TEST(KnownFolders, TempDirFromTmpdirElseTmp) {
  {
    ScopedEnv tmp("TMPDIR", "/var/scratch");
    EXPECT_EQ(temp_dir(), std::filesystem::path("/var/scratch"));
  }
  ScopedEnv tmp("TMPDIR", nullptr);
  EXPECT_EQ(temp_dir(), std::filesystem::path("/tmp"));
}

TEST(KnownFolders, PicturesFolderFromUserDirsElseHomePictures) {
  char pattern[] = "/tmp/lv-user-dirs-XXXXXX";
  // The folder is new and empty, so the first lookup finds no user-dirs.dirs. /home/ada need not
  // exist, because pictures_dir does not check for it.
  const std::filesystem::path config = mkdtemp(pattern);
  ScopedEnv home("HOME", "/home/ada");
  ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
  EXPECT_EQ(pictures_dir(), std::filesystem::path("/home/ada/Pictures"));  // no user-dirs.dirs

  struct Case {
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ada/Bilder"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/D\"\n  XDG_PICTURES_DIR = \"/srv/pics/\"\n",
       "/srv/pics"},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ada"},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", "/home/ada/My \"Pics\""},
      // Relative, unquoted or unterminated values are not a folder: the default stands.
      {"XDG_PICTURES_DIR=\"Pictures2\"\n", "/home/ada/Pictures"},
      {"XDG_PICTURES_DIR=$HOME/P\n", "/home/ada/Pictures"},
      {"XDG_PICTURES_DIR=\"$HOME/P\n", "/home/ada/Pictures"},
      {"XDG_PICTURES_DIRS=\"/nope\"\n", "/home/ada/Pictures"},
  };
  for (const Case& c : cases) {
    // std::ios::trunc rewrites the file for each case, so no earlier line can win.
    std::ofstream(config / "user-dirs.dirs", std::ios::trunc) << c.file;
    EXPECT_EQ(pictures_dir(), std::filesystem::path(c.expected)) << c.file;
  }
  std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace lv::platform
