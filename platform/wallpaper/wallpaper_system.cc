// The platform's wallpaper call on Linux: finds the desktop and hands the call to its backend.
#include <glib.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/wallpaper_backend.h"
#include "platform/wallpaper/wallpaper_support.h"

namespace lv::platform {
namespace wallpaper {
namespace {

// Names as sessions announce them, lower-cased; a session file's path counts by its base name.
constexpr std::array<std::pair<std::string_view, Desktop>, 36> kDesktopNames = {{
    {"gnome", Desktop::kGnome},
    {"gnome-classic", Desktop::kGnome},
    {"gnome-flashback", Desktop::kGnome},
    {"gnome-xorg", Desktop::kGnome},
    {"gnome-wayland", Desktop::kGnome},
    {"ubuntu", Desktop::kGnome},
    {"ubuntu-xorg", Desktop::kGnome},
    {"ubuntu-wayland", Desktop::kGnome},
    {"unity", Desktop::kGnome},
    {"budgie", Desktop::kGnome},
    {"budgie-desktop", Desktop::kGnome},
    {"pantheon", Desktop::kGnome},
    {"deepin", Desktop::kGnome},
    {"x-cinnamon", Desktop::kCinnamon},
    {"cinnamon", Desktop::kCinnamon},
    {"cinnamon2d", Desktop::kCinnamon},
    {"cinnamon-wayland", Desktop::kCinnamon},
    {"mate", Desktop::kMate},
    {"xfce", Desktop::kXfce},
    {"xfce4", Desktop::kXfce},
    {"xubuntu", Desktop::kXfce},
    {"kde", Desktop::kPlasma},
    {"plasma", Desktop::kPlasma},
    {"plasmax11", Desktop::kPlasma},
    {"plasmawayland", Desktop::kPlasma},
    {"kde-plasma", Desktop::kPlasma},
    {"lxqt", Desktop::kLxqt},
    {"lxde", Desktop::kLxde},
    {"sway", Desktop::kSway},
    {"hyprland", Desktop::kSway},
    {"river", Desktop::kSway},
    {"wayfire", Desktop::kSway},
    {"labwc", Desktop::kSway},
    {"niri", Desktop::kSway},
    {"wlroots", Desktop::kSway},
    {"swayfx", Desktop::kSway},
}};

// Names that only a desktop's own shell or session takes on the bus, most specific first.
constexpr std::array<std::pair<std::string_view, Desktop>, 7> kDesktopBusNames = {{
    {"org.Cinnamon", Desktop::kCinnamon},
    {"org.kde.plasmashell", Desktop::kPlasma},
    {"org.xfce.xfdesktop", Desktop::kXfce},
    {"org.xfce.SessionManager", Desktop::kXfce},
    {"org.mate.SettingsDaemon", Desktop::kMate},
    {"org.lxqt.session", Desktop::kLxqt},
    {"org.gnome.Shell", Desktop::kGnome},
}};

// Takes the base name after the last slash, strips a trailing ".desktop" only when something comes
// before it, lower-cases ASCII letters and looks for an exact match in kDesktopNames. For example,
// "/usr/share/xsessions/Plasma.desktop" becomes "plasma" and gives kPlasma, while a bare
// ".desktop" is kept whole and matches nothing.
std::optional<Desktop> desktop_named(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() > 8 && name.substr(name.size() - 8) == ".desktop") {
    name.remove_suffix(8);
  }
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  for (const auto& [known, desktop] : kDesktopNames) {
    if (lower == known) return desktop;
  }
  return std::nullopt;
}

// An unset variable and an empty one both read as "", so callers treat both as absent.
std::string env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

// An empty path is false without a stat call; a failed stat and a file that exists but is not a
// socket are false too.
bool is_socket(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// WAYLAND_DISPLAY is a socket name in the runtime folder, or an absolute path.
bool wayland_socket_exists() {
  const std::string display = env("WAYLAND_DISPLAY");
  if (display.empty()) return false;
  if (display.front() == '/') return is_socket(display);
  // A relative display name with no runtime folder cannot be located, so it counts as no socket.
  const std::string runtime = env("XDG_RUNTIME_DIR");
  return !runtime.empty() && is_socket(runtime + "/" + display);
}

// Both calls answer ENOTSUP. name_ is only a view, so the text given must outlive the backend; the
// literal passed by make_backend does.
class UnsupportedBackend : public Backend {
 public:
  explicit UnsupportedBackend(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  uint32_t set(const std::string&) override { return ENOTSUP; }
  uint32_t get(std::string*) override { return ENOTSUP; }

 private:
  std::string_view name_;
};

}  // namespace

// XDG_CURRENT_DESKTOP is a colon-separated list tried in order, and the first known entry wins.
// For example, "ubuntu:GNOME" stops at "ubuntu" and gives kGnome. Empty entries from "a::b" match
// nothing. Only when no entry is known are XDG_SESSION_DESKTOP and then DESKTOP_SESSION tried.
std::optional<Desktop> desktop_from_names(const SessionNames& names) {
  std::string_view list = names.current_desktop;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::optional<Desktop> found = desktop_named(list.substr(0, colon));
    if (found) return found;
    // Without this break, colon + 1 would wrap to 0, and the loop would retry the same last entry
    // forever.
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  if (std::optional<Desktop> found = desktop_named(names.session_desktop)) return found;
  return desktop_named(names.desktop_session);
}

// Bus names are checked in table order, not in the order of the running list, so a bus holding
// both org.Cinnamon and org.gnome.Shell gives Cinnamon. Sockets and DISPLAY decide only when no
// known name is owned: a sway or Wayland socket picks the sway backend, then an X display picks
// X11, else kUnknown.
Desktop desktop_from_running(const RunningSession& running) {
  for (const auto& [bus_name, desktop] : kDesktopBusNames) {
    if (std::find(running.bus_names.begin(), running.bus_names.end(), bus_name) !=
        running.bus_names.end()) {
      return desktop;
    }
  }
  if (running.sway_socket || running.wayland_socket) return Desktop::kSway;
  if (running.x11_display) return Desktop::kX11;
  return Desktop::kUnknown;
}

// Environment names are preferred, and the bus is queried only when they name nothing known. This
// runs on every get and set, so changes to the environment between calls are seen.
Desktop detect_desktop() {
  const SessionNames names{env("XDG_CURRENT_DESKTOP"), env("XDG_SESSION_DESKTOP"),
                           env("DESKTOP_SESSION")};
  if (std::optional<Desktop> named = desktop_from_names(names)) return *named;
  RunningSession running;
  running.bus_names = session_bus_names();
  running.sway_socket = is_socket(env("SWAYSOCK"));
  running.wayland_socket = wayland_socket_exists();
  running.x11_display = !env("DISPLAY").empty();
  return desktop_from_running(running);
}

// kUnknown, and any value outside the enum, reach the final return and read "none".
std::string_view desktop_name(Desktop desktop) {
  switch (desktop) {
    case Desktop::kGnome:
      return "gnome";
    case Desktop::kCinnamon:
      return "cinnamon";
    case Desktop::kMate:
      return "mate";
    case Desktop::kXfce:
      return "xfce";
    case Desktop::kPlasma:
      return "plasma";
    case Desktop::kLxqt:
      return "lxqt";
    case Desktop::kLxde:
      return "lxde";
    case Desktop::kSway:
      return "sway";
    case Desktop::kX11:
      return "x11";
    case Desktop::kUnknown:
      break;
  }
  return "none";
}

// The selection table: one line per desktop.
std::unique_ptr<Backend> make_backend(Desktop desktop) {
  switch (desktop) {
    case Desktop::kGnome:
      return make_gnome_backend();
    case Desktop::kCinnamon:
      return make_cinnamon_backend();
    case Desktop::kMate:
      return make_mate_backend();
    case Desktop::kXfce:
      return make_xfce_backend();
    case Desktop::kPlasma:
      return make_plasma_backend();
    case Desktop::kLxqt:
      return make_lxqt_backend();
    case Desktop::kLxde:
      return make_lxde_backend();
    case Desktop::kSway:
      return make_sway_backend();
    case Desktop::kX11:
      return make_x11_backend();
    case Desktop::kUnknown:
      break;
  }
  // kUnknown and any other value get a backend named "none", the same as desktop_name gives, whose
  // get and set both answer ENOTSUP.
  return make_unsupported_backend("none");
}

std::unique_ptr<Backend> make_unsupported_backend(std::string_view name) {
  return std::make_unique<UnsupportedBackend>(name);
}

}  // namespace wallpaper

namespace {

// Each call detects the desktop anew and builds a fresh backend, so any backend state that must
// outlast one call lives outside the backend object.
class LinuxWallpaper : public WallpaperSystem {
 public:
  int get_wallpaper(std::string* path) override {
    // Cleared first so that a failing backend leaves an empty path, not the caller's earlier text.
    path->clear();
    return static_cast<int>(wallpaper::make_backend(wallpaper::detect_desktop())->get(path));
  }

