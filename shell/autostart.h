// The login-start facility: the per-user entry that starts the program at login with its start
// arguments. On Linux the entry is the XDG autostart file "<name>.desktop" in
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
//
// Pages reach it as "plugin:<facility>|is_enabled", "|enable" and "|disable"; the bridge answers
// those for the application's own pages only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::shell {

// What start-up gives the facility.
struct AutostartSettings {
  // The facility's name in "plugin:<name>|...".
  std::string name = "autostart";
  // The arguments the entry starts the program with.
  std::vector<std::string> args;
};

// The entry of one application.
struct AutostartEntry {
  // The application's name: the file name without ".desktop", and the entry's Name.
  std::string app_name;
  // The program's full path.
  std::filesystem::path executable;
  std::vector<std::string> args;
};

// The entry's file: <autostart folder>/<app_name>.desktop; nullopt when the configuration folder
// cannot be determined.
std::optional<std::filesystem::path> autostart_file(std::string_view app_name);

// The full path of the running program, symbolic links resolved; nullopt when the system does not
// say.
std::optional<std::filesystem::path> current_executable();

// The program path that the system's link to the running program stands for. A package update
// replaces the program while it runs, and the link then reads "<path> (deleted)"; an entry must
// name <path>, which is what starts at the next login. A file really named so is kept.
std::filesystem::path running_program_path(const std::filesystem::path& link_target);

// One argument of an Exec line, quoted as the desktop-entry format requires: an argument with a
// reserved character is put in double quotes with '"', '`', '$' and '\' escaped by a backslash;
// '%' is always doubled.
std::string quote_exec_arg(std::string_view arg);

// The text of the entry's file. The Exec line holds the executable, always quoted, then each
// argument, in the file format's escaping of string values.
std::string desktop_entry_text(const AutostartEntry& entry);

// Reads the Exec line of an entry file back into its arguments (the inverse of the writing, for
// the lines this facility writes). nullopt when the text has no Exec line or it cannot be read.
std::optional<std::vector<std::string>> read_exec_line(std::string_view file_text);

// Writes the entry, creating the autostart folder when missing and replacing an older entry.
bool enable_autostart(const AutostartEntry& entry, std::string* err);
// Removes the entry; an entry that does not exist is no failure.
bool disable_autostart(std::string_view app_name, std::string* err);
// Whether the entry exists; nullopt with `err` when that cannot be told.
std::optional<bool> autostart_enabled(std::string_view app_name, std::string* err);

}  // namespace lv::shell
