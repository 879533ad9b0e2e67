// The page's three wallpaper commands: update_wallpaper, download_wallpaper and get_wallpaper.
//
// The page's answer to a failure is false (or the empty text); the two commands that change
// something also say why, for the caller to show the user. The console carries "success ()" or
// "error <description>" for the desktop setting and reading, and download_picture prints its own
// lines. After each successful setting, update_wallpaper emits "backend:lvchanged" with an
// LvChangedPayload from the main window.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "host/http/download.h"
#include "platform/wallpaper/wallpaper.h"

namespace lv {

inline constexpr char kLvChangedEvent[] = "backend:lvchanged";

// The payload of "backend:lvchanged": exactly one member, "filepath".
struct LvChangedPayload {
  std::string filepath;  // the file just made the wallpaper, as downloaded or as the page sent it
};
nlohmann::json to_json(const LvChangedPayload& payload);

// Emits a host event from the main window to every page listening for it; the outcome is not
// looked at. May be called from any thread.
using EmitFn = std::function<void(const std::string& event, const nlohmann::json& payload)>;

// What the commands need from the running program. Read-only once built; shared by all calls.
struct WallpaperCommandContext {
  std::filesystem::path conf_path;  // the settings file, read anew before each download
  EmitFn emit;
  Executor executor;  // the task runtime's workers
  platform::WallpaperSystem* wallpaper = &platform::system_wallpaper();
  DownloadSettings download;
};

// How update_wallpaper or download_wallpaper ended. `reason` says why it failed, in words fit for
// the user; empty on success.
struct CommandOutcome {
  bool ok = false;
  std::string reason;
};
using CommandDone = std::function<void(CommandOutcome)>;

// True when `url` begins with "http://" or "https://", written in small letters like the web
// address test: the only pictures a site page may name.
bool starts_with_web_scheme(const std::string& url);

// Makes `url` the wallpaper. An address containing "http://" or "https://" anywhere
// (case-sensitive) is downloaded into the picture folder first; any other text is set as a local
// path unchanged. Runs on the executor; `done` gets success once set and announced, a failure
// with its reason otherwise (an empty `url` included).
void update_wallpaper(const std::string& url, const WallpaperCommandContext& context,
                      CommandDone done);

// Downloads `url` into the picture folder with its thumbnail; sets nothing and prints nothing of
// its own. Runs on the executor; `done` gets whether the download succeeded, and why not.
void download_wallpaper(const std::string& url, const WallpaperCommandContext& context,
                        CommandDone done);

// The current wallpaper's path, printed in quoted form; on failure prints "error <description>"
// and answers the empty text, as for a plain colour background. Synchronous (main thread).
std::string get_wallpaper(platform::WallpaperSystem& wallpaper);

// `text` between double quotes with backslashes, double quotes and control characters escaped.
std::string quote_path(const std::string& text);

}  // namespace lv
