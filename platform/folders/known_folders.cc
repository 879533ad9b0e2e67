/*
 * Finds the user's XDG base folders, pictures folder, temporary folder and program folder from the
 * environment, the password database and /proc. home() supplies the fallback for the XDG lookups.
 * pictures_dir also reads user-dirs.dirs under the config folder: read_small_file caps how much of
 * it is read, and user_dir_from parses the text. Nothing is cached, so every call sees the current
 * environment and files.
 */
#include "platform/folders/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace lv::platform {
namespace {

// The XDG base-directory rules ignore relative values.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home() {
  // HOME wins when it is absolute. Otherwise the password entry of the real user id is used, but
  // only if its folder is absolute.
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

// user-dirs.dirs is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// The value of `name` in user-dirs.dirs: a line NAME="$HOME/sub" or NAME="/abs/path", backslash
// escapes taken literally. Relative values are ignored, as xdg-user-dirs and GLib do.
std::optional<std::filesystem::path> user_dir_from(const std::string& text, std::string_view name,
                                                   const std::filesystem::path& home_dir) {
  std::optional<std::filesystem::path> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // After blanks, the name must be followed by '='. "XDG_PICTURES_DIRS=" matches the prefix but
    // leaves "S=" and is skipped; comment lines never match.
    if (!line.starts_with(name)) continue;
    line.remove_prefix(name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with("=")) continue;
    line.remove_prefix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with("\"")) continue;
    line.remove_prefix(1);
    std::string value;
    bool from_home = false;
    // $HOME counts only as a whole word, followed by '/', the closing quote or the end. "$HOMEX"
    // falls to the next test and, since it does not start with '/', is skipped.
    if (line.starts_with("$HOME") && (line.size() == 5 || line[5] == '/' || line[5] == '"')) {
      from_home = true;
      line.remove_prefix(5);
    } else if (!line.starts_with("/")) {
      continue;
    }
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // A backslash keeps the character after it, so \" adds a quote instead of closing the value.
      // A backslash at the very end is kept as itself.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value.push_back(line[i]);
    }
    // An unterminated value is ignored, which leaves any earlier match in place.
    if (!closed) continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (from_home) {
      while (!value.empty() && value.front() == '/') value.erase(0, 1);
      found = value.empty() ? home_dir : home_dir / value;
    } else {
      found = std::filesystem::path(value);
    }
  }
  return found;  // the last line that names it wins, as for a shell sourcing the file
}

std::string read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[4096];
  // Reads in 4096-byte chunks until end of file or until at least kMaxUserDirsBytes are held, so a
  // large file is never read whole.
  while (in && text.size() < kMaxUserDirsBytes) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return text.size() > kMaxUserDirsBytes ? std::string() : text;
}

}  // namespace

std::optional<std::filesystem::path> pictures_dir() {
  const std::optional<std::filesystem::path> home_dir = home();
  // Without a home folder there is no answer, even when XDG_CONFIG_HOME is set.
  if (!home_dir) return std::nullopt;
  if (std::optional<std::filesystem::path> config = roaming_app_data()) {
    // Only a regular file is read: a FIFO in its place must not hold the caller.
    std::error_code error;
    const std::filesystem::path file = *config / "user-dirs.dirs";
    if (std::filesystem::is_regular_file(file, error)) {
      if (auto dir = user_dir_from(read_small_file(file), "XDG_PICTURES_DIR", *home_dir))
        return dir;
    }
  }
  return *home_dir / "Pictures";
}

std::optional<std::filesystem::path> roaming_app_data() {
  return xdg_or_home("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_app_data() {
  return xdg_or_home("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path temp_dir() {
  const char* value = std::getenv("TMPDIR");
  // Any non-empty TMPDIR is taken as it is, relative or not, unlike the XDG variables.
  if (value != nullptr && value[0] != '\0') return std::filesystem::path(value);
  return std::filesystem::path("/tmp");
}

std::filesystem::path program_folder() {
  std::error_code error;
  // /proc/self/exe links to the running executable. A failed read, or a result with no parent
  // folder, gives ".".
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error || !program.has_parent_path() ? std::filesystem::path(".") : program.parent_path();
}

}  // namespace lv::platform
