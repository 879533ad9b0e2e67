// The host's view of the settings file "appconf": only the picture folder.
//
// The host reads it anew before each download; settings_file.h falls back to the default picture
// folder whenever the file cannot give one. Pure functions, callable on any thread at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace lv {

struct AppConfObj {
  // The picture folder exactly as the file holds it: neither its existence nor its form is tested.
  std::filesystem::path img_folder;
};

// Parses the settings file's whole text. Accepts a JSON object with exactly one "img_folder" member
// whose value is a string (other members of any kind and depth are skipped, repeated other keys
// allowed, numbers beyond the range of a double included), or an array of exactly one string.
// Whitespace is space, tab, line feed and carriage return only; a byte order mark, trailing
// characters, a NUL byte, a duplicate or non-string "img_folder" are errors. On error returns
// nullopt and, when `err` is given, a short reason (never shown to users).
std::optional<AppConfObj> parse_app_conf(std::string_view text, std::string* err);

// `text` with every well-formed number that a double cannot hold (1e400) replaced by a 0 padded
// with blanks to the same length, outside strings only; nullopt when it holds none. The JSON reader
// refuses such numbers, which the format allows.
std::optional<std::string> without_out_of_range_numbers(std::string_view text);

}  // namespace lv
