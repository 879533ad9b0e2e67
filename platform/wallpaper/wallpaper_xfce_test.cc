// Xfce's own desktop (xfdesktop) and settings service (xfconfd, started by the session bus) on the
// test's X server and session bus: what we set is what the screen shows.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/wallpaper_backend.h"
#include "platform/wallpaper/wallpaper_test_support.h"

// Declared so posix_spawnp can hand the test's own environment, including the XDG_CONFIG_HOME and
// HOME set in SetUpTestSuite, to xfdesktop and dbus-daemon.
extern char** environ;

namespace lv::platform {
namespace {

namespace fs = std::filesystem;

// The colour of every pixel in the 8x8 picture SetUp writes (bytes 00 FF 00), as corner_pixel
// reports it in 0xRRGGBB.
constexpr uint32_t kGreen = 0x00FF00;

// One blocking call to xfconf on the session bus with a 5000 ms limit; no error is collected, so
// any failure reads as a null reply, and the caller owns a non-null one.
GVariant* xfconf(const char* method, GVariant* parameters, const GVariantType* reply_type) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.xfce.Xfconf", "/org/xfce/Xfconf",
                                                "org.xfce.Xfconf", method, parameters, reply_type,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

// The ASSERT returns only from this helper, but it still marks the current test failed and names
// the property that could not be written.
void set_property(const std::string& property, GVariant* value) {
  GVariant* reply = xfconf(
      "SetProperty", g_variant_new("(ssv)", "xfce4-desktop", property.c_str(), value), nullptr);
  ASSERT_NE(reply, nullptr) << property;
  g_variant_unref(reply);
}

// Each property under /backdrop, with its value printed in GVariant text form: a string comes back
// quoted ('/a.png') and an int32 bare ("5"). The list is sorted by name and is empty when the call
// fails.
std::vector<std::pair<std::string, std::string>> all_properties() {
  std::vector<std::pair<std::string, std::string>> out;
  GVariant* reply = xfconf("GetAllProperties", g_variant_new("(ss)", "xfce4-desktop", "/backdrop"),
                           G_VARIANT_TYPE("(a{sv})"));
  if (reply == nullptr) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a{sv})", &iter);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(iter, "{&sv}", &name, &value)) {
    gchar* text = g_variant_print(value, FALSE);
    out.emplace_back(name, text);
    g_free(text);
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  std::sort(out.begin(), out.end());
  return out;
}

// False both when the name has no owner and when the bus does not answer within 2000 ms.
bool bus_has(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr);
  g_object_unref(bus);
  gboolean has = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
  }
  return has;
}

