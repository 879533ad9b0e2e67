// The real presses that reach a view: key presses, pointer-button presses and touches, as GTK
// hands them to the view before the engine passes them on to the page. They come from the display
// server only; nothing a page does (a script's click(), dispatchEvent, focus tricks) makes one.
//
// Main thread only, like every GTK signal.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/webview.h"

namespace lv::platform {

// Starts counting the presses that reach `view`. Call once, before the view is shown.
void watch_user_input(WebKitWebView* view);

// The input of `view`, for as long as any holder keeps it; a view that watch_user_input never saw
// has one of its own without presses.
std::shared_ptr<UserInput> user_input_of(WebKitWebView* view);

}  // namespace lv::platform
