// Which tray hosts of the desktop can show the program's icon, followed as they come and go.
//
// A StatusNotifier item is shown once a StatusNotifier host has registered with the watcher on the
// session bus; an XEmbed icon once a tray manager owns the screen's system-tray selection (X11
// only). Desktops with neither exist (stock GNOME), and at login the panel often starts after the
// program.
//
// Threads: made, used and destroyed on the main thread; the callback runs there from the main loop.
#pragma once

#include <functional>
#include <memory>

namespace lv::platform {

class TrayHostWatch {
 public:
  // Finds out at once where things stand (bounded waits on the bus and the display), then follows
  // changes from the main loop and calls `changed` each time either answer below changes.
  explicit TrayHostWatch(std::function<void()> changed);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  // A StatusNotifier watcher runs and a host has registered with it.
  bool status_notifier_host() const;
  // An XEmbed tray manager owns the system-tray selection of the default screen.
  bool xembed_tray() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace lv::platform
