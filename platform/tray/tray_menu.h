// The tray menu in the two forms a desktop asks for: exported on the session bus as a dbusmenu
// (com.canonical.dbusmenu), which StatusNotifier hosts draw themselves, and as a GTK menu the
// program pops up itself, for an XEmbed icon and for hosts that draw no menu.
//
// Threads: made, used and destroyed on the main thread; the callback runs there from the main loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tray/tray.h"

namespace lv::platform {

inline constexpr char kTrayMenuPath[] = "/MenuBar";

class TrayMenu {
 public:
  // `chosen` receives the id of the item chosen in either form. With `export_on_bus` the dbusmenu
  // is served at kTrayMenuPath on the session bus.
  TrayMenu(const std::vector<TrayMenuLine>& lines, bool export_on_bus,
           std::function<void(const std::string& id)> chosen);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  // Opens the GTK menu at the pointer; `trigger` is the button event that asked for it, or nullptr
  // when the request came from elsewhere (a bus call). False where it cannot be done: on Wayland a
  // menu must hang from a surface of ours that the user just pressed on.
  bool pop_up(const GdkEvent* trigger);

 private:
  std::function<void(const std::string& id)> chosen_;
  GtkWidget* popup_ = nullptr;
  struct Exported;
  Exported* exported_ = nullptr;
};

}  // namespace lv::platform
