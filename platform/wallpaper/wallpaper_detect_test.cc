// Which backend a session gets, from the names it announces and from what runs in it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/wallpaper/wallpaper_backend.h"

namespace lv::platform::wallpaper {
namespace {

namespace fs = std::filesystem;

// Each case pairs the three announced names with the desktop desktop_from_names must pick; nullopt
// means none names a known desktop, so detect_desktop would go on to ask what runs.
TEST(WallpaperDetect, SessionNamesPickTheDesktop) {
  struct Case {
    SessionNames names;
    std::optional<Desktop> desktop;
  } cases[] = {
      {{"GNOME", "", ""}, Desktop::kGnome},
      {{"ubuntu:GNOME", "", ""}, Desktop::kGnome},
      {{"Budgie:GNOME", "", ""}, Desktop::kGnome},
      {{"Pantheon", "", ""}, Desktop::kGnome},
      {{"Unity", "", ""}, Desktop::kGnome},
      {{"Deepin", "", ""}, Desktop::kGnome},
      {{"X-Cinnamon", "", ""}, Desktop::kCinnamon},
      {{"MATE", "", ""}, Desktop::kMate},
      {{"XFCE", "", ""}, Desktop::kXfce},
      {{"KDE", "", ""}, Desktop::kPlasma},
      {{"LXQt", "", ""}, Desktop::kLxqt},
      {{"LXDE", "", ""}, Desktop::kLxde},
      {{"sway", "", ""}, Desktop::kSway},
      {{"Hyprland", "", ""}, Desktop::kSway},
      // Every entry counts, in order, case-insensitively; unknown ones are passed over.
      {{"Foo:xfce:GNOME", "", ""}, Desktop::kXfce},
      {{"x-cinnamon:gnome", "", ""}, Desktop::kCinnamon},
      {{"::", "", ""}, std::nullopt},
      // The list wins over the session names; an unknown list falls through to them.
      {{"GNOME", "plasma", "xfce"}, Desktop::kGnome},
      {{"Foo", "plasma", "xfce"}, Desktop::kPlasma},
      {{"", "", "mate"}, Desktop::kMate},
      {{"", "cinnamon2d", ""}, Desktop::kCinnamon},
      {{"", "", "/usr/share/xsessions/plasma"}, Desktop::kPlasma},
      {{"", "", "xfce.desktop"}, Desktop::kXfce},
      {{"", "", ""}, std::nullopt},
      {{"GNOMEx", "gnomes", "notgnome"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Joining the three names with " | " lets a failing case show its input, e.g. "Foo | plasma |
    // xfce".
    SCOPED_TRACE(c.names.current_desktop + " | " + c.names.session_desktop + " | " +
                 c.names.desktop_session);
    EXPECT_EQ(desktop_from_names(c.names), c.desktop);
  }
}

// Each case lists the bus names, then the Wayland socket, sway socket and X display flags in
// RunningSession's field order; the last four cases show SWAYSOCK or WAYLAND_DISPLAY winning over
// DISPLAY, and nothing at all giving kUnknown.
TEST(WallpaperDetect, RunningServicesPickTheDesktop) {
  struct Case {
    RunningSession running;
    Desktop desktop;
  } cases[] = {
      {{{"org.freedesktop.DBus", "org.gnome.Shell"}, false, false, true}, Desktop::kGnome},
      // Cinnamon also takes GNOME's session names; its own name decides.
      {{{"org.gnome.Shell", "org.Cinnamon"}, false, false, true}, Desktop::kCinnamon},
      {{{"org.xfce.Xfconf", "org.xfce.xfdesktop"}, false, false, true}, Desktop::kXfce},
      {{{"org.kde.plasmashell"}, true, false, false}, Desktop::kPlasma},
      {{{"org.mate.SettingsDaemon"}, false, false, true}, Desktop::kMate},
      {{{"org.lxqt.session"}, false, false, true}, Desktop::kLxqt},
      // A settings service alone says nothing about which desktop shows the picture.
      {{{"org.xfce.Xfconf", "ca.desrt.dconf"}, false, false, true}, Desktop::kX11},
      {{{}, false, true, false}, Desktop::kSway},
      {{{}, true, false, true}, Desktop::kSway},
      {{{}, false, false, true}, Desktop::kX11},
      {{{}, false, false, false}, Desktop::kUnknown},
  };
  for (const Case& c : cases) {
    // A case has no printer of its own, so the message spells out the bus names and the three
    // flags, which print as 0 or 1.
    EXPECT_EQ(desktop_from_running(c.running), c.desktop)
        << testing::PrintToString(c.running.bus_names) << c.running.wayland_socket
        << c.running.sway_socket << c.running.x11_display;
  }
}

TEST(WallpaperDetect, UnknownDesktopFailsAsUnsupported) {
  auto backend = make_backend(Desktop::kUnknown);
  std::string path;
  // Backend answers unsigned codes, hence the cast of ENOTSUP to uint32_t.
  EXPECT_EQ(backend->set("/tmp/a.png"), static_cast<uint32_t>(ENOTSUP));
  EXPECT_EQ(backend->get(&path), static_cast<uint32_t>(ENOTSUP));
}

// The whole detection over this process's own environment and a real session bus.
class WallpaperDetectSession : public ::testing::Test {
 protected:
  // Clearing every variable detection reads keeps the host session out of these tests;
  // XDG_RUNTIME_DIR points at a fresh folder, where a bare WAYLAND_DISPLAY name such as wayland-7
  // is looked up.
  void SetUp() override {
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                             "WAYLAND_DISPLAY", "SWAYSOCK", "DISPLAY"}) {
      unsetenv(name);
    }
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
    // literal.
    char pattern[] = "/tmp/lv-detect-XXXXXX";
    runtime_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  // remove_all also takes away any socket files make_socket left in the folder.
  void TearDown() override { fs::remove_all(runtime_); }

  // Binding creates the socket's file at `path`, and the file stays after close; nothing listens,
  // yet that is enough for a name to count as an existing socket.
  void make_socket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-filled and strncpy copies at most one byte short of sun_path, so the
    // path always ends in a zero byte.
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }

  fs::path runtime_;
};

TEST_F(WallpaperDetectSession, EnvironmentThenSocketsThenDisplay) {
  setenv("DISPLAY", ":99", 1);
  EXPECT_EQ(detect_desktop(), Desktop::kX11);
  // A name that is set but has no socket behind it is no compositor.
  setenv("WAYLAND_DISPLAY", "wayland-7", 1);
  EXPECT_EQ(detect_desktop(), Desktop::kX11);
  // Now wayland-7 resolves to a socket under XDG_RUNTIME_DIR, and a compositor socket outranks the
  // X display.
  make_socket(runtime_ / "wayland-7");
  EXPECT_EQ(detect_desktop(), Desktop::kSway);
  setenv("XDG_CURRENT_DESKTOP", "MATE", 1);
  // An announced name decides before anything that runs is looked at.
  EXPECT_EQ(detect_desktop(), Desktop::kMate);
  // Ties detection to make_backend: kMate must map to the backend named "mate".
  EXPECT_EQ(make_backend(detect_desktop())->name(), "mate");
}

TEST_F(WallpaperDetectSession, ADesktopsBusNameIsSeen) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
  setenv("DISPLAY", ":99", 1);
  // With only DISPLAY set and no desktop's name on the bus, kX11 is the baseline.
  ASSERT_EQ(detect_desktop(), Desktop::kX11);
  // This process takes xfdesktop's bus name itself so detection sees an Xfce desktop running; only
  // the reply's presence is checked, not its result code.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.xfce.xfdesktop", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  // The names were cleared in SetUp, so the bus is asked, and a desktop's own bus name outranks
  // the X display.
  EXPECT_EQ(detect_desktop(), Desktop::kXfce);
  EXPECT_EQ(make_backend(detect_desktop())->name(), "xfce");
  // Giving the name back keeps later tests on the same bus from seeing Xfce; a failed reply is
  // tolerated here.
  reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", "org.xfce.xfdesktop"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  // g_bus_get_sync handed out a reference, which is dropped here.
  g_object_unref(bus);
}

}  // namespace
}  // namespace lv::platform::wallpaper
