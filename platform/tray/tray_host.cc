/*
 * Tracks two answers in one State record: whether the session bus's StatusNotifier watcher runs
 * and reports a registered host, and whether some X window owns the screen's system-tray
 * selection. The constructor reads both synchronously, then leaves the bus name watch, the
 * watcher's signals and the clipboard's owner-change signal to update them from the main loop.
 * update() compares both with the last values told and calls `changed` only on a difference;
 * `changed` is set last in the constructor, so the start-up reads never call it.
 */
#include "platform/tray/tray_host.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace lv::platform {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kWatcherInterface[] = "org.kde.StatusNotifierWatcher";
constexpr char kHostProperty[] = "IsStatusNotifierHostRegistered";
// A watcher that does not answer in this time is taken to show nothing; start-up waits no longer.
constexpr int kBusTimeoutMs = 1000;

}  // namespace

struct TrayHostWatch::State {
  std::function<void()> changed;
  bool last_status_notifier = false;
  bool last_xembed = false;

  GDBusConnection* bus = nullptr;
  GCancellable* cancellable = nullptr;
  guint name_watch = 0;
  guint signals = 0;
  std::string watcher;  // the watcher's unique bus name; empty while none runs
  bool host_registered = false;
  // Answers to reads of the host property can overtake one another; only the latest counts.
  unsigned reads = 0;

  GdkDisplay* display = nullptr;  // X11 only: no XEmbed elsewhere
  std::string manager_selection;
  GtkClipboard* manager_clipboard = nullptr;
  gulong owner_change = 0;
  bool manager = false;

  // A registered host counts only while a watcher is followed.
  bool status_notifier() const { return !watcher.empty() && host_registered; }

  void update() {
    if (status_notifier() == last_status_notifier && manager == last_xembed) return;
    last_status_notifier = status_notifier();
    last_xembed = manager;
    if (changed) changed();
  }

  // --- StatusNotifier watcher ---