// xfconfd outlives each test's process on the shared bus: every test starts from a fresh channel.
void reset_channel() {
  // Resets everything under "/" recursively; a failed reply is dropped, and the test then starts
  // from whatever the channel still holds.
  GVariant* reply =
      xfconf("ResetProperty", g_variant_new("(ssb)", "xfce4-desktop", "/", TRUE), nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

class XfceWallpaperTest : public ::testing::Test {
 protected:
  // With no display or bus it returns before starting xfdesktop, leaving desktop_ at 0 so every
  // SetUp skips. The activation environment is updated first, so an xfconfd the bus starts
  // afterwards keeps its store in the temporary folder.
  static void SetUpTestSuite() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (getenv("DISPLAY") == nullptr || bus == nullptr) return;
    char pattern[] = "/tmp/lv-xfce-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "config");
    // xfconfd is started by the bus with the bus's environment: keep its store in our folder.
    GVariantBuilder env;
    g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&env, "{ss}", "XDG_CONFIG_HOME", (root_ / "config").c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "UpdateActivationEnvironment", g_variant_new("(a{ss})", &env), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    g_object_unref(bus);

    // The process's own environment points at the same folder, so xfdesktop, spawned with environ,
    // reads the same configuration home.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // Runs before xfdesktop starts, so the readiness loop below waits for xfdesktop's own default
    // picture and not one left by an earlier run.
    reset_channel();
    const char* argv[] = {"xfdesktop", "--disable-wm-check", nullptr};
    if (posix_spawnp(&desktop_, "xfdesktop", nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      // A failed spawn leaves no process: zero keeps TearDownTestSuite from signalling and makes
      // SetUp skip.
      desktop_ = 0;
      return;
    }
    // Ready once it has written its own default picture into the channel.
    for (int i = 0; i < 100 && !(bus_has("org.xfce.xfdesktop") && !all_properties().empty()); ++i) {
      // Up to 100 polls of 100 ms, about ten seconds; after that setup goes on, and SetUp checks
      // the bus name again.
      g_usleep(100 * 1000);
    }
  }
  static void TearDownTestSuite() {
    if (desktop_ > 0) {
      // SIGTERM, then waitpid so the child is reaped before the folder it writes into is removed.
      kill(desktop_, SIGTERM);
      waitpid(desktop_, nullptr, 0);
    }
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Skips when xfdesktop never started or has since left the bus.
  void SetUp() override {
    if (desktop_ <= 0 || !bus_has("org.xfce.xfdesktop")) GTEST_SKIP() << "xfdesktop did not start";
    setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    // Also clears the default picture xfdesktop wrote at startup, so each test sees a desktop
    // whose channel holds no pictures.
    reset_channel();
    // xfdesktop decodes the file itself: the program gives no decoder.
    configure_system_wallpaper(root_ / "app", nullptr);
    // The space in the file name checks that the path passes unchanged through xfconf to
    // xfdesktop.
    green_ = root_ / "green one.ppm";
    std::ofstream out(green_, std::ios::binary);
    out << "P6 8 8 255\n";
    // write with an explicit length because the pixel bytes contain NULs, which operator<< would
    // stop at; 64 pixels of 3 bytes each follow the header.
    for (int i = 0; i < 64; ++i) out.write("\0\xff\0", 3);
  }

  int set(const fs::path& path) { return set_wallpaper_path(path); }
  std::string get() { return wallpaper_path(); }

  // The screen's pixel near its bottom right corner (away from the windows of tests that run
  // beside this one), as 0xRRGGBB, once it has settled on `want` (xfdesktop repaints a moment after
  // the change), or what it shows after ten seconds.
  static uint32_t corner_pixel(uint32_t want) {
    // A connection of its own per call; up to 200 reads 50 ms apart make the ten seconds, and the
    // pixel is taken 4 pixels in from each edge.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    uint32_t pixel = 0;
    for (int i = 0; i < 200; ++i) {
      xcb_get_image_reply_t* image = xcb_get_image_reply(
          connection,
          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                        static_cast<int16_t>(screen->width_in_pixels - 4),
                        static_cast<int16_t>(screen->height_in_pixels - 4), 1, 1, ~0u),
          nullptr);
      if (image != nullptr) std::memcpy(&pixel, xcb_get_image_data(image), 4);
      free(image);
      // Only the low 24 bits hold the colour on this server; anything above is cleared before
      // comparing with want.
      pixel &= 0xFFFFFF;
      if (pixel == want) break;
      g_usleep(50 * 1000);
    }
    xcb_disconnect(connection);
    return pixel;
  }

  // Shared by every test in the suite: the temporary folder and xfdesktop's process id, 0 when it
  // is not running.
  static inline fs::path root_;
  static inline pid_t desktop_ = 0;
  fs::path green_;
};

TEST_F(XfceWallpaperTest, AFreshDesktopGetsThePictureOfItsMonitorAndWorkspace) {
  int error = set(green_);
  ASSERT_EQ(error, 0) << system_error_message(error) << testing::PrintToString(all_properties());
  EXPECT_EQ(corner_pixel(kGreen), kGreen);
  EXPECT_EQ(get(), green_.string());
  // The one picture created is that of the screen's monitor and workspace 0, zoomed to fill.
  std::vector<std::string> images;
  for (const auto& [name, value] : all_properties()) {
    if (!name.ends_with("/last-image")) continue;
    images.push_back(name);
    // The expected value carries quotes because all_properties prints strings in GVariant text
    // form.
    EXPECT_EQ(value, "'" + green_.string() + "'");
  }
  ASSERT_EQ(images.size(), 1u);
  // monitorscreen is the output name this test server reports; workspace 0 is the one shown at
  // start.
  EXPECT_EQ(images[0], "/backdrop/screen0/monitorscreen/workspace0/last-image");
  const auto properties = all_properties();
  EXPECT_NE(std::find(properties.begin(), properties.end(),
                      std::pair<std::string, std::string>(
                          "/backdrop/screen0/monitorscreen/workspace0/image-style", "5")),
            properties.end());
}

TEST_F(XfceWallpaperTest, EveryMonitorAndWorkspaceGetsThePicture) {
  // Seeds a monitor that is not connected, with a different style (1), to check that stale entries
  // are overwritten too.
  set_property("/backdrop/screen0/monitorHDMI-9/workspace3/last-image",
               g_variant_new_string("/old.png"));
  set_property("/backdrop/screen0/monitorHDMI-9/workspace3/image-style", g_variant_new_int32(1));
  int error = set(green_);
  ASSERT_EQ(error, 0) << system_error_message(error);
  int images = 0;
  for (const auto& [name, value] : all_properties()) {
    if (name.ends_with("/last-image")) {
      ++images;
      EXPECT_EQ(value, "'" + green_.string() + "'") << name;
    } else if (name.ends_with("/image-style")) {
      EXPECT_EQ(value, "5") << name;
    }
  }
  // The stale monitor's and the one shown now.
  EXPECT_EQ(images, 2);
  EXPECT_EQ(corner_pixel(kGreen), kGreen);
}

// An xfconf that takes every write and keeps none, on a bus of its own: what a store that drops
// writes looks like, which the real service never does on purpose.
const char kForgetfulXfconf[] = R"(<node><interface name="org.xfce.Xfconf">
  <method name="GetAllProperties"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="out"/></method>
  <method name="SetProperty"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="in"/></method>
  <method name="GetProperty"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
</interface></node>)";

// GetAllProperties reports a single picture, /old.png; SetProperty succeeds without storing
// anything; every other call, GetProperty included, answers /old.png, so no read-back ever matches
// what was written.
void answer_forgetfully(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer) {
  if (strcmp(method, "GetAllProperties") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new_parsed("({'/backdrop/screen0/monitorscreen/workspace0/"
                                         "last-image': <'/old.png'>},)"));
  } else if (strcmp(method, "SetProperty") == 0) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(<'/old.png'>,)"));
  }
}

