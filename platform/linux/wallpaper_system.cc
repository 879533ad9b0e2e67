// The platform's wallpaper call on Linux: finds the desktop, converts between the call's UTF-16 and
// the file system's bytes, and hands the call to the desktop's backend.
#include <glib.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/linux/wallpaper_backend.h"
#include "platform/linux/wallpaper_support.h"
#include "platform/wallpaper.h"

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

// Example: "/usr/share/xsessions/Ubuntu.desktop" loses its folder and suffix, becomes "ubuntu" and
// maps to kGnome; a bare ".desktop" has only 8 characters, so it is kept whole and matches
// nothing, as does an empty name.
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

// An unset variable and an empty one both give "", so every caller treats them alike.
std::string env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

// stat follows symbolic links, so a link to a socket counts; a missing or empty path gives false.
bool is_socket(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// WAYLAND_DISPLAY is a socket name in the runtime folder, or an absolute path.
bool wayland_socket_exists() {
  const std::string display = env("WAYLAND_DISPLAY");
  if (display.empty()) return false;
  // Example: "wayland-0" with XDG_RUNTIME_DIR set to "/r" checks "/r/wayland-0"; with no runtime
  // folder a relative name never counts.
  if (display.front() == '/') return is_socket(display);
  const std::string runtime = env("XDG_RUNTIME_DIR");
  return !runtime.empty() && is_socket(runtime + "/" + display);
}

// Each call fails with ENOTSUP, which system_error_category reports as "unsupported". name_ is
// only a view, so the text given must outlive the backend.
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

// XDG_CURRENT_DESKTOP is a colon-separated list tried entry by entry: "ubuntu:GNOME" matches on
// its first entry, "Foo:XFCE" on its second, and empty entries match nothing. Only when no entry
// matches are the session desktop and then the desktop session tried, each as a single name.
std::optional<Desktop> desktop_from_names(const SessionNames& names) {
  std::string_view list = names.current_desktop;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::optional<Desktop> found = desktop_named(list.substr(0, colon));
    if (found) return found;
    // The last entry has no colon after it, so the loop ends here instead of trimming further.
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  if (std::optional<Desktop> found = desktop_named(names.session_desktop)) return found;
  return desktop_named(names.desktop_session);
}

// Bus names are tried in table order, not the order they are listed as running, so a session
// owning both org.Cinnamon and org.gnome.Shell counts as Cinnamon. Without a known bus name, any
// Wayland socket means kSway before a set DISPLAY can mean kX11, so a Wayland session that also
// offers X11 never lands on kX11.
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

// Runs on every wallpaper call. Names the session announces win; the bus, sockets and display are
// consulted only when none of them is known.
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

// kUnknown gives "none", the same name make_backend gives its unsupported backend.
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
  // kUnknown, and any value outside the enum, falls out of the switch to an unsupported backend
  // named "none" whose calls fail with ENOTSUP.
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
  return make_unsupported_backend("none");
}

std::unique_ptr<Backend> make_unsupported_backend(std::string_view name) {
  return std::make_unique<UnsupportedBackend>(name);
}

}  // namespace wallpaper

namespace {

// File names are bytes; valid UTF-8 becomes UTF-16, and each byte that is not part of valid UTF-8
// becomes an unpaired low surrogate, so that the reader sees a conversion failure, not a damaged
// name.
std::u16string to_utf16_escaping(const std::string& bytes) {
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char* start = bytes.data() + i;
    const gunichar code = g_utf8_get_char_validated(start, static_cast<gssize>(bytes.size() - i));
    // Example: "a\xE9" gives 'a' and then 0xDC00 | 0xE9 = 0xDCE9, because a lone 0xE9 is not valid
    // UTF-8 (-2 when input ends mid-character, -1 otherwise). Escapes always fall in
    // 0xDC00..0xDCFF.
    if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) {
      out.push_back(static_cast<char16_t>(0xDC00 | static_cast<unsigned char>(*start)));
      ++i;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D give 0xD83D, its low ten
    // bits 0x200 give 0xDE00.
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    // Reached only for a valid character, so this steps over exactly its one to four bytes.
    i += static_cast<std::size_t>(g_utf8_next_char(start) - start);
  }
  return out;
}

// Reads up to the first zero unit. An unpaired surrogate, such as an escape from
// to_utf16_escaping, makes the conversion fail and gives false, so set_wallpaper refuses such a
// name with EINVAL instead of naming another file.
bool from_utf16(const char16_t* text, std::string* out) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  GError* error = nullptr;
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text),
                                static_cast<glong>(length), nullptr, nullptr, &error);
  if (utf8 == nullptr) {
    g_clear_error(&error);
    return false;
  }
  *out = utf8;
  g_free(utf8);
  return true;
}

// Each call detects the desktop and builds a fresh backend for it. Results follow the platform
// call: 1 on success; 0 with an errno-style value in *last_error on failure.
class LinuxWallpaper : public WallpaperSystem {
 public:
  int get_wallpaper(char16_t* buffer, uint32_t units, uint32_t* last_error) override {
    std::string bytes;
    // Backend error codes pass through unchanged; an empty string from the backend becomes an
    // empty path and success.
    const uint32_t error = wallpaper::make_backend(wallpaper::detect_desktop())->get(&bytes);
    if (error != 0) {
      *last_error = error;
      return 0;
    }
    const std::u16string path = to_utf16_escaping(bytes);
    // The buffer needs room for a terminating zero: a 5-unit path needs units of at least 6, else
    // ENAMETOOLONG with the buffer untouched.
    if (path.size() + 1 > units) {
      *last_error = ENAMETOOLONG;
      return 0;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return 1;
  }

  int set_wallpaper(const char16_t* path, uint32_t /*win_ini*/, uint32_t* last_error) override {
    std::string text;
    if (!from_utf16(path, &text)) {
      *last_error = EINVAL;
      return 0;
    }
    // Desktops resolve names against their own working folder, not ours.
    if (!text.empty()) {
      // g_canonicalize_filename joins a relative name to the current folder and folds "." and ".."
      // without touching the disk, so only the stat below proves the file exists; its errno, such
      // as ENOENT, becomes the error. An empty path skips both and reaches the backend as it is.
      gchar* absolute = g_canonicalize_filename(text.c_str(), nullptr);
      text = absolute;
      g_free(absolute);
      struct stat info;
      if (::stat(text.c_str(), &info) != 0) {
        *last_error = static_cast<uint32_t>(errno);
        return 0;
      }
    }
    // The desktop is detected only once the path checks pass, so a bad path fails without any bus
    // or socket lookups.
    const uint32_t error = wallpaper::make_backend(wallpaper::detect_desktop())->set(text);
    if (error != 0) {
      *last_error = error;
      return 0;
    }
    return 1;
  }
};

}  // namespace

// Created once on first use and never destroyed, so the reference stays valid through static
// destruction at exit.
WallpaperSystem& system_wallpaper() {
  static LinuxWallpaper* const wallpaper = new LinuxWallpaper();
  return *wallpaper;
}

// Groups the errno values from stat, the backends and the checks above; ETIMEDOUT has its own
// group, and any other code is "uncategorized".
std::string system_error_category(uint32_t code) {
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

// An unknown code still yields descriptive text from strerror_r, not an empty string.
std::string system_error_message(uint32_t code) {
  char buffer[256];
  // The GNU form returns a pointer that may or may not be the buffer.
  return std::string(strerror_r(static_cast<int>(code), buffer, sizeof buffer));
}

}  // namespace lv::platform