  static bool host_value(GVariant* reply) {
    // The Get reply is a variant inside a tuple; a value of any type other than boolean counts as
    // no host.
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    const bool registered = g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) &&
                            g_variant_get_boolean(boxed) != FALSE;
    g_variant_unref(boxed);
    return registered;
  }

  GVariant* host_property_call() const {
    return g_variant_new("(ss)", kWatcherInterface, kHostProperty);
  }

  // Ties one asynchronous read to its number; allocated for each call and freed in on_host_read,
  // which GIO calls once, cancelled or not.
  struct Read {
    State* state;
    unsigned number;
  };

  void read_host_property() {
    // Numbering lets on_host_read drop an answer a later read has overtaken: with reads 1 and 2 in
    // flight and read 1 answering last, its answer is ignored because reads is 2.
    auto* read = new Read{this, ++reads};
    g_dbus_connection_call(bus, watcher.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties",
                           "Get", host_property_call(), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, cancellable, &State::on_host_read,
                           read);
  }

  static void on_host_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<Read*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // A cancelled call means the watch is being destroyed, and the short-circuit keeps State from
    // being touched; an empty watcher means it vanished after the read was sent. A failed call,
    // such as a timeout, counts as no host.
    if (!cancelled && read->number == read->state->reads && !read->state->watcher.empty()) {
      read->state->host_registered = reply != nullptr && host_value(reply);
      read->state->update();
    }
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
    delete read;
  }

  // Hosts come and go behind the watcher: it tells with its own signals or a property change,
  // depending on the implementation, so any signal it sends from its object means "read again".
  static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant*, gpointer data) {
    static_cast<State*>(data)->read_host_property();
  }

  // Moves the signal subscription to the new owner and forgets the host flag until a read answers;
  // an empty owner leaves nothing subscribed.
  void follow_watcher(const std::string& owner) {
    if (signals != 0) g_dbus_connection_signal_unsubscribe(bus, signals);
    signals = 0;
    watcher = owner;
    host_registered = false;
    if (owner.empty()) return;
    // Any interface and member from this owner at the watcher path; matching by owner name means
    // signals from a replaced watcher stop arriving.
    signals = g_dbus_connection_signal_subscribe(bus, owner.c_str(), nullptr, nullptr, kWatcherPath,
                                                 nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                 &State::on_watcher_signal, this, nullptr);
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                  gpointer data) {
    auto* state = static_cast<State*>(data);
    // The name watch can report the same owner probe_watcher already found; the follow is redone
    // only for a new owner, while the property is read again either way.
    if (state->watcher != owner) {
      state->follow_watcher(owner);
      state->update();
    }
    state->read_host_property();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->follow_watcher("");
    state->update();
  }

  // Where things stand at start, before the main loop runs.
  void probe_watcher() {
    GError* error = nullptr;
    // Each call blocks for up to kBusTimeoutMs; they run before the main loop, so the first
    // answers are ready when the constructor returns.
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
    if (owner == nullptr) {
      g_error_free(error);  // no watcher runs
      return;
    }
    const gchar* name = nullptr;
    g_variant_get(owner, "(&s)", &name);
    follow_watcher(name);
    g_variant_unref(owner);

    GVariant* reply = g_dbus_connection_call_sync(
        bus, watcher.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        host_property_call(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr,
        &error);
    // A watcher that cannot answer stays followed, but shows no host until a later read answers.
    if (reply == nullptr) {
      g_error_free(error);
      return;
    }
    host_registered = host_value(reply);
    g_variant_unref(reply);
  }

  // --- XEmbed tray manager ---

  bool manager_present() const {
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    const Atom selection =
        gdk_x11_get_xatom_by_name_for_display(display, manager_selection.c_str());
    // Any owning window counts as a tray manager; None means the selection is free.
    return XGetSelectionOwner(xdisplay, selection) != None;
  }

  // The toolkit reports every change of the selection's owner, its window's end included.
  static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->manager = state->manager_present();
    state->update();
  }

  void follow_manager() {
    GdkDisplay* default_display = gdk_display_get_default();
    // Off X11, or with no display, xembed stays false and no signal is connected, so owner_change
    // stays 0 for the destructor.
    if (default_display == nullptr || !GDK_IS_X11_DISPLAY(default_display)) return;
    display = default_display;
    manager_selection =
        "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(gdk_x11_display_get_xdisplay(display)));
    manager_clipboard =
        gtk_clipboard_get_for_display(display, gdk_atom_intern(manager_selection.c_str(), FALSE));
    owner_change = g_signal_connect(manager_clipboard, "owner-change",
                                    G_CALLBACK(&State::on_owner_change), this);
    manager = manager_present();
  }
};

TrayHostWatch::TrayHostWatch(std::function<void()> changed) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.follow_manager();

  GError* error = nullptr;
  state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (state.bus != nullptr) {
    state.cancellable = g_cancellable_new();
    // The synchronous probe comes before the name watch, so its result is in place before any
    // asynchronous callback.
    state.probe_watcher();
    state.name_watch = g_bus_watch_name_on_connection(
        state.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &State::on_watcher_appeared,
        &State::on_watcher_vanished, &state, nullptr);
  } else {
    g_error_free(error);  // no session bus: the XEmbed manager alone decides
  }

  // The last values start at what the probes found, so the first update calls `changed` only on a
  // real change.
  state.last_status_notifier = state.status_notifier();
  state.last_xembed = state.manager;
  state.changed = std::move(changed);
}

TrayHostWatch::~TrayHostWatch() {
  State& state = *state_;
  if (state.owner_change != 0)
    g_signal_handler_disconnect(state.manager_clipboard, state.owner_change);
  if (state.bus != nullptr) {
    // Cancelling first makes every pending on_host_read return without touching State, which is
    // freed right after; unwatching and unsubscribing then stop the callbacks that carry a pointer
    // to it.
    g_cancellable_cancel(state.cancellable);
    g_bus_unwatch_name(state.name_watch);
    if (state.signals != 0) g_dbus_connection_signal_unsubscribe(state.bus, state.signals);
    g_object_unref(state.cancellable);
    g_object_unref(state.bus);
  }
}

bool TrayHostWatch::status_notifier_host() const { return state_->status_notifier(); }

bool TrayHostWatch::xembed_tray() const { return state_->manager; }

}  // namespace lv::platform
