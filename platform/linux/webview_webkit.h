// Details of the WebKitGTK webview engine that its tests and the build need.
#pragma once

#include <string>

namespace lv::platform {

// The folder the web-process extension is loaded from: "webext" next to the running program.
// Environment creation fails with kErrorFileNotFound when the extension is not there.
std::string web_extension_folder();

}  // namespace lv::platform
