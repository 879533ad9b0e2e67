// The desktop wallpaper on Linux: one backend per kind of desktop, and how the desktop is found.
//
// Every desktop keeps its wallpaper in its own place (a settings schema, a D-Bus service, a file,
// the X root window), so `system_wallpaper()` finds the desktop anew on each call and hands the
// call to that desktop's backend. A backend promises:
//
// - `set(path)` makes the picture at `path` the wallpaper, scaled to fill the screen; `path` is
//   absolute and names an existing file, or is empty for a plain background. It answers 0 only
//   after reading back what the desktop now holds and finding the new picture there; a desktop
//   that cannot be read back keeps the program's own record (see `SetRecord`) and counts the
//   written record as its read-back. Anything else is a failure: a system error code (errno
//   values: ENOTSUP when the desktop's service is absent, EIO when a write does not read back,
//   ETIMEDOUT when it does not answer in time), never 0 with the old picture left on screen.
// - `get(path)` answers 0 and the path of the picture the desktop shows (bytes, as the file system
//   holds them; empty for a plain background), or a system error code.
// - Both may run on any thread, several at once; they finish well under a second.
//
// To add a desktop: write its backend in its own file with a factory declared below, and give it a
// line in the selection table in wallpaper_system.cc.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::platform::wallpaper {

class Backend {
 public:
  virtual ~Backend() = default;
  // A short lower-case name for tests and diagnostics ("gnome", "xfce", "x11", ...).
  virtual std::string_view name() const = 0;
  virtual uint32_t set(const std::string& path) = 0;
  virtual uint32_t get(std::string* path) = 0;
};

enum class Desktop {
  kUnknown,
  kGnome,     // GNOME, Ubuntu, Unity, Budgie, Pantheon, Deepin: org.gnome.desktop.background
  kCinnamon,  // org.cinnamon.desktop.background
  kMate,      // org.mate.background
  kXfce,      // xfconf's xfce4-desktop channel
  kPlasma,    // the Plasma shell's scripting interface
  kLxqt,      // pcmanfm-qt
  kLxde,      // pcmanfm
  kSway,      // sway and other wlroots compositors: swaymsg, else swaybg
  kX11,       // any other X11 window manager: the root window's pixmap
};

// The names a session announces itself by, as the environment holds them (empty when unset).
struct SessionNames {
  std::string current_desktop;  // XDG_CURRENT_DESKTOP, a colon-separated list
  std::string session_desktop;  // XDG_SESSION_DESKTOP
  std::string desktop_session;  // DESKTOP_SESSION (sometimes a path to a session file)
};

// What is running in the session, for when no name is announced or none is known.
struct RunningSession {
  std::vector<std::string> bus_names;  // the session bus's owned names
  bool wayland_socket = false;         // WAYLAND_DISPLAY names an existing socket
  bool sway_socket = false;            // SWAYSOCK names an existing socket
  bool x11_display = false;            // DISPLAY is set
};

// The desktop its names announce: each entry of XDG_CURRENT_DESKTOP in turn, case-insensitive, then
// XDG_SESSION_DESKTOP, then DESKTOP_SESSION; nullopt when none of them names a known desktop.
std::optional<Desktop> desktop_from_names(const SessionNames& names);
// The desktop that what runs shows: a desktop's own bus names first, then a Wayland compositor's
// socket (SWAYSOCK, then WAYLAND_DISPLAY), then an X display; kUnknown when nothing fits.
Desktop desktop_from_running(const RunningSession& running);
// Both, over this process's environment and session bus; the bus is asked only when the names
// decide nothing.
Desktop detect_desktop();

std::string_view desktop_name(Desktop desktop);

// The backend for `desktop`; kUnknown has one that fails every call with ENOTSUP.
std::unique_ptr<Backend> make_backend(Desktop desktop);
// A backend named `name` that fails every call with ENOTSUP, for a desktop not supported yet.
std::unique_ptr<Backend> make_unsupported_backend(std::string_view name);

// Factories, one file each.
std::unique_ptr<Backend> make_gnome_backend();     // wallpaper_gsettings.cc
std::unique_ptr<Backend> make_cinnamon_backend();  // wallpaper_gsettings.cc
std::unique_ptr<Backend> make_mate_backend();      // wallpaper_gsettings.cc
std::unique_ptr<Backend> make_xfce_backend();      // wallpaper_xfce.cc
std::unique_ptr<Backend> make_x11_backend();       // wallpaper_x11.cc
std::unique_ptr<Backend> make_plasma_backend();    // wallpaper_plasma.cc
std::unique_ptr<Backend> make_lxqt_backend();      // wallpaper_lxqt.cc
std::unique_ptr<Backend> make_lxde_backend();      // wallpaper_lxqt.cc
std::unique_ptr<Backend> make_sway_backend();      // wallpaper_sway.cc

}  // namespace lv::platform::wallpaper
