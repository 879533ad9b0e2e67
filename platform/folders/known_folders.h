// The user's known folders. Each lookup reads the environment anew.
#pragma once

#include <filesystem>
#include <optional>

namespace lv::platform {

// Roaming application data: $XDG_CONFIG_HOME, else ~/.config; nullopt when neither can be found
// (no absolute XDG_CONFIG_HOME and no home folder).
std::optional<std::filesystem::path> roaming_app_data();
// Local application data: $XDG_DATA_HOME, else ~/.local/share; nullopt as above.
std::optional<std::filesystem::path> local_app_data();
// The user's pictures folder: XDG_PICTURES_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (as
// xdg-user-dirs writes it), else ~/Pictures; nullopt when no home folder can be found. The file is
// read anew on each call and read whole only up to a small limit; the folder may not exist yet.
std::optional<std::filesystem::path> pictures_dir();
// The system temporary folder: $TMPDIR, else /tmp. Always a path.
std::filesystem::path temp_dir();
// The folder holding the running program, where its own modules are looked up from; "." when it
// cannot be read.
std::filesystem::path program_folder();

}  // namespace lv::platform
