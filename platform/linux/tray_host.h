// Whether a tray host of the desktop shows an AppIndicator icon, followed as hosts come and go.
//
// An AppIndicator registers with the StatusNotifierWatcher on the session bus when one runs, and is
// then shown only if a StatusNotifier host has registered with that watcher; with no watcher it
// falls back to an XEmbed icon, shown when a tray manager owns the screen's system-tray selection.
// Desktops with neither exist (stock GNOME), and at login the panel often starts after the program.
//
// Threads: made, used and destroyed on the main thread; the callback runs there from the main loop.
#pragma once

#include <functional>
#include <memory>

namespace lv::platform {

class TrayHostWatch {
 public:
  // Finds out at once where things stand (bounded waits on the bus and the display), then follows
  // changes from the main loop and calls `changed` with the new answer of shown() on each change.
  explicit TrayHostWatch(std::function<void(bool shown)> changed);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  // A watcher with a registered host, or, without a watcher, an XEmbed tray manager.
  bool shown() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace lv::platform
