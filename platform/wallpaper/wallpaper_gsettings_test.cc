// Runs against the real GNOME background settings with the keyfile backend in a temporary
// configuration folder, so nothing of the user's desktop is touched.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wallpaper/wallpaper.h"

namespace lv::platform {
namespace {

namespace fs = std::filesystem;

fs::path g_config;
fs::path g_pictures;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_path() {
  std::string path = "left over";
  const int error = system_wallpaper().get_wallpaper(&path);
  EXPECT_EQ(error, 0) << system_error_message(error);
  return path;
}

void set_key(const char* schema, const char* key, const char* value) {
  GSettings* settings = g_settings_new(schema);
  ASSERT_TRUE(g_settings_set_string(settings, key, value));
  g_settings_sync();
  g_object_unref(settings);
}

class GSettingsWallpaperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/lv-wallpaper-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    g_config = root / "config";
    g_pictures = root / "pictures";
    fs::create_directories(g_config);
    fs::create_directories(g_pictures);
    // The backend is chosen once per process, before the first settings object exists.
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", g_config.c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  }
  static void TearDownTestSuite() { fs::remove_all(g_config.parent_path()); }

  void SetUp() override {
    set_key("org.gnome.desktop.interface", "color-scheme", "default");
    set_key("org.gnome.desktop.background", "picture-uri", "");
    set_key("org.gnome.desktop.background", "picture-uri-dark", "");
  }

  fs::path picture(const std::string& name) {
    const fs::path path = g_pictures / name;
    std::ofstream(path) << "picture";
    return path;
  }

