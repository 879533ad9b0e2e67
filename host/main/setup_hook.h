// The setup hook: runs once, after the shell has created the main window and before the event loop.
#pragma once

#include "host/main/app_state.h"
#include "shell/app.h"

namespace lv::host {

// The outcome of the shadow step.
enum class ShadowResult { kOk, kUnsupportedPlatform };

// Extends the main window's frame by one pixel on every side so that the frameless window casts
// a shadow. Only native handle kinds this program knows are touched; the platform's own result of
// the extension is not looked at.
ShadowResult apply_window_shadow(const shell::WindowHandle& window);

// Hides "main" when "--autostart" is among the process arguments (minimises it while no tray host
// shows the icon, App::hide_window), applies the shadow, makes the desktop's close request on
// "main" hide it as the title bar's close does (the window is never destroyed that way), stores a
// handle of "main" in `state` and registers it. Every failure is fatal.
void setup_hook(shell::App& app, AppState state);

}  // namespace lv::host
