// The tray icon for an XEmbed system tray (X11 only): a GTK status icon that passes the pointer's
// buttons on as the tray reports them.
//
// Threads: made, used and destroyed on the main thread; the callback runs there from the main loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/tray/tray.h"

namespace lv::platform {

class XEmbedIcon {
 public:
  // `icon` is the picture to show (a name in the icon theme when `icon_name` is not empty). The
  // icon starts hidden. `clicked` gets every left click, left double click and right click, with
  // the button event itself.
  XEmbedIcon(GdkPixbuf* picture, const std::string& icon_name,
             std::function<void(const TrayActivation& click, const GdkEvent* event)> clicked);
  ~XEmbedIcon();
  XEmbedIcon(const XEmbedIcon&) = delete;
  XEmbedIcon& operator=(const XEmbedIcon&) = delete;

  // Whether the icon asks the tray for a place; the tray embeds it while it is visible.
  void set_visible(bool visible);

 private:
  static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);

  std::function<void(const TrayActivation& click, const GdkEvent* event)> clicked_;
  GtkStatusIcon* icon_;
};

}  // namespace lv::platform
