// Reading and setting the current user's desktop wallpaper through the platform layer. No state:
// calls may overlap on any threads.
#pragma once

#include <optional>
#include <string>

#include "platform/wallpaper/wallpaper.h"

namespace lv {

struct WallpaperError {
  enum class Kind { kSystem, kTextConversion };
  Kind kind = Kind::kSystem;
  int code = 0;  // the errno value, for kSystem
};

// The diagnostic text that callers print after "error ": the code, its category name and the
// system's message for a system error; the failed conversion for a text-conversion error.
std::string describe(const WallpaperError& error);

// The wallpaper picture's path, of any length; the empty text when the background is a plain
// colour. Fails with the system's errno value, or with a text-conversion error when the path the
// desktop holds is not valid UTF-8 (it would not survive as text).
std::optional<std::string> get_desktop_wallpaper(platform::WallpaperSystem& system,
                                                 WallpaperError* err);

// Makes `path` (not examined here) the wallpaper, kept with the user's settings and shown at once.
bool set_desktop_wallpaper(platform::WallpaperSystem& system, const std::string& path,
                           WallpaperError* err);

}  // namespace lv
