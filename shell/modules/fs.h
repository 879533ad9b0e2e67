// The file module's operations on local paths. Paths are used as given; with the base directory
// "AppData" a relative path is taken from the application folder. Only paths inside the
// configured scope are touched. Failures are error texts naming the path and the system's reason.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lv::shell {

// The path an operation works on: `path` as given, or joined to `app_folder` when `dir` is
// "AppData" and `path` is relative. nullopt with `err` for another base directory, an unknown
// application folder, an empty path, or a path outside `scope`.
std::optional<std::filesystem::path> resolve_fs_path(
    const std::string& path, const std::optional<std::string>& dir,
    const std::optional<std::filesystem::path>& app_folder, const std::vector<std::string>& scope,
    std::string* err);

// The file's text; an error when it cannot be read, is not a regular file, is larger than
// kMaxReadBytes or is not UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path, std::string* err);

// Creates or replaces the file with `bytes` atomically (see replace_file): a failure leaves the
// earlier content. The folder must exist.
bool write_file(const std::filesystem::path& path, const std::string& bytes, std::string* err);

// The folder's entries in the file system's order, not recursive, as FolderEntry objects:
// {"path": folder text + separator + name (no second separator when the folder text ends with
// one), "name": name, "children": [] for a subfolder only}.
std::optional<nlohmann::json> read_dir(const std::filesystem::path& folder, std::string* err);

// Removes a file (a folder is refused). With `missing_ok` a file that is not there counts as
// removed: the caller wanted it gone, and it is.
bool remove_file(const std::filesystem::path& path, bool missing_ok, std::string* err);

}  // namespace lv::shell
