// Follows a StatusNotifier watcher on the real session bus and the XEmbed tray selection on the
// real display. The watcher here is the test's own, since no desktop's can be made to run without a
// host or to lose its host on cue; the e2e tests meet real trays.
#include "platform/tray/tray_host.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool) clash with names in the test framework's headers.
#include <gdk/gdkx.h>

namespace lv::platform {
namespace {

constexpr char kWatcherXml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// A watcher on a connection and thread of its own, so that the watch's blocking reads at start are
// answered while the test's thread waits in them.
class TestWatcher {
 public:
  explicit TestWatcher(bool host) : host_(host) {
    thread_ = std::thread([this] { run(); });
    while (!owned_ && !failed_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TestWatcher() {
    g_main_context_invoke(context_, &TestWatcher::quit, this);
    thread_.join();
  }
  bool failed() const { return failed_; }

  // Registers a host and says so the way watchers do.
  void register_host() { g_main_context_invoke(context_, &TestWatcher::announce, this); }

 private:
  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, &TestWatcher::get_property, nullptr, {}};
    const guint object = connection_ == nullptr
                             ? 0
                             : g_dbus_connection_register_object(
                                   connection_, "/StatusNotifierWatcher", node->interfaces[0],
                                   &vtable, this, nullptr, nullptr);
    if (object == 0) {
      failed_ = true;
    } else {
      owner_ = g_bus_own_name_on_connection(
          connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<TestWatcher*>(self)->owned_ = true;
          },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<TestWatcher*>(self)->failed_ = true;
          },
          this, nullptr);
      g_main_loop_run(loop_);
      g_bus_unown_name(owner_);
      g_dbus_connection_unregister_object(connection_, object);
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }
    g_dbus_node_info_unref(node);
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
  }

  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GError**, gpointer self) {
    return g_variant_new_boolean(static_cast<TestWatcher*>(self)->host_);
  }
  static gboolean announce(gpointer data) {
    auto* self = static_cast<TestWatcher*>(data);
    self->host_ = true;
    g_dbus_connection_emit_signal(self->connection_, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered",
                                  nullptr, nullptr);
    return G_SOURCE_REMOVE;
  }
  static gboolean quit(gpointer data) {
    g_main_loop_quit(static_cast<TestWatcher*>(data)->loop_);
    return G_SOURCE_REMOVE;
  }

  std::atomic<bool> host_;
  std::atomic<bool> owned_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint owner_ = 0;
};

// An XEmbed tray manager as far as the watch can tell: the owner of the screen's tray selection.
class TestManager {
 public:
  TestManager() : widget_(gtk_invisible_new()) {
    gtk_widget_realize(widget_);
    const std::string name =
        "_NET_SYSTEM_TRAY_S" +
        std::to_string(DefaultScreen(gdk_x11_display_get_xdisplay(gdk_display_get_default())));
    owned_ = gtk_selection_owner_set(widget_, gdk_atom_intern(name.c_str(), FALSE),
                                     GDK_CURRENT_TIME) != FALSE;
  }
  ~TestManager() { gtk_widget_destroy(widget_); }
  bool owned() const { return owned_; }

 private:
  GtkWidget* widget_;
  bool owned_ = false;
};

// What the watch answers: {StatusNotifier host, XEmbed tray}.
using Hosts = std::pair<bool, bool>;

Hosts hosts_of(const TrayHostWatch& watch) {
  return {watch.status_notifier_host(), watch.xembed_tray()};
}

// Runs the main loop until the last answer told is `want`, or five seconds pass.
void wait_for(const std::vector<Hosts>& seen, Hosts want) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((seen.empty() || seen.back() != want) && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(TrayHostWatch, FollowsTrayManagersWatchersAndTheirHosts) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  std::vector<Hosts> seen;
  size_t told = 0;
  {
    TrayHostWatch watch([&] { seen.push_back(hosts_of(watch)); });
    EXPECT_EQ(hosts_of(watch), Hosts(false, false)) << "no tray of any kind";

    auto manager = std::make_unique<TestManager>();
    ASSERT_TRUE(manager->owned());
    wait_for(seen, {false, true});
    ASSERT_EQ(seen, (std::vector<Hosts>{{false, true}})) << "an XEmbed manager";

    // A watcher without a host shows nothing: no call, as neither answer changed.
    auto watcher = std::make_unique<TestWatcher>(false);
    ASSERT_FALSE(watcher->failed());
    watcher->register_host();
    wait_for(seen, {true, true});
    ASSERT_EQ(seen, (std::vector<Hosts>{{false, true}, {true, true}}));

    // A watch made now finds the host at once: the start flag is judged before the loop runs.
    {
      TrayHostWatch late([] {});
      EXPECT_EQ(hosts_of(late), Hosts(true, true));
    }

    watcher.reset();
    wait_for(seen, {false, true});
    EXPECT_EQ(seen.back(), Hosts(false, true)) << "the watcher went";
    manager.reset();
    wait_for(seen, {false, false});
    EXPECT_EQ(hosts_of(watch), Hosts(false, false)) << "the manager went";
    told = seen.size();
  }
  // A destroyed watch calls nothing, whatever arrives afterwards.
  TestManager after;
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(seen.size(), told);
}

}  // namespace
}  // namespace lv::platform