// The test runs twice: the parent starts a private bus and re-runs this binary filtered to this
// test with LV_XFCE_FORGETFUL_CHILD set; the child serves the fake xfconf and exits 0 only when
// set returned EIO.
TEST(XfceWallpaperForgetful, AWriteThatDoesNotReadBackFails) {
  if (getenv("LV_XFCE_FORGETFUL_CHILD") != nullptr) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kForgetfulXfconf, nullptr);
    // Static because the registration keeps a pointer to the vtable after this block.
    static const GDBusInterfaceVTable vtable = {answer_forgetfully, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/xfce/Xfconf", node->interfaces[0], &vtable,
                                      nullptr, nullptr, nullptr);
    g_bus_own_name_on_connection(bus, "org.xfce.Xfconf", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                 nullptr, nullptr, nullptr);
    // The service answers on the main context while the backend waits on a worker.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    uint32_t result = 0;
    std::thread worker([&] {
      // Gives the main loop time to start and the name request sent above time to complete before
      // the backend's first call.
      g_usleep(200 * 1000);
      result = wallpaper::make_xfce_backend()->set("/");
      g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    worker.join();
    // _exit leaves out gtest's own exit handling, so the status the parent reads is exactly this
    // result.
    _exit(result == EIO ? 0 : 1);
  }
  // A bus of the child's own, so the real service on the test bus stays out of the way.
  int out[2];
  // With dbus-daemon's stdout on the pipe, --print-address=1 writes its address as one line there;
  // the parent reads it byte by byte up to the newline.
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const char* daemon_argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1",
                               nullptr};
  pid_t daemon = 0;
  ASSERT_EQ(posix_spawnp(&daemon, "dbus-daemon", &actions, nullptr, const_cast<char**>(daemon_argv),
                         environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets read return end-of-file if the daemon dies before
  // printing.
  close(out[1]);
  std::string address;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
  close(out[0]);

  // Re-runs the same test binary as the child.
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=XfceWallpaperForgetful.AWriteThatDoesNotReadBackFails";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::string bus = "DBUS_SESSION_BUS_ADDRESS=" + address;
  std::string child = "LV_XFCE_FORGETFUL_CHILD=1";
  std::string display = std::string("DISPLAY=") + (getenv("DISPLAY") ? getenv("DISPLAY") : "");
  // The child's whole environment: the private bus, the flag, and DISPLAY, which the backend uses
  // to find the monitor and workspace shown now.
  char* envp[] = {bus.data(), child.data(), display.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The daemon is stopped before the checks below so a failing check does not leave it running.
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without xfconf on the bus there is nothing to set: a failure, not a success.
TEST(XfceWallpaperNoService, FailsAsUnsupported) {
  if (getenv("LV_XFCE_NO_BUS_CHILD") != nullptr) {
    std::string path;
    auto backend = wallpaper::make_xfce_backend();
    // Both calls are checked in one exit status: each must report ENOTSUP, not a success or a
    // different error.
    _exit(backend->set("/") == ENOTSUP && backend->get(&path) == ENOTSUP ? 0 : 1);
  }
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=XfceWallpaperNoService.FailsAsUnsupported";
  char* argv[] = {self.data(), filter.data(), nullptr};
  // A bus address at a path that does not exist, and no DISPLAY, so neither xfconf nor the screen
  // can be reached.
  std::string no_bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus";
  std::string child = "LV_XFCE_NO_BUS_CHILD=1";
  char* envp[] = {no_bus.data(), child.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lv::platform
