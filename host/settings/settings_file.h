// The settings file "appconf" as a whole: what the pages read and change, and the one place where
// it is written.
//
// Every program process (a second start makes a second one) and every page of each may change the
// file. A change therefore never writes a copy held since some earlier read: under a lock shared by
// all processes it reads the file afresh, changes only its one member and replaces the file
// atomically, so nobody undoes another's change. A file that cannot be read or does not hold a
// JSON object is never written over: it may be the user's settings that we fail to read, not
// rubbish. Reads are bounded (regular files only, shell::kMaxReadBytes); every function blocks on
// the disk (and set_setting on other processes' changes) and belongs on a worker thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

struct SettingsFile {
  enum class State {
    kMissing,     // no file yet: no setting was ever changed
    kLoaded,      // a JSON object
    kUnreadable,  // cannot be opened or read, not a regular file, too large, not UTF-8
    kMalformed,   // readable, but not a JSON object
  };
  State state = State::kMissing;
  std::string text;   // the file's text (kLoaded, kMalformed)
  std::string error;  // why it cannot be used (kUnreadable, kMalformed)
};

// Reads the settings file now. Never blocks on a FIFO or a device.
SettingsFile read_settings_file(const std::filesystem::path& conf_path);

// The members of a settings text when it is one JSON object (RFC 8259, no byte order mark, no NUL
// byte anywhere; numbers beyond a double's range are read as 0; of a repeated key the last value).
// An empty text is an empty object. nullopt with `err` otherwise.
std::optional<nlohmann::json> parse_settings_members(std::string_view text, std::string* err);

// `text` (which parse_settings_members accepts) with the member `key` set to the string `value`:
// in the place of its first occurrence (later ones dropped), else appended. Every other member
// keeps its key and value token for token, numbers included; only whitespace between tokens is
// dropped. nullopt with `err` when `text` is not an object.
std::optional<std::string> with_member(std::string_view text, const std::string& key,
                                       const std::string& value, std::string* err);

// Sets one member of the file at `conf_path` (see the file comment) and returns the file as it is
// after the change. A missing file is created holding that member only. On failure the file is
// left as it was and nullopt comes back with `err`.
std::optional<SettingsFile> set_setting(const std::filesystem::path& conf_path,
                                        const std::string& key, const std::string& value,
                                        std::string* err);

// The picture folder for one download, as picture_folder_of gives it for the file read now. The
// default folder is created (with its parents) when missing; a chosen one never is.
std::filesystem::path resolve_picture_folder(const std::filesystem::path& conf_path);

// Where pictures go while the user has chosen none: "Lumivane" in the user's pictures folder (the
// temporary folder when there is no home at all). Not created here.
std::filesystem::path default_picture_folder();

// The picture folder that a download would use with the file as read: its "img_folder" when the
// text gives one (parse_app_conf), else default_picture_folder().
struct PictureFolder {
  std::filesystem::path path;
  bool chosen = false;  // false: the default folder
};
PictureFolder picture_folder_of(const SettingsFile& file);

// What a page learns of the file: {"settings": members or null, "error": text or null,
// "picture_folder": text}. "settings" is null exactly when the file exists but cannot be used.
nlohmann::json settings_view(const SettingsFile& file);

}  // namespace lv
