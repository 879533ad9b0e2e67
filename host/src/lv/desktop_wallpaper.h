// Reading and setting the current user's desktop wallpaper through the system call of the platform
// layer. No state: every call owns its buffer, and calls may overlap on any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/wallpaper.h"

namespace lv {

struct WallpaperError {
  enum class Kind { kSystem, kTextConversion };
  Kind kind = Kind::kSystem;
  uint32_t code = 0;  // the system error code, for kSystem
};

// The diagnostic text that callers print after "error ": the code, its category name and the
// system's message for a system error; the failed conversion for a text-conversion error.
std::string describe(const WallpaperError& error);

// The wallpaper picture's path; the empty text when the background is a plain colour. Fails with
// the system's code, or with a text-conversion error when the system's answer is not valid UTF-16.
std::optional<std::string> get_desktop_wallpaper(platform::WallpaperSystem& system,
                                                 WallpaperError* err);

// Makes `path` (UTF-8, not examined here) the wallpaper, saved in the user's profile and announced.
bool set_desktop_wallpaper(platform::WallpaperSystem& system, const std::string& path,
                           WallpaperError* err);

}  // namespace lv