  int set_wallpaper(const std::string& path) override {
    // No file name holds a zero byte: cut there, the path would name another file.
    if (path.find('\0') != std::string::npos) return EINVAL;
    // An empty path is passed on unchanged; backends take it as the plain background.
    std::string absolute = path;
    // Desktops resolve names against their own working folder, not ours.
    if (!absolute.empty()) {
      // With no base folder given, a relative path is resolved against this process's working
      // folder and "." and ".." are removed. For example, "pics/a.png" run from /home/u becomes
      // "/home/u/pics/a.png".
      gchar* canonical = g_canonicalize_filename(path.c_str(), nullptr);
      absolute = canonical;
      g_free(canonical);
      struct stat info;
      // A missing or unreachable file fails here with stat's errno, such as ENOENT, before any
      // desktop is touched.
      if (::stat(absolute.c_str(), &info) != 0) return errno;
    }
    return static_cast<int>(wallpaper::make_backend(wallpaper::detect_desktop())->set(absolute));
  }
};

}  // namespace

WallpaperSystem& system_wallpaper() {
  // Allocated once and never deleted, so the reference stays valid even while other static objects
  // are destroyed at exit.
  static LinuxWallpaper* const wallpaper = new LinuxWallpaper();
  return *wallpaper;
}

// Groups errno values into coarse words. Related codes share a word: ENOTDIR reads "not found" and
// EROFS "permission denied". Any unlisted code, 0 included, is "uncategorized".
std::string system_error_category(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return "not found";
    case EACCES:
    case EPERM:
    case EROFS:
      return "permission denied";
    case ENOTSUP:
    case ENOSYS:
      return "unsupported";
    case EINVAL:
      return "invalid input";
    case ENAMETOOLONG:
      return "invalid filename";
    case ENOMEM:
      return "out of memory";
    case ETIMEDOUT:
      return "timed out";
    default:
      return "uncategorized";
  }
}

// The std::string is built before buffer goes out of scope, which matters when the returned
// pointer is the buffer itself.
std::string system_error_message(int code) {
  char buffer[256];
  // The GNU form returns a pointer that may or may not be the buffer.
  return std::string(strerror_r(code, buffer, sizeof buffer));
}

}  // namespace lv::platform
