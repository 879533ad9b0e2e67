/*
 * Reads, checks and rewrites the settings file, and derives the picture folder from it.
 * read_settings_file sorts the file into one of four states. parse_settings_members decides
 * whether the text is an object. with_member rebuilds the object text with a light token scanner
 * (string_end, value_end, compact, members_of). That scanner assumes valid JSON, so it runs only
 * on text that parse_settings_members accepted. set_setting holds ChangeLock across the read,
 * with_member and shell::replace_file. picture_folder_of, resolve_picture_folder and settings_view
 * turn a read file into what downloads and pages use.
 */
#include "host/settings/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/settings/app_conf.h"
#include "platform/folders/known_folders.h"
#include "shell/file_io.h"

namespace lv {
namespace {

namespace stdfs = std::filesystem;

constexpr char kDefaultFolderName[] = "Lumivane";

std::string quoted(const stdfs::path& path) { return "`" + path.string() + "`"; }

// The four JSON whitespace characters; a form feed is not among them.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

// The index after the string token that opens at `i`.
std::size_t string_end(std::string_view text, std::size_t i) {
  // Steps over the character after each backslash, so \" does not end the string; the result is
  // one past the closing quote.
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
  }
  return i + 1;
}

// The index after the value token that starts at `i` (the text is known to be valid JSON).
std::size_t value_end(std::string_view text, std::size_t i) {
  if (text[i] == '"') return string_end(text, i);
  // One counter serves both bracket kinds, which holds for balanced JSON. Strings are skipped
  // whole, so in [{"a":"]"}] the quoted ] is not counted.
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = string_end(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  // Numbers, true, false and null end at whitespace, a comma or a closing bracket.
  while (i < text.size() && !is_space(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']') {
    ++i;
  }
  return i;
}

// The token without the whitespace between its inner tokens.
std::string compact(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size();) {
    if (token[i] == '"') {
      const std::size_t end = string_end(token, i);
      out.append(token.substr(i, end - i));
      i = end;
    } else {
      if (!is_space(token[i])) out.push_back(token[i]);
      ++i;
    }
  }
  return out;
}

struct Member {
  std::string key;               // decoded
  std::string_view key_token;    // as written
  std::string_view value_token;  // as written
};

// The members of a text that parse_settings_members accepted, as written.
std::vector<Member> members_of(std::string_view text) {
  std::vector<Member> members;
  std::size_t i = skip_space(text, 0);
  // Only the empty text, because parse_settings_members refuses text that is all whitespace.
  if (i == text.size()) return members;  // the empty text
  i = skip_space(text, i + 1);           // past '{'
  while (i < text.size() && text[i] != '}') {
    const std::size_t key_end = string_end(text, i);
    Member member;
    member.key_token = text.substr(i, key_end - i);
    member.key = nlohmann::json::parse(member.key_token).get<std::string>();
    // Skips the blanks before the colon, the colon, and the blanks after it.
    i = skip_space(text, skip_space(text, key_end) + 1);  // past ':'
    const std::size_t end = value_end(text, i);
    member.value_token = text.substr(i, end - i);
    members.push_back(std::move(member));
    i = skip_space(text, end);
    if (i < text.size() && text[i] == ',') i = skip_space(text, i + 1);
  }
  return members;
}

// Held while one change reads, changes and replaces the file. flock excludes other processes and,
// through separate opens, the other threads of this one; the kernel lets go when a holder dies.
class ChangeLock {
 public:
  bool acquire(const stdfs::path& conf_path, std::string* err) {
    // A hidden file beside the settings, e.g. /d/appconf locks /d/.appconf.lock.
    const stdfs::path lock_path =
        conf_path.parent_path() / ("." + conf_path.filename().string() + ".lock");
    // O_NOFOLLOW refuses a symbolic link at the lock path.
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      *err = "failed to lock " + quoted(lock_path) + ": " + std::strerror(errno);
      return false;
    }
    // A signal during the wait is retried; any other failure gives up.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      *err = "failed to lock " + quoted(lock_path) + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  ~ChangeLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  int fd_ = -1;
};

}  // namespace

SettingsFile read_settings_file(const stdfs::path& conf_path) {
  SettingsFile file;
  std::string reason;
  std::optional<std::string> text =
      shell::read_regular_file(conf_path, shell::kMaxReadBytes, &reason);
  if (!text) {
    struct stat info;
    // Only a missing path counts as kMissing. Denied access, a FIFO or an oversized file become
    // kUnreadable.
    if (::stat(conf_path.c_str(), &info) != 0 && errno == ENOENT) return file;  // kMissing
    file.state = SettingsFile::State::kUnreadable;
    file.error = "failed to read " + quoted(conf_path) + ": " + reason;
    return file;
  }
  // Checked before parsing, so text that is not UTF-8 is kUnreadable rather than kMalformed.
  if (!is_valid_utf8(*text)) {
    file.state = SettingsFile::State::kUnreadable;
    file.error = "failed to read " + quoted(conf_path) + ": the file is not valid UTF-8 text";
    return file;
  }
  file.text = std::move(*text);
  std::string parse_error;
  if (parse_settings_members(file.text, &parse_error)) {
    file.state = SettingsFile::State::kLoaded;
  } else {
    file.state = SettingsFile::State::kMalformed;
    file.error =
        "the settings file " + quoted(conf_path) + " does not hold a JSON object: " + parse_error;
  }
  return file;
}

std::optional<nlohmann::json> parse_settings_members(std::string_view text, std::string* err) {
  // Matches kMissing, whose text is empty, so a first change starts from an empty object.
  if (text.empty()) return nlohmann::json::object();
  if (text.starts_with("\xEF\xBB\xBF")) {
    *err = "a byte order mark before the value";
    return std::nullopt;
  }
  // The JSON reader takes a NUL byte for the end of the text, and would accept what follows it.
  if (text.find('\0') != std::string_view::npos) {
    *err = "a NUL byte in the text";
    return std::nullopt;
  }
  // Out-of-range numbers are thus read as 0.
  const std::optional<std::string> in_range = without_out_of_range_numbers(text);
  if (in_range) text = *in_range;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false,
                                               /*ignore_comments=*/false);
  if (value.is_discarded()) {
    *err = "the text is not JSON";
    return std::nullopt;
  }
  if (!value.is_object()) {
    *err = std::string("the text is a JSON ") + value.type_name() + ", not an object";
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> with_member(std::string_view text, const std::string& key,
                                       const std::string& value, std::string* err) {
  // Validates first, because members_of and value_end assume well-formed JSON.
  if (!parse_settings_members(text, err)) return std::nullopt;
  const auto dump = [](const std::string& s) {
    // ensure_ascii is off, so non-ASCII stays as UTF-8. The replace handler substitutes invalid
    // UTF-8 instead of throwing.
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string out = "{";
  bool placed = false;
  bool first = true;
  for (const Member& member : members_of(text)) {
    const bool ours = member.key == key;
    // Later repeats of the key are dropped. With key k and value "v", {"k":1,"a":2,"k":3} becomes
    // {"k":"v","a":2}.
    if (ours && placed) continue;
    if (!first) out += ',';
    first = false;
    out += member.key_token;
    out += ':';
    // Other values are kept token for token, so 1e400 stays 1e400 in the written file.
    out += ours ? dump(value) : compact(member.value_token);
    placed = placed || ours;
  }
  if (!placed) {
    if (!first) out += ',';
    // An absent key goes last.
    out += dump(key) + ":" + dump(value);
  }
  out += '}';
  return out;
}

std::optional<SettingsFile> set_setting(const stdfs::path& conf_path, const std::string& key,
                                        const std::string& value, std::string* err) {
  // Taken before the read, so no other change can land between reading and replacing.
  ChangeLock lock;
  if (!lock.acquire(conf_path, err)) return std::nullopt;
  SettingsFile file = read_settings_file(conf_path);
  // These files are never written over. A kMissing file has empty text, so the result holds only
  // {"key":"value"}.
  if (file.state == SettingsFile::State::kUnreadable ||
      file.state == SettingsFile::State::kMalformed) {
    *err = file.error;
    return std::nullopt;
  }
  std::optional<std::string> text = with_member(file.text, key, value, err);
  if (!text) return std::nullopt;
  std::string reason;
  if (!shell::replace_file(conf_path, *text, &reason)) {
    *err = "failed to write " + quoted(conf_path) + ": " + reason;
    return std::nullopt;
  }
  // Reflects the text just written without reading the file again.
  file.state = SettingsFile::State::kLoaded;
  file.text = std::move(*text);
  file.error.clear();
  return file;
}

stdfs::path default_picture_folder() {
  std::optional<stdfs::path> pictures = platform::pictures_dir();
  // With no pictures folder, the temporary folder itself is used, without "Lumivane".
  return pictures ? *pictures / kDefaultFolderName : platform::temp_dir();
}

PictureFolder picture_folder_of(const SettingsFile& file) {
  // Empty text cannot hold a folder, so the parse is skipped.
  if (!file.text.empty()) {
    if (std::optional<AppConfObj> conf = parse_app_conf(file.text, nullptr)) {
      return PictureFolder{std::move(conf->img_folder), true};
    }
  }
  return PictureFolder{default_picture_folder(), false};
}

stdfs::path resolve_picture_folder(const stdfs::path& conf_path) {
  PictureFolder folder = picture_folder_of(read_settings_file(conf_path));
  // A chosen folder is never created here.
  if (!folder.chosen) {
    // A failure shows in the download itself, which cannot create its file there.
    std::error_code ignored;
    // The error is dropped on purpose.
    stdfs::create_directories(folder.path, ignored);
  }
  return std::move(folder.path);
}

nlohmann::json settings_view(const SettingsFile& file) {
  nlohmann::json view = nlohmann::json::object();
  std::string ignored;
  std::optional<nlohmann::json> members;
  // kUnreadable and kMalformed leave members empty, which makes "settings" null.
  if (file.state == SettingsFile::State::kMissing) members = nlohmann::json::object();
  if (file.state == SettingsFile::State::kLoaded)
    members = parse_settings_members(file.text, &ignored);
  view["settings"] = members ? std::move(*members) : nlohmann::json();
  view["error"] = file.error.empty() ? nlohmann::json() : nlohmann::json(file.error);
  // Derived from the same file, so it matches the folder a download would use with this text.
  view["picture_folder"] = picture_folder_of(file).path.string();
  return view;
}

}  // namespace lv
