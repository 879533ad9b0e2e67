// Opening a path or a web address with the system's default handler: a folder in the file
// manager, a picture in its viewer, a web address in the browser. The handler is started
// directly, never through a command shell, so the text cannot become a command.
#pragma once

#include <string>

namespace lv::platform {

// Opens `target`: an absolute local path, or an address with a scheme ("https://…"). False with
// `err` when no handler could be started (no handler for the kind, a missing file, an empty text).
bool open_with_system(const std::string& target, std::string* err);

}  // namespace lv::platform
