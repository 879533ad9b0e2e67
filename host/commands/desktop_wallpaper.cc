/*
 * Turns the platform wallpaper system's integer results into WallpaperError values and readable
 * text. get_desktop_wallpaper runs the UTF-8 check on the stored path before trimming its trailing
 * zero bytes. set_desktop_wallpaper passes the path on unchanged.
 */
#include "host/commands/desktop_wallpaper.h"

#include "platform/text/utf8.h"

namespace lv {

std::string describe(const WallpaperError& error) {
  if (error.kind == WallpaperError::Kind::kTextConversion) {
    return "text conversion error: the wallpaper path is not valid UTF-8";
  }
  return "system error " + std::to_string(error.code) + " (" +
         platform::system_error_category(error.code) +
         "): " + platform::system_error_message(error.code);
}

std::optional<std::string> get_desktop_wallpaper(platform::WallpaperSystem& system,
                                                 WallpaperError* err) {
  std::string path;
  // A non-zero return is the errno value. err is written only on failure, so after a success it
  // keeps whatever it held before.
  if (const int code = system.get_wallpaper(&path); code != 0) {
    *err = {WallpaperError::Kind::kSystem, code};
    return std::nullopt;
  }
  // The check sees the raw text, trailing zero bytes included. The tests expect a path followed by
  // three zero bytes to pass, so those bytes never cause a text-conversion error.
  if (!is_valid_utf8(path)) {
    *err = {WallpaperError::Kind::kTextConversion, 0};
    return std::nullopt;
  }
  while (!path.empty() && path.back() == '\0') path.pop_back();
  return path;
}

bool set_desktop_wallpaper(platform::WallpaperSystem& system, const std::string& path,
                           WallpaperError* err) {
  if (const int code = system.set_wallpaper(path); code != 0) {
    *err = {WallpaperError::Kind::kSystem, code};
    return false;
  }
  return true;
}

}  // namespace lv
