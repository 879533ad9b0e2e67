// The host's view of the settings file "appconf": only the picture folder.
//
// The page writes the file whole; the host only reads it, anew before each download, and falls back
// to the system temporary folder whenever the file cannot give a picture folder. Both functions are
// pure apart from reading the file and may run on any thread at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

struct AppConfObj {
  // The picture folder exactly as the file holds it: neither its existence nor its form is tested.
  std::filesystem::path img_folder;
};

// Parses the settings file's whole text. Accepts a JSON object with exactly one "img_folder" member
// whose value is a string (other members of any kind and depth are skipped, repeated other keys
// allowed, numbers beyond the range of a double included), or an array of exactly one string.
// Whitespace is space, tab, line feed and carriage return only; a byte order mark, trailing
// characters, a duplicate or non-string "img_folder" are errors. On error returns nullopt and, when
// `err` is given, a short reason (never shown to users).
std::optional<AppConfObj> parse_app_conf(std::string_view text, std::string* err);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The picture folder for one download: the file at `conf_path` read now and parsed; the system
// temporary folder when the file is missing, unreadable, not a regular file, larger than
// shell::kMaxReadBytes, not UTF-8 or does not parse. Never blocks on a FIFO or a device, never
// fails and prints nothing.
std::filesystem::path resolve_picture_folder(const std::filesystem::path& conf_path);

}  // namespace lv
