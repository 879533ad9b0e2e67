// Details of the WebKitGTK webview engine that its tests and the build need.
#pragma once

#include <string>

namespace lv::platform {

// The folder the web-process extension is loaded from, found from the running program's own path:
// "../lib/lumivane" from the program's folder (an installed, unpacked or moved tree), else "webext"
// next to the program (the build tree).
// Environment creation fails with ENOENT when the extension is not there.
std::string web_extension_folder();

}  // namespace lv::platform
