// How the LXQt and LXDE desktops (pcmanfm-qt and pcmanfm) keep their wallpaper, for the backends in
// wallpaper_lxqt.cc: which profile a running desktop uses, and the value text of pcmanfm-qt's
// settings file. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::platform::wallpaper {

// The profile named on a desktop process's command line (`--profile=NAME`, `--profile NAME` or
// `-p NAME`), else `fallback`.
std::string profile_from_args(const std::vector<std::string>& args, std::string_view fallback);

// The text of one string value of a Qt settings file (INI form), with its quoting and escapes
// undone; nullopt when the value is not a single string (a list, a typed value, a broken escape).
std::optional<std::string> qt_ini_string(std::string_view raw);

// The raw value of `key` in `[section]` of a Qt settings file's text; nullopt when absent.
std::optional<std::string_view> qt_ini_value(std::string_view text, std::string_view section,
                                             std::string_view key);

}  // namespace lv::platform::wallpaper
