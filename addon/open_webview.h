// Creates and wires the webview of one native window: environment, controller, background,
// settings, bounds, page scripts, event handlers, user agent, first navigation, window hook,
// visibility, focus and file drops, in that order.
#pragma once

#include <optional>
#include <string>

#include "platform/webview.h"
#include "shell/webview_setup.h"

namespace lv::addon {

// The subclass id of the webview's window hook.
inline constexpr uint32_t kWebviewWindowHookId = 8080;

// Registers `text` to run at the start of every new document of `webview` and waits (with the
// message pump) until the engine has taken it. The engine's completion code is not examined.
std::optional<platform::WebviewError> add_page_script(platform::Webview& webview,
                                                      const std::string& text);

// Creates the webview of `window` on the main thread. While it waits for the engine, the main
// thread goes on dispatching events, so other windows keep working and may re-enter. On failure
// gives nullopt and sets *err; everything made so far is released (an installed window hook
// keeps its controller until the window is destroyed) and the caller abandons the window.
std::optional<shell::WindowWebview> open_webview(const shell::WindowPtr& window,
                                                 shell::WebviewSetup setup,
                                                 const shell::WebviewContext& context,
                                                 platform::WebviewError* err);

// The same, with the failure as text ("WebView2 error: " and its description).
std::optional<shell::WindowWebview> open_webview(const shell::WindowPtr& window,
                                                 shell::WebviewSetup setup,
                                                 const shell::WebviewContext& context,
                                                 std::string* err);

// The address the first navigation goes to for `address`: every occurrence of NAME + "://" is
// rewritten to "https://" + NAME + "." when the address's scheme is one of `protocols`.
std::string navigation_address(const shell::Address& address,
                               const std::vector<shell::Protocol>& protocols);

// The window hook's reaction to one message: bounds follow the client area, the webview hides
// while minimized, takes the focus with the window. Failures are ignored.
void webview_window_hook(platform::WebviewController& controller,
                         const platform::WindowHookMessage& message);

}  // namespace lv::addon
