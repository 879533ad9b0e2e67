/*
 * Serves the StatusNotifierItem interface at a fixed path on a session-bus connection. Property
 * reads are answered from the stored options, and everything the tray leaves unused gets fixed
 * values, empty strings or empty pixmap lists. Activate and ContextMenu calls are answered at
 * once, then passed to the callback. A watch on the watcher's name registers the item again each
 * time a watcher owner appears. The cancellable, cancelled in the destructor, abandons
 * registration calls that are still pending.
 */
#include "platform/tray/tray_sni.h"

#include <string_view>
#include <utility>

namespace lv::platform {
namespace {

// Appears only in the error text for an unknown property.
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// Parsed in the constructor. Only interfaces[0] is registered, so this must stay the first and
// only interface in the node.
constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// An empty a(iiay) array that tells a host there is no picture. It serves the overlay and
// attention pixmaps and the tooltip's icon.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

std::string rgba_to_network_argb(std::string_view rgba) {
  // The length is rounded down to whole pixels, so a trailing partial pixel is dropped: 10 bytes
  // give 8.
  std::string argb(rgba.size() - rgba.size() % 4, '\0');
  for (size_t i = 0; i < argb.size(); i += 4) {
    // Each pixel R,G,B,A becomes A,R,G,B: the bytes 10 20 30 40 become 40 10 20 30.
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, StatusNotifierOptions options,
                                       StatusNotifierCallback callback)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      options_(std::move(options)),
      callback_(std::move(callback)),
      cancellable_(g_cancellable_new()) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  // Static because GDBus keeps using the vtable for as long as the object stays registered. With
  // no set_property handler, every property is read-only.
  static const GDBusInterfaceVTable vtable = {
      &StatusNotifierItem::on_method, &StatusNotifierItem::on_property, nullptr, {}};
  // Zero when the path is already registered on this connection; exported() reports that, and no
  // watcher watch is started.
  object_ = g_dbus_connection_register_object(bus_, kStatusNotifierItemPath, node->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  if (object_ == 0) return;
  // Called at once when a watcher already runs, and again for every watcher that takes the name
  // later: each one starts with an empty list.
  watcher_watch_ =
      g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     &StatusNotifierItem::on_watcher, nullptr, this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
  // Cancelled first, so registration calls still in flight are abandoned before the connection
  // reference is dropped.
  g_cancellable_cancel(cancellable_);
  // Unwatched before unregistering, so no new registration starts for an object that is about to
  // go.
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  if (object_ != 0) g_dbus_connection_unregister_object(bus_, object_);
  g_object_unref(cancellable_);
  g_object_unref(bus_);
}

void StatusNotifierItem::on_watcher(GDBusConnection* bus, const gchar*, const gchar* owner,
                                    gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Registered by path: the watcher pairs it with our connection's own name, which is what every
  // watcher and host understands without a well-known name of ours on the bus.
  g_dbus_connection_call(bus, owner, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", kStatusNotifierItemPath), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, item->cancellable_, nullptr, nullptr);
}

void StatusNotifierItem::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string_view name(method);
  gint x = 0, y = 0;
  // Only these two methods carry coordinates. SecondaryActivate and Scroll are answered with an
  // empty reply and otherwise ignored.
  if (name == "Activate" || name == "ContextMenu") g_variant_get(parameters, "(ii)", &x, &y);
  // The host has its answer before the program acts: an action may take long (a window to map) or
  // end the process.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Activate") {
    item->callback_(StatusNotifierRequest::kActivate, x, y);
  } else if (name == "ContextMenu") {
    item->callback_(StatusNotifierRequest::kContextMenu, x, y);
  }
}

GVariant* StatusNotifierItem::pixmap() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // A byte array over icon_argb, which lives in options_ for as long as the item does.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, options_.icon_argb.data(),
                                              options_.icon_argb.size(), 1);
  // One entry: width, height and the bytes; the '@' takes the ready-made byte variant as it is.
  g_variant_builder_add(&builder, "(ii@ay)", options_.icon_width, options_.icon_height, bytes);
  return g_variant_builder_end(&builder);
}

GVariant* StatusNotifierItem::on_property(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar*, const gchar* property, GError** error,
                                          gpointer self) {
  const auto* item = static_cast<const StatusNotifierItem*>(self);
  const std::string_view name(property);
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(item->options_.id.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  // 0: no window is tied to the item.
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "Menu") return g_variant_new_object_path(item->options_.menu_path.c_str());
  // FALSE sends a host's primary click to Activate instead of opening the menu.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "IconName") return g_variant_new_string(item->options_.icon_name.c_str());
  if (name == "IconPixmap") return item->pixmap();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "Title" || name == "IconThemePath" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), "", "");
  // Any name outside the list above becomes a D-Bus UnknownProperty error, and null is the failed
  // answer.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s on %s", property,
              kItemInterface);
  return nullptr;
}

}  // namespace lv::platform
