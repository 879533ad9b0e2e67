/*
 * Shared machinery for the wallpaper backends: one process-wide configuration (an app folder and a
 * picture decoder) guarded by a single mutex, per-desktop record files, a child-process runner
 * with a time limit, and synchronous session-bus calls whose GLib errors become errno values.
 * configure_system_wallpaper stores the folder and decoder, and app_folder, record_path and
 * decode_picture read them under the same lock. Until it has run, records cannot be written
 * (ENOTSUP), reads give empty text, and decoding reports ENOTSUP. Backends use run_command and
 * call_session_bus to reach a running desktop.
 */
#include "platform/wallpaper/wallpaper_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

// Passed to posix_spawnp so a child command inherits this process's environment, DISPLAY included.
extern char** environ;

namespace lv::platform::wallpaper {
namespace {

constexpr std::size_t kMaxRecordBytes = 64 * 1024;
constexpr std::size_t kMaxCommandOutput = 64 * 1024;

// Both fields are read and written only while holding mutex.
struct Configuration {
  std::mutex mutex;
  std::filesystem::path folder;
  PictureDecoder decoder;
};

Configuration& configuration() {
  // Allocated on first use and never destroyed, so it stays valid for calls made during static
  // teardown.
  static Configuration* const config = new Configuration();
  return *config;
}

// For desktop "lxqt" this gives "<folder>/wallpaper-lxqt"; with no folder configured it is empty,
// which write_record and read_record treat as no record.
std::filesystem::path record_path(std::string_view desktop) {
  const std::filesystem::path folder = app_folder();
  if (folder.empty()) return {};
  return folder / ("wallpaper-" + std::string(desktop));
}

// Loops over partial writes and retries EINTR; any other failure returns its errno, leaving the
// file partly written.
uint32_t write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return static_cast<uint32_t>(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

// A service with no owner maps to ENOTSUP, so a desktop that is not running reads as unsupported
// rather than failed; timeouts map to ETIMEDOUT and anything unrecognised to EIO.
uint32_t errno_of(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return ENOTSUP;
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
        return ETIMEDOUT;
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        return EACCES;
      default:
        return EIO;
    }
  }
  if (error->domain == G_IO_ERROR) {
    if (error->code == G_IO_ERROR_TIMED_OUT) return ETIMEDOUT;
    if (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CLOSED) return ENOTSUP;
  }
  return EIO;
}

}  // namespace

}  // namespace lv::platform::wallpaper

namespace lv::platform {

void configure_system_wallpaper(std::filesystem::path app_folder, PictureDecoder decoder) {
  wallpaper::Configuration& config = wallpaper::configuration();
  std::lock_guard lock(config.mutex);
  config.folder = std::move(app_folder);
  config.decoder = std::move(decoder);
}

}  // namespace lv::platform

