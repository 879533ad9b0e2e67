// The tray's handler: what the menu items (and, where the system reports them, clicks on the icon)
// do to the application.
//
// Threads: the shell calls it on the main thread, one event at a time.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/tray.h"

namespace lv::host {

// How long "Quit" lets the webviews finish their local-storage writes before the process ends.
inline constexpr int kQuitFlushTimeoutMs = 1500;

// A window as the tray handler uses it. The program's are shell windows; tests use a fake.
class TrayWindow {
 public:
  virtual ~TrayWindow() = default;
  // Makes the window visible (show) or invisible (hide); nothing more, no focus or raising. A
  // visible window shown or a hidden one hidden stays as it is. The program's hide minimises while
  // no tray host shows the icon, and its show restores a window so minimised (App::hide_window).
  // False with `err` on failure.
  virtual bool show(std::string* err) = 0;
  virtual bool hide(std::string* err) = 0;
  // Emits a host event from this window to every page listening for it; false when it could not.
  virtual bool emit(const std::string& event, const nlohmann::json& payload) = 0;
};

// The application as the tray handler uses it.
class TrayApp {
 public:
  virtual ~TrayApp() = default;
  // Writes one line to standard output.
  virtual void print_line(std::string_view line) = 0;
  // The open window with this label, or nullptr.
  virtual std::shared_ptr<TrayWindow> get_window(std::string_view label) = 0;
  // Flushes standard output, lets the webviews finish their storage writes for at most
  // kQuitFlushTimeoutMs and ends the process with `code`. The program's never returns.
  virtual void exit_process(int code) = 0;
};

// Acts on one tray event:
//   double click  - prints "system tray received a double click", then shows "main"
//   item "next"   - emits "backend:nextlv" from "main" with a null payload (outcome not looked at)
//   item "show"   - shows "main";  item "hide" - hides "main"
//   item "quit"   - ends the process with status 0 at once
//   left click, right click, any other id (compared whole and case-sensitive) - nothing.
// Without a window "main" the event does nothing further (the double click still prints). A show
// or hide that fails is fatal.
void handle_tray_event(TrayApp& app, const shell::TrayEvent& event);

// The handler the program installs with the tray: handle_tray_event on the shell's application.
void on_tray_event(shell::App& app, const shell::TrayEvent& event);

}  // namespace lv::host
