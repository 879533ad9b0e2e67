// LXQt's and LXDE's desktops are drawn by their file managers, pcmanfm-qt and pcmanfm. Each takes a
// new wallpaper from a running desktop instance and writes it into the settings of its profile,
// which is where we read it back.
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wallpaper/wallpaper_backend.h"
#include "platform/wallpaper/wallpaper_pcmanfm.h"
#include "platform/wallpaper/wallpaper_support.h"

namespace lv::platform::wallpaper {

std::string profile_from_args(const std::vector<std::string>& args, std::string_view fallback) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--profile=", 0) == 0) return arg.substr(10);
    if ((arg == "--profile" || arg == "-p") && i + 1 < args.size()) return args[i + 1];
  }
  return std::string(fallback);
}

namespace {

bool is_hex(char c) { return g_ascii_isxdigit(c); }

// A string value that Qt wrote itself, so only the escapes its writer produces and its reader
// accepts: C-style ones, \x with hex UTF-16 units (a following hex digit is escaped too, which is
// what ends each run), and octal.
bool unescape(std::string_view raw, std::size_t* i, std::u16string* units) {
  if (*i >= raw.size()) return false;
  const char c = raw[(*i)++];
  switch (c) {
    case 'a':
      units->push_back(u'\a');
      return true;
    case 'b':
      units->push_back(u'\b');
      return true;
    case 'f':
      units->push_back(u'\f');
      return true;
    case 'n':
      units->push_back(u'\n');
      return true;
    case 'r':
      units->push_back(u'\r');
      return true;
    case 't':
      units->push_back(u'\t');
      return true;
    case 'v':
      units->push_back(u'\v');
      return true;
    case '"':
    case '\'':
    case '\\':
    case '?':
    case ';':
    case ',':
      units->push_back(static_cast<char16_t>(c));
      return true;
    case 'x': {
      uint32_t code = 0;
      const std::size_t start = *i;
      while (*i < raw.size() && is_hex(raw[*i])) {
        code = code * 16 + static_cast<uint32_t>(g_ascii_xdigit_value(raw[(*i)++]));
        if (code > 0xFFFF) return false;
      }
      if (*i == start) return false;
      units->push_back(static_cast<char16_t>(code));
      return true;
    }
    default:
      break;
  }
  if (c < '0' || c > '7') return false;
  uint32_t code = static_cast<uint32_t>(c - '0');
  for (int digits = 1; digits < 3 && *i < raw.size() && raw[*i] >= '0' && raw[*i] <= '7';
       ++digits) {
    code = code * 8 + static_cast<uint32_t>(raw[(*i)++] - '0');
  }
  units->push_back(static_cast<char16_t>(code));
  return true;
}

}  // namespace

std::optional<std::string> qt_ini_string(std::string_view raw) {
  std::u16string units;
  std::size_t keep = 0;  // unquoted white space at the end is not part of the value
  bool quoted = false;
  std::size_t i = 0;
  while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
      ++i;
      keep = units.size();
      continue;
    }
    if (!quoted && c == ',') return std::nullopt;  // a list of strings
    if (!quoted && c == ';') break;                // a comment follows
    if (c == '\\') {
      ++i;
      if (!unescape(raw, &i, &units)) return std::nullopt;
      keep = units.size();
      continue;
    }
    const gunichar code =
        g_utf8_get_char_validated(raw.data() + i, static_cast<gssize>(raw.size() - i));
    if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) return std::nullopt;
    if (code >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    i = static_cast<std::size_t>(g_utf8_next_char(raw.data() + i) - raw.data());
    if (quoted || (c != ' ' && c != '\t')) keep = units.size();
  }
  if (quoted) return std::nullopt;
  units.resize(keep);
  GError* error = nullptr;
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()),
                                static_cast<glong>(units.size()), nullptr, nullptr, &error);
  if (utf8 == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string text(utf8);
  g_free(utf8);
  // Qt marks typed values (sizes, byte arrays) with a leading '@' and doubles a text's own.
  if (!text.empty() && text.front() == '@') {
    if (text.rfind("@@", 0) != 0) return std::nullopt;
    text.erase(0, 1);
  }
  return text;
}

