/*
 * Tests the XDG and temporary folder lookups. Environment variables are set for each test and
 * restored by ScopedEnv, including relative and unset XDG values that fall back to HOME.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace lv::platform {
namespace {

// Sets or unsets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copies the old value, since setenv and unsetenv may invalidate the pointer that getenv
    // returned.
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
  // A relative XDG_CONFIG_HOME is treated like an unset one.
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
  // Declared after the inner scope has restored TMPDIR, so this one unsets it and restores the
  // earlier value at the test's end.
  ScopedEnv tmp("TMPDIR", nullptr);
  EXPECT_EQ(temp_dir(), std::filesystem::path("/tmp"));
}

}  // namespace
}  // namespace lv::platform