namespace lv::platform::wallpaper {

std::filesystem::path app_folder() {
  Configuration& config = configuration();
  std::lock_guard lock(config.mutex);
  return config.folder;
}

uint32_t decode_picture(const std::string& path, uint32_t width, uint32_t height,
                        RgbPicture* picture) {
  // The decoder is copied under the lock and called after releasing it, so a slow decode blocks no
  // other configuration access and a concurrent reconfigure cannot change it mid-call.
  PictureDecoder decoder;
  {
    Configuration& config = configuration();
    std::lock_guard lock(config.mutex);
    decoder = config.decoder;
  }
  if (!decoder) return ENOTSUP;
  std::optional<RgbPicture> decoded = decoder(path, width, height);
  // The result must match the request exactly: 4 by 2 pixels needs 24 bytes of RGB.
  if (!decoded || decoded->width != width || decoded->height != height ||
      decoded->pixels.size() != std::size_t{width} * height * 3) {
    return EINVAL;
  }
  *picture = std::move(*decoded);
  return 0;
}

uint32_t write_record(std::string_view desktop, const std::string& path) {
  const std::filesystem::path target = record_path(desktop);
  if (target.empty()) return ENOTSUP;
  // The temporary file sits beside the target, so rename replaces the record in one step and a
  // reader sees either the old path or the new one.
  std::string temp = target.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return static_cast<uint32_t>(errno);
  uint32_t error = write_all(fd, path);
  // Flushed before the rename so the renamed record has its bytes on disk.
  if (error == 0 && ::fsync(fd) != 0) error = static_cast<uint32_t>(errno);
  if (::close(fd) != 0 && error == 0) error = static_cast<uint32_t>(errno);
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
    error = static_cast<uint32_t>(errno);
  // After a successful rename the temporary name is gone, so it is removed only on failure.
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

std::string read_record(std::string_view desktop) {
  const std::filesystem::path target = record_path(desktop);
  if (target.empty()) return {};
  // A record replaced by something else (a FIFO, a device) must not hang or flood the read.
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return {};
  struct stat info;
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= kMaxRecordBytes) {
    // One byte more than the limit lets a file that grew after fstat be detected.
    text.resize(kMaxRecordBytes + 1);
    std::size_t done = 0;
    for (;;) {
      const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
      if (done == text.size()) break;
    }
    // A read that filled the extra byte means the file is over the limit, and the whole record is
    // dropped as empty.
    text.resize(done > kMaxRecordBytes ? 0 : done);
  }
  ::close(fd);
  return text;
}

uint32_t run_command(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                     CommandResult* result) {
  *result = CommandResult{};
  // posix_spawnp needs a program name in argv[0].
  if (argv.empty()) return EINVAL;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return static_cast<uint32_t>(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null so the child cannot wait on input; stdout and stderr share the
  // pipe.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return static_cast<uint32_t>(spawned);
  }

  // Read until the output closes or time runs out; a program that leaves a child holding the
  // output open is not waited for past the limit either.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    struct pollfd wait_for = {pipe_fds[0], POLLIN, 0};
    const int ready = ::poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means poll ran out of time; the loop top then sees the deadline passed.
    if (ready <= 0) continue;
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Output beyond the cap is read and discarded, which keeps the pipe draining so the child does
    // not block on a full pipe.
    const std::size_t room = kMaxCommandOutput - result->output.size();
    result->output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  ::close(pipe_fds[0]);

  int status = 0;
  if (timed_out) {
    ::kill(child, SIGKILL);
    // The killed child is reaped so it leaves no zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return ETIMEDOUT;
  }
  // The output closed but the child may still be running; it is polled every 2 ms until the same
  // deadline.
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return static_cast<uint32_t>(errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return ETIMEDOUT;
    }
    ::usleep(2000);
  }
  // A child ended by a signal reports -1.
  result->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 0;
}

uint32_t call_session_bus(const char* service, const char* object, const char* interface,
                          const char* method, GVariant* parameters, const GVariantType* reply_type,
                          std::chrono::milliseconds limit, GVariant** reply,
                          std::string* error_name) {
  *reply = nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    // The floating parameters would otherwise be consumed by the call; sinking and releasing them
    // frees them here.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return ENOTSUP;
  }
  *reply = g_dbus_connection_call_sync(bus, service, object, interface, method, parameters,
                                       reply_type, G_DBUS_CALL_FLAGS_NONE,
                                       static_cast<int>(limit.count()), nullptr, &error);
  g_object_unref(bus);
  // On success the caller owns the reply and must unref it.
  if (*reply != nullptr) return 0;
  const uint32_t code = errno_of(error);
  // A remote error name is reported only when the caller asks for it and the error came from the
  // other side.
  if (error_name != nullptr && g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    *error_name = name;
    g_free(name);
  }
  g_clear_error(&error);
  return code;
}

std::vector<std::string> session_bus_names() {
  std::vector<std::string> names;
  GVariant* reply = nullptr;
  // One second bounds the call; any failure yields an empty list rather than an error.
  if (call_session_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "ListNames", nullptr, G_VARIANT_TYPE("(as)"), std::chrono::seconds(1),
                       &reply) != 0) {
    return names;
  }
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(as)", &iter);
  const gchar* name = nullptr;
  while (g_variant_iter_loop(iter, "&s", &name)) names.emplace_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return names;
}

}  // namespace lv::platform::wallpaper
