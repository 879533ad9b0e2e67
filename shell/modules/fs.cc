/*
 * Carries out the file module's work on local paths: resolving a request path against the
 * application folder and checking it against the scope, reading a bounded UTF-8 text file,
 * replacing a file through replace_file, listing a folder one level deep in name order, and
 * removing a single file. Each operation returns its result or false/nullopt and fills `err` with
 * a text from failure(), which names the action, the path and the system's reason.
 */
#include "shell/modules/fs.h"

#include <algorithm>
#include <system_error>

#include "platform/text/utf8.h"
#include "shell/file_io.h"
#include "shell/path_scope.h"

namespace lv::shell {
namespace stdfs = std::filesystem;

namespace {

// Example: failure("read", "/d/a", "No such file or directory") gives "failed to read `/d/a`: No
// such file or directory".
std::string failure(const char* what, const stdfs::path& path, const std::string& reason) {
  return std::string("failed to ") + what + " `" + path.string() + "`: " + reason;
}

}  // namespace

// Checks run in order: empty path, base directory, application folder, scope. The returned path is
// the joined one, which may still be relative; the absolute form is only used for the scope check.
std::optional<stdfs::path> resolve_fs_path(const std::string& path,
                                           const std::optional<std::string>& dir,
                                           const std::optional<stdfs::path>& app_folder,
                                           const std::vector<std::string>& scope,
                                           std::string* err) {
  if (path.empty()) {
    *err = "the path is empty";
    return std::nullopt;
  }
  stdfs::path resolved(path);
  if (dir) {
    if (*dir != "AppData") {
      *err = "unknown base directory `" + *dir + "`";
      return std::nullopt;
    }
    if (!app_folder) {
      *err = "the application folder is unknown";
      return std::nullopt;
    }
    // Joining onto an absolute right side yields that side, so "/abs/x" with AppData stays
    // "/abs/x".
    resolved = *app_folder / resolved;  // an absolute path stays as given
  }
  std::error_code ec;
  // A relative path is made absolute against the current working directory just to test the scope;
  // a failure here is reported as "path not allowed".
  stdfs::path absolute = stdfs::absolute(resolved, ec);
  if (ec || !path_in_scope(absolute, scope)) {
    *err = "path not allowed: " + resolved.string();
    return std::nullopt;
  }
  return resolved;
}

std::optional<std::string> read_text_file(const stdfs::path& path, std::string* err) {
  std::string reason;
  // read_regular_file enforces the size limit and the regular-file check; its reason text goes
  // into the error unchanged.
  std::optional<std::string> text = read_regular_file(path, kMaxReadBytes, &reason);
  if (!text) {
    *err = failure("read", path, reason);
    return std::nullopt;
  }
  // Decoding is checked after the whole file is read, so a rejected file still costs up to
  // kMaxReadBytes of reading.
  if (!is_valid_utf8(*text)) {
    *err = failure("read", path, "the file is not valid UTF-8 text");
    return std::nullopt;
  }
  return text;
}

bool write_file(const stdfs::path& path, const std::string& bytes, std::string* err) {
  std::string reason;
  if (!replace_file(path, bytes, &reason)) {
    *err = failure("write", path, reason);
    return false;
  }
  return true;
}

std::optional<nlohmann::json> read_dir(const stdfs::path& folder, std::string* err) {
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) {
    *err = failure("read folder", folder, ec.message());
    return std::nullopt;
  }
  // The separator is added only when missing: "/d" becomes "/d/" while "/d/" stays, so entry paths
  // never hold a doubled separator.
  std::string base = folder.string();
  if (base.empty() || base.back() != stdfs::path::preferred_separator) {
    base += stdfs::path::preferred_separator;
  }
  std::vector<std::pair<std::string, bool>> found;  // name, is a folder
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    // The type error is ignored: an entry whose type cannot be read is listed as a file.
    std::error_code type_ec;
    found.emplace_back(it->path().filename().string(), it->is_directory(type_ec));
  }
  // An error while stepping through the folder discards the entries found so far.
  if (ec) {
    *err = failure("read folder", folder, ec.message());
    return std::nullopt;
  }
  // Linux file systems enumerate in no useful order (hash or reverse-creation order). Pages rely
  // on a stable one: downloads are named by their millisecond time, so name order is time order,
  // which is also the order the Windows file systems give.
  std::sort(found.begin(), found.end());
  // `found` is sorted above by name in byte order (names are unique, so the folder flag never
  // decides), which puts digits before uppercase before lowercase: "1700000000001.jpg" comes
  // before "b.png".
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& [name, is_folder] : found) {
    nlohmann::json entry = {{"path", base + name}, {"name", name}};
    // An empty "children" array only marks a folder; its contents are not read.
    if (is_folder) entry["children"] = nlohmann::json::array();
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool remove_file(const stdfs::path& path, bool missing_ok, std::string* err) {
  std::error_code ec;
  // symlink_status looks at a link itself, so a link to a folder is not refused and removing it
  // removes only the link.
  stdfs::file_status status = stdfs::symlink_status(path, ec);
  // Tested before `ec`, so a missing file counts as removed with missing_ok whatever the lookup
  // reported.
  if (missing_ok && status.type() == stdfs::file_type::not_found) return true;
  if (ec) {
    *err = failure("remove", path, ec.message());
    return false;
  }
  if (stdfs::is_directory(status)) {
    *err = failure("remove", path, "it is a folder");
    return false;
  }
  // remove returns false without an error when nothing was there.
  if (!stdfs::remove(path, ec) || ec) {
    // Gone between the look and the removal: someone else did it.
    if (missing_ok && !ec) return true;
    *err = failure("remove", path, ec ? ec.message() : "No such file or directory");
    return false;
  }
  return true;
}

}  // namespace lv::shell