std::optional<std::string_view> qt_ini_value(std::string_view text, std::string_view section,
                                             std::string_view key) {
  bool in_section = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      in_section = close != std::string_view::npos && line.substr(1, close - 1) == section;
      continue;
    }
    if (!in_section) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = line.substr(0, equals);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name == key) return line.substr(equals + 1);
  }
  return std::nullopt;
}

namespace {

// A desktop applies a new wallpaper and writes its settings within a few hundred milliseconds when
// idle, but a busy machine (a login, a build) stretches that to seconds. The limits only bound how
// long a desktop that no longer answers keeps the command waiting: a short one would report a
// picture the desktop did take as a failure.
constexpr std::chrono::milliseconds kCallLimit{10000};
constexpr std::chrono::milliseconds kCommandLimit{10000};
constexpr std::chrono::milliseconds kReadBackLimit{10000};
constexpr std::chrono::milliseconds kReadBackStep{25};
// Settings files are a few kilobytes; a larger one is not what we look for.
constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;

// The whole of a small regular file, read without blocking on anything else (a FIFO, a device).
bool read_small_file(const std::filesystem::path& path, std::size_t limit, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<std::size_t>(info.st_size) <= limit;
  text->clear();
  char buffer[8192];
  while (ok) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    text->append(buffer, static_cast<std::size_t>(got));
    if (text->size() > limit) ok = false;
  }
  ::close(fd);
  return ok;
}

// The NUL-separated entries of one of this user's processes' /proc file (its command line, its
// environment); empty when it is gone or not ours.
std::vector<std::string> process_entries(pid_t pid, const char* file) {
  const std::filesystem::path folder = "/proc/" + std::to_string(pid);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::getuid()) return {};
  std::string text;
  if (!read_small_file(folder / file, 256 * 1024, &text)) return {};
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

std::vector<std::string> process_args(pid_t pid) { return process_entries(pid, "cmdline"); }

std::filesystem::path config_home() { return std::filesystem::path(g_get_user_config_dir()); }

// Polls the desktop's settings until they name `path`: a desktop writes them a moment after it
// took the picture.
uint32_t read_back(const std::function<uint32_t(std::string*)>& get, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kReadBackLimit;
  for (;;) {
    std::string now;
    if (get(&now) == 0 && now == path) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return EIO;
    std::this_thread::sleep_for(kReadBackStep);
  }
}

// pcmanfm-qt: the desktop instance owns a name on the session bus and takes the picture over it.
class PcmanfmQtBackend : public Backend {
 public:
  std::string_view name() const override { return "lxqt"; }

  uint32_t set(const std::string& path) override {
    std::filesystem::path settings;
    if (const uint32_t error = find_desktop(&settings); error != 0) return error;
    GVariant* reply = nullptr;
    // "stretch" makes the picture cover the screen. pcmanfm-qt 1.2 ignores "zoom" here and keeps
    // its mode, which on a new profile shows no picture at all.
    const uint32_t error = call_session_bus(
        kService, "/Application", "org.pcmanfm.Application", "setWallpaper",
        g_variant_new("(ss)", path.c_str(), "stretch"), G_VARIANT_TYPE("()"), kCallLimit, &reply);
    if (error != 0) return error;
    g_variant_unref(reply);
    return read_back([&](std::string* now) { return read_settings(settings, now); }, path);
  }

  uint32_t get(std::string* path) override {
    std::filesystem::path settings;
    if (const uint32_t error = find_desktop(&settings); error != 0) return error;
    return read_settings(settings, path);
  }

 private:
  static constexpr char kService[] = "org.pcmanfm.PCManFM";

