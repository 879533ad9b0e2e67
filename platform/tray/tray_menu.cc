/*
 * Builds one GTK popup menu and, when export is asked for, a matching dbusmenu tree from the same
 * list of lines. Each item in either form keeps its line's id, so choosing it in either form hands
 * that id to `chosen_`. The GTK menu is held by a sunk reference until the destructor. The
 * dbusmenu root goes to a server at kTrayMenuPath. pop_up opens the GTK menu only on X11, either
 * from the button event that asked for it or from a secondary-button press made up at the pointer.
 */
#include "platform/tray/tray_menu.h"

#include <gdk/gdkx.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <utility>

namespace lv::platform {
namespace {

// Key under which each GTK item and each dbusmenu item holds a g_strdup copy of its line's id,
// freed by g_free together with the object.
constexpr char kItemIdKey[] = "lv-tray-item-id";

// dbusmenu labels mark the mnemonic with '_'; the titles are shown as they stand.
std::string dbusmenu_label(const std::string& title) {
  // Every '_' is doubled so that none of them is read as a mnemonic mark: the title "a_b" becomes
  // the label "a__b".
  std::string label;
  for (char c : title) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

// Reads back the id stored under kItemIdKey. An object without one gives "" instead of null, so
// `chosen_` always gets a valid string.
const char* item_id(gpointer item) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  return id != nullptr ? id : "";
}

}  // namespace

// Hidden behind a pointer so the header needs no dbusmenu include; it exists only when
// export_on_bus was true.
struct TrayMenu::Exported {
  DbusmenuServer* server = nullptr;
};

TrayMenu::TrayMenu(const std::vector<TrayMenuLine>& lines, bool export_on_bus,
                   std::function<void(const std::string& id)> chosen)
    : chosen_(std::move(chosen)) {
  popup_ = gtk_menu_new();
  // Sinking the floating reference makes the menu ours; the destructor's gtk_widget_destroy and
  // g_object_unref end it.
  g_object_ref_sink(popup_);
  // A null root means no export: the loop then builds only the GTK side and returns before any
  // server is made.
  DbusmenuMenuitem* root = export_on_bus ? dbusmenu_menuitem_new() : nullptr;
  for (const TrayMenuLine& line : lines) {
    GtkWidget* widget = line.separator ? gtk_separator_menu_item_new()
                                       : gtk_menu_item_new_with_label(line.title.c_str());
    if (!line.separator) {
      g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(line.id.c_str()), g_free);
      // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK.
      // `this` rides along as user data, so the menu must outlive its widgets; the destructor
      // destroys popup_.
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                         static_cast<TrayMenu*>(self)->chosen_(item_id(item));
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(popup_), widget);
    if (root == nullptr) continue;

    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (line.separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE,
                                     DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                     dbusmenu_label(line.title).c_str());
      g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(line.id.c_str()), g_free);
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* chosen, guint, gpointer self) {
                         static_cast<TrayMenu*>(self)->chosen_(item_id(chosen));
                       }),
                       this);
    }
    dbusmenu_menuitem_child_append(root, item);
    // The root now holds the item, so our own reference is dropped here.
    g_object_unref(item);
  }
  gtk_widget_show_all(popup_);
  if (root == nullptr) return;
  exported_ = new Exported;
  exported_->server = dbusmenu_server_new(kTrayMenuPath);
  dbusmenu_server_set_root(exported_->server, root);
  // The server holds the tree from here on; its unref in the destructor ends the export.
  g_object_unref(root);
}

TrayMenu::~TrayMenu() {
  if (exported_ != nullptr) {
    g_object_unref(exported_->server);
    delete exported_;
  }
  gtk_widget_destroy(popup_);
  g_object_unref(popup_);
}

bool TrayMenu::pop_up(const GdkEvent* trigger) {
  GdkDisplay* display = gdk_display_get_default();
  // Only on X11; on Wayland or with no display this answers false and shows nothing.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  if (trigger != nullptr) {
    gtk_menu_popup_at_pointer(GTK_MENU(popup_), trigger);
    return true;
  }
  // No press of ours asked for it, so the menu takes its grab with a press made up at the pointer.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  if (pointer == nullptr || root == nullptr) return false;
  gint x = 0, y = 0;
  gdk_window_get_device_position(root, pointer, &x, &y, nullptr);
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  // The event gets its own reference to the root window, to match the release in gdk_event_free.
  press->button.window = GDK_WINDOW(g_object_ref(root));
  press->button.time = GDK_CURRENT_TIME;
  press->button.button = GDK_BUTTON_SECONDARY;
  press->button.x = press->button.x_root = x;
  press->button.y = press->button.y_root = y;
  gdk_event_set_device(press, pointer);
  // A 1x1 rectangle at the pointer. The menu's north-west corner is placed at the rectangle's
  // south-east corner, so the menu opens down and to the right of the pointer.
  const GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup_), root, &at, GDK_GRAVITY_SOUTH_EAST,
                         GDK_GRAVITY_NORTH_WEST, press);
  // Freed only after the popup call, which used it to take its grab.
  gdk_event_free(press);
  return true;
}

}  // namespace lv::platform
