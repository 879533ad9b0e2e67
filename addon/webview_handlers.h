// The handlers open_webview registers for a webview's events, and its file-drop registration.
// Every handler runs on the main thread inside the engine's event dispatch and answers the engine
// with a Status only: nothing is shown or logged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/webview.h"
#include "shell/webview_setup.h"

namespace lv::addon {

// The two messages of the ipc prelude that the host takes itself.
inline constexpr char kLeftMouseDownMessage[] = "__WEBVIEW_LEFT_MOUSE_DOWN__";
inline constexpr char kMouseMoveMessage[] = "__WEBVIEW_MOUSE_MOVE__";

// Mouse messages set resize cursors and start edge resizes of an undecorated, resizable,
// unmaximized window and go no further; every other text (the empty one included) goes to
// `message_handler` with the window, the engine's sender address and the sender's activation.
platform::WebMessageReceivedHandler on_web_message(shell::MessageHandler message_handler,
                                                   shell::WindowPtr window);

// Serves the custom protocols at their https virtual hosts "https://NAME.": the handler sees
// the protocol form "NAME://". A request that cannot be formed or a failing protocol handler
// answers EIO. `webview` gives the document address and is held weakly.
platform::WebResourceRequestedHandler on_web_resource_requested(
    std::vector<shell::Protocol> protocols,
    std::shared_ptr<platform::WebviewEnvironment> environment,
    std::weak_ptr<platform::Webview> webview);

platform::NavigationStartingHandler on_navigation_starting(shell::NavigationHandler handler);
platform::NewWindowRequestedHandler on_new_window_requested(shell::NewWindowHandler handler);
// Allows clipboard reads; leaves every other permission to the engine.
platform::PermissionRequestedHandler on_permission_requested();
// Destroys the window (the main window included); EIO when it cannot be destroyed.
platform::WindowCloseRequestedHandler on_window_close_requested(shell::WindowPtr window);
platform::DownloadStartingHandler on_download_starting(shell::DownloadStartedHandler started,
                                                       shell::DownloadCompletedHandler completed);

// Registers drop targets on the window's webview that report hovered, dropped and cancelled file
// lists to `handler` (whose answer is not used).
std::shared_ptr<platform::DropRegistration> register_file_drop(const shell::WindowPtr& window,
                                                               shell::FileDropHandler handler);

// `text` with every occurrence of `from` replaced by `to`, left to right; replaced text is not
// looked at again.
std::string replace_all(std::string text, const std::string& from, const std::string& to);
// "https://NAME.rest" -> "NAME://rest", every occurrence.
std::string protocol_form(const std::string& address, const std::string& name);
// The standard reason phrase of an HTTP status code, or "OK" when it has none.
std::string reason_phrase(int status);
// True when `method` is an HTTP token and `address` a well-formed absolute URI.
bool is_valid_method(const std::string& method);
bool is_valid_request_address(const std::string& address);
// Printable ASCII, tab allowed.
bool is_printable_header_value(const std::string& value);

}  // namespace lv::addon
