// The system wallpaper as the desktop tests call it: a path in, a path out, failures reported.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/wallpaper/wallpaper.h"

namespace lv::platform {

// Sets `path` as the wallpaper; 0 or the errno value.
inline int set_wallpaper_path(const std::filesystem::path& path) {
  return system_wallpaper().set_wallpaper(path.string());
}

// The wallpaper's path; a failed read fails the test and reads as "".
inline std::string wallpaper_path() {
  std::string path;
  const int error = system_wallpaper().get_wallpaper(&path);
  EXPECT_EQ(error, 0) << system_error_message(error);
  return error == 0 ? path : "";
}

}  // namespace lv::platform
