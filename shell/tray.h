// The system tray as the shell offers it to the program: one icon with one menu.
#pragma once

#include <string>
#include <vector>

namespace lv::shell {

struct TrayMenuEntry {
  enum class Kind { kItem, kSeparator };
  Kind kind = Kind::kItem;
  std::string id;     // items only
  std::string title;  // items only
};

struct TrayMenu {
  std::vector<TrayMenuEntry> entries;
};

// What the shell reports for each interaction with the icon.
struct TrayEvent {
  enum class Kind { kMenuItem, kLeftClick, kRightClick, kDoubleClick };
  Kind kind = Kind::kMenuItem;
  std::string tray_id;
  std::string item_id;  // kMenuItem only
  int x = 0, y = 0;     // click kinds: where; ignored by the program
  int icon_width = 0, icon_height = 0;
};

}  // namespace lv::shell