  // The settings file of the running desktop instance; ENOTSUP when pcmanfm-qt runs without its
  // desktop (as a file manager only), or not at all.
  static uint32_t find_desktop(std::filesystem::path* settings) {
    GVariant* reply = nullptr;
    uint32_t error =
        call_session_bus(kService, "/Application", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.pcmanfm.Application", "desktopManagerEnabled"),
                         G_VARIANT_TYPE("(v)"), kCallLimit, &reply);
    if (error != 0) return error;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool desktop =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    if (!desktop) return ENOTSUP;
    error =
        call_session_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", kService),
                         G_VARIANT_TYPE("(u)"), kCallLimit, &reply);
    if (error != 0) return error;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    const std::vector<std::string> args = process_args(static_cast<pid_t>(pid));
    if (args.empty()) return ENOTSUP;
    *settings = config_home() / "pcmanfm-qt" / profile_from_args(args, "default") / "settings.conf";
    return 0;
  }

  static uint32_t read_settings(const std::filesystem::path& settings, std::string* path) {
    std::string text;
    if (!read_small_file(settings, kMaxSettingsBytes, &text)) return EIO;
    path->clear();
    const std::optional<std::string_view> raw = qt_ini_value(text, "Desktop", "Wallpaper");
    if (!raw) return 0;
    std::optional<std::string> value = qt_ini_string(*raw);
    if (!value) return EIO;
    *path = std::move(*value);
    return 0;
  }
};

// pcmanfm: the desktop instance listens on a socket of its own, which its command line reaches.
class PcmanfmBackend : public Backend {
 public:
  std::string_view name() const override { return "lxde"; }

  uint32_t set(const std::string& path) override {
    std::filesystem::path settings;
    if (const uint32_t error = find_desktop(&settings); error != 0) return error;
    CommandResult result;
    // "crop" scales the picture to cover the screen, cutting off what overhangs. The picture is
    // one argument in the option's own word, so no file name reads as an option.
    const uint32_t error = run_command(
        {"pcmanfm", "--set-wallpaper=" + path, "--wallpaper-mode=crop"}, kCommandLimit, &result);
    if (error != 0) return error;
    if (result.exit_status != 0) return EIO;
    return read_back([&](std::string* now) { return read_settings(settings, now); }, path);
  }

  uint32_t get(std::string* path) override {
    std::filesystem::path settings;
    if (const uint32_t error = find_desktop(&settings); error != 0) return error;
    return read_settings(settings, path);
  }

 private:
  // Without a desktop instance the command would start one of its own and stay: look for the
  // user's running desktop first. ENOTSUP when there is none.
  static uint32_t find_desktop(std::filesystem::path* settings) {
    const char* display_name = g_getenv("DISPLAY");
    if (display_name == nullptr) return ENOTSUP;
    const std::string display = std::string("DISPLAY=") + display_name;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return ENOTSUP;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      std::vector<std::string> args = process_args(static_cast<pid_t>(pid));
      if (args.empty() || std::filesystem::path(args[0]).filename() != "pcmanfm") continue;
      bool desktop = false;
      for (const std::string& arg : args) desktop = desktop || arg == "--desktop";
      // Each X display has a desktop instance of its own; the command reaches the one of ours.
      if (!desktop) continue;
      const std::vector<std::string> environment =
          process_entries(static_cast<pid_t>(pid), "environ");
      if (std::find(environment.begin(), environment.end(), display) == environment.end()) continue;
      found = std::move(args);
      break;
    }
    ::closedir(proc);
    if (found.empty()) return ENOTSUP;
    *settings =
        config_home() / "pcmanfm" / profile_from_args(found, "default") / "desktop-items-0.conf";
    return 0;
  }

  static uint32_t read_settings(const std::filesystem::path& settings, std::string* path) {
    std::string text;
    if (!read_small_file(settings, kMaxSettingsBytes, &text)) return EIO;
    GKeyFile* file = g_key_file_new();
    uint32_t error = 0;
    path->clear();
    if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
      error = EIO;
    } else if (gchar* value = g_key_file_get_string(file, "*", "wallpaper", nullptr)) {
      *path = value;
      g_free(value);
    }
    g_key_file_free(file);
    return error;
  }
};

}  // namespace

std::unique_ptr<Backend> make_lxqt_backend() { return std::make_unique<PcmanfmQtBackend>(); }
std::unique_ptr<Backend> make_lxde_backend() { return std::make_unique<PcmanfmBackend>(); }

}  // namespace lv::platform::wallpaper
