/*
 * Pure startup helpers: one picks the folder the program keeps its data in, the other looks for
 * the autostart flag among the command-line arguments.
 */
#include "host/src/main/startup.h"

#include <algorithm>

namespace lv::host {

std::filesystem::path resolve_app_folder(const std::optional<std::filesystem::path>& roaming,
                                         std::string_view identifier,
                                         const std::filesystem::path& temp) {
  // Without a roaming folder, the temp folder is returned as it is, with no identifier joined to
  // it.
  if (!roaming) return temp;
  return *roaming / std::string(identifier);
}

bool has_autostart_flag(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == kAutostartFlag; });
}

}  // namespace lv::host