  int set(const std::string& path) { return system_wallpaper().set_wallpaper(path); }
};

TEST_F(GSettingsWallpaperTest, SettingWritesBothKeysAsFileUrisAndReadsBack) {
  const fs::path path = picture("1700000000000 é.jpg");
  const int error = set(path.string());
  ASSERT_EQ(error, 0) << system_error_message(error);

  // What lands in the store is what a GNOME desktop reads.
  const std::string keyfile = read_text(g_config / "glib-2.0" / "settings" / "keyfile");
  const std::string uri = "file://" + g_pictures.string() + "/1700000000000%20%C3%A9.jpg";
  EXPECT_NE(keyfile.find("picture-uri='" + uri + "'"), std::string::npos) << keyfile;
  EXPECT_NE(keyfile.find("picture-uri-dark='" + uri + "'"), std::string::npos) << keyfile;
  EXPECT_EQ(read_path(), path.string());
}

// As in the program: commands set pictures from worker threads while the main loop runs, and the
// keyfile backend takes in its own file's changes on that loop. No setting may crash or hang the
// process, or be reported lost when it took effect.
TEST_F(GSettingsWallpaperTest, SettingsFromWorkersWhileTheMainLoopRunsAllTakeEffect) {
  const std::string pictures[] = {picture("a.jpg").string(), picture("b.jpg").string()};
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::atomic<int> failures = 0;
  std::atomic<int> running = 2;
  std::vector<std::thread> workers;
  for (const std::string& path : pictures) {
    workers.emplace_back([&, path] {
      for (int i = 0; i < 150; ++i) {
        if (set(path) != 0) ++failures;
        g_usleep(2000);  // lets the loop take in the file's changes between two settings
      }
      if (--running == 0) g_main_loop_quit(loop);
    });
  }
  g_main_loop_run(loop);
  for (std::thread& worker : workers) worker.join();
  g_main_loop_unref(loop);
  EXPECT_EQ(failures, 0);
  const std::string now = read_path();
  EXPECT_TRUE(now == pictures[0] || now == pictures[1]);
}

TEST_F(GSettingsWallpaperTest, ReadsTheKeyOfTheCurrentColourScheme) {
  set_key("org.gnome.desktop.background", "picture-uri", "file:///light.png");
  set_key("org.gnome.desktop.background", "picture-uri-dark", "file:///dark%20one.png");
  EXPECT_EQ(read_path(), "/light.png");
  set_key("org.gnome.desktop.interface", "color-scheme", "prefer-dark");
  EXPECT_EQ(read_path(), "/dark one.png");
}

TEST_F(GSettingsWallpaperTest, EmptyOrNonFileValuesReadAsNoPicture) {
  EXPECT_EQ(read_path(), "");
  set_key("org.gnome.desktop.background", "picture-uri", "https://example.com/a.jpg");
  EXPECT_EQ(read_path(), "");
  set_key("org.gnome.desktop.background", "picture-uri", "not a uri");
  EXPECT_EQ(read_path(), "");
}

TEST_F(GSettingsWallpaperTest, ANameThatIsNotTextReadsAsItsBytes) {
  set_key("org.gnome.desktop.background", "picture-uri", "file:///pics/a%FFb.jpg");
  EXPECT_EQ(read_path(),
            "/pics/a\xFF"
            "b.jpg");
}

// Far past the 259 characters of older systems: set, stored and read back whole.
TEST_F(GSettingsWallpaperTest, APathOfAnyLengthIsSetAndReadBack) {
  fs::path folder = g_pictures;
  for (int i = 0; folder.string().size() < 600; ++i)
    folder /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(folder);
  const fs::path path = folder / "picture.jpg";
  std::ofstream(path) << "picture";
  ASSERT_GT(path.string().size(), 600u);
  const int error = set(path.string());
  ASSERT_EQ(error, 0) << system_error_message(error);
  EXPECT_EQ(read_path(), path.string());
}

TEST_F(GSettingsWallpaperTest, AMissingFileOrANameWithAZeroByteFailsAndLeavesTheSettingAlone) {
  const fs::path path = picture("kept.jpg");
  ASSERT_EQ(set(path.string()), 0);
  const int missing = set("/no/such/picture.jpg");
  EXPECT_EQ(missing, ENOENT);
  EXPECT_EQ(system_error_category(missing), "not found");
  EXPECT_EQ(system_error_message(missing), "No such file or directory");
  // Cut at the zero byte, the name would be that of the picture already set.
  EXPECT_EQ(set(path.string() + std::string(1, '\0') + "other.jpg"), EINVAL);
  EXPECT_EQ(read_path(), path.string());
}

TEST_F(GSettingsWallpaperTest, AnEmptyPathRemovesThePicture) {
  ASSERT_EQ(set(picture("a.jpg").string()), 0);
  ASSERT_EQ(set(""), 0);
  EXPECT_EQ(read_path(), "");
}

std::string get_key(const char* schema, const char* key) {
  GSettings* settings = g_settings_new(schema);
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value;
  g_free(value);
  g_object_unref(settings);
  return text;
}

// Cinnamon and MATE keep the picture in their own schemas, Cinnamon as a URI, MATE as a plain
// path, each with its placement; what lands there is what their desktops read.
TEST_F(GSettingsWallpaperTest, CinnamonAndMateKeepThePictureInTheirOwnForm) {
  const fs::path path = picture("1700000000001 ü.png");
  const std::string uri = "file://" + g_pictures.string() + "/1700000000001%20%C3%BC.png";
  struct Case {
    const char* desktop;
    const char* schema;
    const char* key;
    std::string stored;
  } cases[] = {
      {"X-Cinnamon", "org.cinnamon.desktop.background", "picture-uri", uri},
      {"MATE", "org.mate.background", "picture-filename", path.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    set_key(c.schema, "picture-options", "centered");
    setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    const int error = set(path.string());
    EXPECT_EQ(error, 0) << system_error_message(error);
    EXPECT_EQ(get_key(c.schema, c.key), c.stored);
    EXPECT_EQ(get_key(c.schema, "picture-options"), "zoom");
    EXPECT_EQ(read_path(), path.string());
    ASSERT_EQ(set(""), 0);
    EXPECT_EQ(get_key(c.schema, c.key), "");
    EXPECT_EQ(read_path(), "");
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  }
  // Neither touched the GNOME keys.
  EXPECT_EQ(get_key("org.gnome.desktop.background", "picture-uri"), "");
}

// Set and read in a child process with the given environment; it exits 0 when `check` holds.
void run_child(const char* test, std::vector<std::string> env) {
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = std::string("--gtest_filter=") + test;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// With no settings store, GSettings keeps writes in the process's memory: they read back, yet no
// desktop sees them, so the setting must fail.
TEST(GSettingsWallpaperMemory, FailsAsUnsupported) {
  if (getenv("LV_WALLPAPER_MEMORY_CHILD") != nullptr) {
    _exit(system_wallpaper().set_wallpaper("/") == ENOTSUP ? 0 : 1);
  }
  for (const char* desktop : {"GNOME", "X-Cinnamon", "MATE"}) {
    SCOPED_TRACE(desktop);
    run_child("GSettingsWallpaperMemory.FailsAsUnsupported",
              {"LV_WALLPAPER_MEMORY_CHILD=1", std::string("XDG_CURRENT_DESKTOP=") + desktop,
               "GSETTINGS_BACKEND=memory"});
  }
}

// Run in a child process whose settings know no schema at all.
TEST(GSettingsWallpaperNoSchema, FailsAsUnsupported) {
  if (getenv("LV_WALLPAPER_NO_SCHEMA_CHILD") != nullptr) {
    std::string path;
    const bool get_failed = system_wallpaper().get_wallpaper(&path) == ENOTSUP;
    const bool set_failed = system_wallpaper().set_wallpaper("") == ENOTSUP;
    _exit(get_failed && set_failed ? 0 : 1);
  }
  char pattern[] = "/tmp/lv-noschema-XXXXXX";
  const fs::path empty = mkdtemp(pattern);
  run_child("GSettingsWallpaperNoSchema.FailsAsUnsupported",
            {"LV_WALLPAPER_NO_SCHEMA_CHILD=1", "XDG_CURRENT_DESKTOP=GNOME",
             "GSETTINGS_BACKEND=memory", "GSETTINGS_SCHEMA_DIR=" + empty.string(),
             "XDG_DATA_DIRS=" + empty.string(), "XDG_DATA_HOME=" + empty.string()});
  fs::remove_all(empty);
}

}  // namespace
}  // namespace lv::platform
