// sway sets the background through its own command (it starts and replaces its swaybg itself);
// other wlroots compositors have no such command, so there the program starts a swaybg of its own
// and keeps it, one at a time. Neither tells what it shows, so the record of what we set is the
// read-back.
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wallpaper/wallpaper_backend.h"
#include "platform/wallpaper/wallpaper_support.h"

namespace lv::platform::wallpaper {
namespace {

// swaymsg answers at once when idle; a busy machine can take seconds to start it.
constexpr std::chrono::milliseconds kCommandLimit{10000};
// swaybg ends at once when it cannot reach the compositor or has no layer shell; one that is
// still running after this has its surface.
constexpr std::chrono::milliseconds kSettleTime{250};

bool is_socket(const char* path) {
  struct stat info;
  return path != nullptr && *path != '\0' && ::stat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

// sway runs the picture's path through its command parser and then through shell-like word
// expansion, where quotes, separators, '$' and '`' would change what the command does. A path of
// these characters only is taken literally by both.
bool is_plain_path(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  for (const char c : path) {
    if (!g_ascii_isalnum(c) && c != '/' && c != '.' && c != '_' && c != '-' && c != '+') {
      return false;
    }
  }
  return true;
}

class SwayBackend : public Backend {
 public:
  std::string_view name() const override { return "sway"; }

  uint32_t set(const std::string& path) override {
    std::lock_guard lock(mutex_);
    const char* sway = g_getenv("SWAYSOCK");
    uint32_t error = 0;
    if (is_socket(sway)) {
      error = set_with_swaymsg(sway, path);
    } else if (g_getenv("WAYLAND_DISPLAY") != nullptr) {
      error = set_with_swaybg(path);
    } else {
      error = ENOTSUP;
    }
    if (error != 0) return error;
    return write_record(name(), path);
  }

  uint32_t get(std::string* path) override {
    *path = read_record(name());
    return 0;
  }

 private:
  uint32_t set_with_swaymsg(const char* socket, const std::string& path) {
    std::string shown;
    if (const uint32_t error = plain_name(path, &shown); error != 0) return error;
    // An empty path asks for the plain background colour.
    std::vector<std::string> argv = {"swaymsg", "-r", "-s", socket, "--", "output", "*", "bg"};
    if (shown.empty()) {
      argv.insert(argv.end(), {"#000000", "solid_color"});
    } else {
      argv.insert(argv.end(), {shown, "fill"});
    }
    CommandResult result;
    if (const uint32_t error = run_command(argv, kCommandLimit, &result); error != 0) return error;
    std::string compact;
    for (const char c : result.output) {
      if (!g_ascii_isspace(c)) compact.push_back(c);
    }
    // sway answers each command with its own success; a missing or unreadable picture is false.
    if (result.exit_status != 0 || compact != R"([{"success":true}])") return EIO;
    forget_link_except(shown);
    return 0;
  }

  // The picture under a name sway takes literally: its own path when that is plain, else a link
  // to it in the user's runtime folder under a plain name of ours.
  uint32_t plain_name(const std::string& path, std::string* shown) {
    if (path.empty() || is_plain_path(path)) {
      *shown = path;
      return 0;
    }
    const std::filesystem::path folder = g_get_user_runtime_dir();
    std::string extension = std::filesystem::path(path).extension().string();
    if (!is_plain_path("/" + extension)) extension.clear();
    const std::string link = (folder / ("lumivane-wallpaper-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(++link_count_) + extension))
                                 .string();
    if (!is_plain_path(link)) return EINVAL;
    ::unlink(link.c_str());
    if (::symlink(path.c_str(), link.c_str()) != 0) return static_cast<uint32_t>(errno);
    links_.push_back(link);
    *shown = link;
    return 0;
  }

  // Links of earlier pictures are no longer shown; the current one must stay for as long as sway
  // may load it again (a new output, a reload).
  void forget_link_except(const std::string& shown) {
    std::vector<std::string> kept;
    for (const std::string& link : links_) {
      if (link == shown) {
        kept.push_back(link);
      } else {
        ::unlink(link.c_str());
      }
    }
    links_.swap(kept);
  }

  uint32_t set_with_swaybg(const std::string& path) {
    if (path.empty()) {
      stop(&child_);
      return 0;
    }
    gchar* argv[] = {const_cast<gchar*>("swaybg"),     const_cast<gchar*>("-m"),
                     const_cast<gchar*>("fill"),       const_cast<gchar*>("-i"),
                     const_cast<gchar*>(path.c_str()), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    // Its own session, so that an interrupt meant for the program leaves the wallpaper alone.
    const gboolean spawned = g_spawn_async(
        nullptr, argv, nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL |
                    G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        +[](gpointer) { ::setsid(); }, nullptr, &pid, &error);
    if (!spawned) {
      const bool missing = g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT);
      g_clear_error(&error);
      return missing ? ENOENT : EIO;
    }
    std::this_thread::sleep_for(kSettleTime);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return EIO;
    // The new background is up before the old one goes, so the screen never shows neither.
    stop(&child_);
    child_ = pid;
    return 0;
  }

  static void stop(pid_t* child) {
    if (*child <= 0) return;
    ::kill(*child, SIGTERM);
    int status = 0;
    while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
    }
    *child = 0;
  }

  std::mutex mutex_;
  pid_t child_ = 0;
  unsigned link_count_ = 0;
  std::vector<std::string> links_;
};

}  // namespace

std::unique_ptr<Backend> make_sway_backend() {
  // One swaybg for the whole process, whichever call started it.
  static SwayBackend* const shared = new SwayBackend();
  struct Borrowed : Backend {
    std::string_view name() const override { return shared->name(); }
    uint32_t set(const std::string& path) override { return shared->set(path); }
    uint32_t get(std::string* path) override { return shared->get(path); }
  };
  return std::make_unique<Borrowed>();
}

}  // namespace lv::platform::wallpaper
