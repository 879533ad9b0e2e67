// The system tray: one icon with one menu, and the user's interactions with it.
//
// Every call here, and every callback, happens on the main thread (the thread that called
// platform::init).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv::platform {

// One line of the tray menu: a plain text item (enabled, unchecked, no accelerator) or a separator.
struct TrayMenuLine {
  bool separator = false;
  std::string id;     // items only: reported back when the item is chosen
  std::string title;  // items only: shown as it stands
};

struct TrayOptions {
  // Names the icon towards the system; not shown. Not empty.
  std::string id;
  // The picture: 32x32 RGBA pixels, 4 bytes a pixel (4096 bytes).
  std::string_view icon_rgba;
  // The menu, top to bottom.
  std::vector<TrayMenuLine> menu;
  // The icon's name in the icon theme; shown in place of icon_rgba when the theme has it (an
  // installed program), so the tray host draws it at its own size.
  std::string icon_name;
};

// One interaction with the icon, as the system reports it. An XEmbed tray passes the pointer's
// buttons on (kLeftClick, kRightClick, kDoubleClick); a StatusNotifier host sends its own requests
// instead: kActivate (its primary gesture, usually a single left click; such a host reports no
// double click) and kContextMenu (a host that draws no menu of its own asks the item for one; the
// tray has then already opened its menu at the pointer where the display allows it). Gestures with
// no meaning to the program (a middle click, the wheel) are answered and not reported.
struct TrayActivation {
  enum class Kind { kMenuItem, kLeftClick, kRightClick, kDoubleClick, kActivate, kContextMenu };
  Kind kind = Kind::kMenuItem;
  std::string item_id;  // kMenuItem: the chosen item's id, exactly as given in TrayOptions
  int x = 0, y = 0;     // the other kinds: the pointer position in screen pixels, as the host says
  int icon_width = 0, icon_height = 0;  // where known (XEmbed); else 0
};

using TrayCallback = std::function<void(const TrayActivation& activation)>;

// A shown tray icon. Destroying it removes the icon and its menu.
class Tray {
 public:
  virtual ~Tray() = default;

  // Whether a tray host of the desktop shows the icon now. Desktops without one exist (and one may
  // start after the program, or go away): the icon and its menu are then out of the user's reach.
  virtual bool shown_by_host() const = 0;
  // `callback` runs each time shown_by_host() changes, with its new value; it replaces an earlier
  // one.
  virtual void on_host_change(std::function<void(bool shown)> callback) = 0;
};

// Shows the icon with its menu until the returned Tray is destroyed; `callback` runs for every
// interaction, in the order they occur. nullptr with `err` set when the icon cannot be made (a
// picture of the wrong size, an empty id, no place to keep the picture).
std::unique_ptr<Tray> create_tray(const TrayOptions& options, TrayCallback callback,
                                  std::string* err);

}  // namespace lv::platform
