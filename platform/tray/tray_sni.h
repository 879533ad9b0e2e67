// The tray icon as a StatusNotifier item (org.kde.StatusNotifierItem) on the session bus.
//
// The item lives at kStatusNotifierItemPath of the connection's own name and registers itself with
// the StatusNotifierWatcher, again whenever a watcher appears (a panel that starts after the
// program, or restarts). Its menu is exported separately (tray_menu.h); ItemIsMenu is false, so a
// host's primary click is an activation, not a request for the menu.
//
// Threads: made, used and destroyed on the main thread; callbacks run there from the main loop.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>

namespace lv::platform {

inline constexpr char kStatusNotifierItemPath[] = "/StatusNotifierItem";

struct StatusNotifierOptions {
  std::string id;         // the item's Id; not shown
  std::string icon_name;  // a name in the icon theme, or empty
  // The picture: width x height pixels, ARGB32 in network byte order (A, R, G, B bytes).
  int icon_width = 0, icon_height = 0;
  std::string icon_argb;
  std::string menu_path;  // the dbusmenu object on the same connection
};

// What a host asked for. kActivate is the primary gesture, kContextMenu the request for the menu
// from a host that draws none; the pointer position is the host's.
enum class StatusNotifierRequest { kActivate, kContextMenu };

using StatusNotifierCallback = std::function<void(StatusNotifierRequest request, int x, int y)>;

class StatusNotifierItem {
 public:
  // Exports the item on `bus` (which it keeps a reference to) and registers it with the watcher
  // when one runs. False from exported() when the object path is taken on this connection.
  StatusNotifierItem(GDBusConnection* bus, StatusNotifierOptions options,
                     StatusNotifierCallback callback);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  bool exported() const { return object_ != 0; }

 private:
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError** error, gpointer self);
  static void on_watcher(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);

  GVariant* pixmap() const;

  GDBusConnection* bus_;
  StatusNotifierOptions options_;
  StatusNotifierCallback callback_;
  GCancellable* cancellable_;
  guint object_ = 0;
  guint watcher_watch_ = 0;
};

// The 4-bytes-a-pixel RGBA picture as the item's ARGB32 in network byte order.
std::string rgba_to_network_argb(std::string_view rgba);

}  // namespace lv::platform
