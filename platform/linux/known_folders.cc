/*
 * Finds the user's roaming and local data folders, the temporary folder and the program folder.
 * The XDG variables are taken only when absolute. The home folder, from HOME or the password
 * database, is the fallback base, and each call reads the environment anew.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lv::platform {
namespace {

// The XDG base-directory rules ignore relative values.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home() {
  // An absolute HOME wins. Otherwise the password entry of the real user id is used, if its folder
  // is absolute.
  if (auto from_env = absolute_env("HOME")) return from_env;
  if (const passwd* entry = getpwuid(getuid());
      entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_or_home(const char* variable, const char* below_home) {
  if (auto from_env = absolute_env(variable)) return from_env;
  if (auto home_dir = home()) return *home_dir / below_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() {
  return xdg_or_home("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_app_data() {
  return xdg_or_home("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path temp_dir() {
  const char* value = std::getenv("TMPDIR");
  // A non-empty TMPDIR is taken as it is, even when it is relative.
  if (value != nullptr && value[0] != '\0') return std::filesystem::path(value);
  return std::filesystem::path("/tmp");
}

std::filesystem::path program_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Gives "." when /proc/self/exe cannot be read or names no folder.
  return error || !program.has_parent_path() ? std::filesystem::path(".") : program.parent_path();
}

}  // namespace lv::platform
