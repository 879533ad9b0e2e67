/*
 * Builds, writes, reads back and removes the per-user desktop entry that starts the program at
 * login. desktop_entry_text quotes the executable and arguments for the Exec line, then applies
 * the file's string escaping on top. read_exec_line undoes the two layers in reverse order.
 * enable_autostart writes a sibling '.partial' file and renames it over the entry. The file
 * operations report failure through `err`, which must not be null.
 */
#include "shell/autostart.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/folders/known_folders.h"

namespace lv::shell {
namespace fs = std::filesystem;

namespace {

bool is_reserved(char c) {
  // strchr also finds the terminating NUL of its set, so the NUL check keeps '\0' from counting as
  // reserved.
  return std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr && c != '\0';
}

// The file format's escaping of a string value.
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Undoes escape_string_value and also reads '\s' as a space. A trailing lone backslash and an
// unknown escape such as '\x' are kept as written.
std::string unescape_string_value(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += text[i];
    }
  }
  return out;
}

std::string quote_whole(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    // Inside quotes '%' is doubled rather than backslash-escaped. Other characters, a newline
    // included, pass through unchanged.
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::optional<fs::path> autostart_file(std::string_view app_name) {
  std::optional<fs::path> config = platform::roaming_app_data();
  if (!config) return std::nullopt;
  return *config / "autostart" / (std::string(app_name) + ".desktop");
}

std::optional<fs::path> current_executable() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return running_program_path(path);
}

fs::path running_program_path(const fs::path& link_target) {
  constexpr std::string_view kDeleted = " (deleted)";
  const std::string text = link_target.string();
  std::error_code ec;
  // The suffix is removed only when the link target itself is missing: '/opt/lv (deleted)' becomes
  // '/opt/lv', while an existing file named that way is returned as is.
  if (!text.ends_with(kDeleted) || fs::exists(link_target, ec)) return link_target;
  return text.substr(0, text.size() - kDeleted.size());
}

std::string quote_exec_arg(std::string_view arg) {
  // An empty argument counts as reserved, so it is written as a pair of quotes rather than
  // vanishing from the line.
  bool reserved = arg.empty();
  for (char c : arg) reserved = reserved || is_reserved(c);
  if (reserved) return quote_whole(arg);
  std::string out;
  for (char c : arg) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

std::string desktop_entry_text(const AutostartEntry& entry) {
  // The executable is quoted even without a reserved character, so read_exec_line always meets the
  // first argument in quotes.
  std::string exec = quote_whole(entry.executable.string());
  for (const std::string& arg : entry.args) exec += " " + quote_exec_arg(arg);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         escape_string_value(entry.app_name) +
         "\n"
         "Exec=" +
         escape_string_value(exec) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::vector<std::string>> read_exec_line(std::string_view file_text) {
  std::string_view value;
  bool found = false;
  while (!file_text.empty()) {
    size_t end = file_text.find('\n');
    std::string_view line = file_text.substr(0, end);
    file_text = end == std::string_view::npos ? std::string_view() : file_text.substr(end + 1);
    // The first line starting with 'Exec=' is taken, whichever group it belongs to.
    if (line.substr(0, 5) == "Exec=") {
      value = line.substr(5);
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  // String escapes are undone before splitting, so an escaped newline inside a quoted path stays
  // within that argument.
  std::string exec = unescape_string_value(value);
  std::vector<std::string> args;
  size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (exec[i] == '"') {
      for (++i;; ++i) {
        if (i >= exec.size()) return std::nullopt;  // unterminated quote
        if (exec[i] == '"') break;
        // Within quotes a backslash takes the next character literally and '%%' gives one '%', so
        // '"50%% \$x"' reads as '50% $x'.
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
        arg += exec[i];
      }
      ++i;
    } else {
      for (; i < exec.size() && exec[i] != ' '; ++i) {
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
        arg += exec[i];
      }
    }
    // Runs of spaces between arguments are skipped and yield no argument; only '""' yields an
    // empty one.
    args.push_back(std::move(arg));
  }
  return args;
}

bool enable_autostart(const AutostartEntry& entry, std::string* err) {
  std::optional<fs::path> file = autostart_file(entry.app_name);
  if (!file) {
    *err = "the user's configuration folder is unknown";
    return false;
  }
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec) {
    *err = "couldn't create " + file->parent_path().string() + ": " + ec.message();
    return false;
  }
  // Written beside the entry and renamed over it, so a failed write never leaves half an entry.
  fs::path partial = file->string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << desktop_entry_text(entry);
    out.close();
    // Closing first flushes the buffer, so a write error that shows only at flush is seen in the
    // stream state.
    if (!out) {
      *err = "couldn't write " + partial.string() + ": " + std::strerror(errno);
      fs::remove(partial, ec);
      return false;
    }
  }
  // The rename replaces an older entry in one step, so enabling twice leaves one file.
  fs::rename(partial, *file, ec);
  if (ec) {
    *err = "couldn't write " + file->string() + ": " + ec.message();
    fs::remove(partial, ec);
    return false;
  }
  return true;
}

bool disable_autostart(std::string_view app_name, std::string* err) {
  std::optional<fs::path> file = autostart_file(app_name);
  if (!file) {
    *err = "the user's configuration folder is unknown";
    return false;
  }
  std::error_code ec;
  // With an error code, fs::remove reports no error for an absent file, so disabling twice
  // succeeds.
  fs::remove(*file, ec);
  if (ec) {
    *err = "couldn't remove " + file->string() + ": " + ec.message();
    return false;
  }
  return true;
}

std::optional<bool> autostart_enabled(std::string_view app_name, std::string* err) {
  std::optional<fs::path> file = autostart_file(app_name);
  if (!file) {
    *err = "the user's configuration folder is unknown";
    return std::nullopt;
  }
  std::error_code ec;
  bool exists = fs::is_regular_file(*file, ec);
  // A missing file or folder means not enabled rather than an error. A directory of that name also
  // reads as false.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    *err = "couldn't look for " + file->string() + ": " + ec.message();
    return std::nullopt;
  }
  return exists;
}

}  // namespace lv::shell
