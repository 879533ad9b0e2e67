// The parts of the webview engine that act on the GTK window around a webview: the window hook
// (size, state, focus, position, destruction) and file drops onto the webview.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview.h"

namespace lv::platform {
namespace {

// Key under which a window's Subclass is kept as object data, so that install finds the existing
// one and connects the window's signals only once.
constexpr char kSubclassKey[] = "lv-window-subclass";

using Kind = WindowHookMessage::Kind;
using SizeState = WindowHookMessage::SizeState;

// The hooks of one window, with the signal connections that feed them.
struct Subclass {
  // Hooks by id: setting a hook with an id already present replaces it, and send runs them in
  // ascending id order because std::map is ordered.
  std::map<uint32_t, WindowHook> hooks;
  // Set by the first destroy emission; after that kDestroy is not sent again and
  // set_window_subclass refuses new hooks.
  bool destroyed = false;

  void send(const WindowHookMessage& message) {
    // A hook may install or replace hooks while it runs.
    std::vector<WindowHook> current;
    // Because hooks run from this copy, a hook added during the loop first runs on the next
    // message, and a replaced hook still gets this message.
    for (auto& [id, hook] : hooks) current.push_back(hook);
    for (auto& hook : current) hook(message);
    // The hooks (and what they hold) go with the window.
    if (message.kind == Kind::kDestroy) hooks.clear();
  }
};

// Before the window is realized there is no GdkWindow, so it reports kRestored. Iconified is
// tested first, so a window that is both minimized and maximized reports kMinimized.
SizeState size_state(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState(0);
  if (state & GDK_WINDOW_STATE_ICONIFIED) return SizeState::kMinimized;
  if (state & GDK_WINDOW_STATE_MAXIMIZED) return SizeState::kMaximized;
  return SizeState::kRestored;
}

WindowHookMessage size_message(GtkWidget* window, SizeState state) {
  // Sizes come from client_rect, the GTK window size, so they carry no origin or border offsets.
  Rect client = client_rect(NativeHandle{NativeHandleKind::kGtk, window});
  WindowHookMessage message;
  message.kind = Kind::kSize;
  message.size_state = state;
  message.client_width = client.width;
  message.client_height = client.height;
  return message;
}

// The Subclass is owned by the window's object data and is deleted by the destroy notify when that
// data goes. The signal handlers keep only its raw pointer.
Subclass* install(GtkWidget* window) {
  auto* subclass = static_cast<Subclass*>(g_object_get_data(G_OBJECT(window), kSubclassKey));
  if (subclass != nullptr) return subclass;
  subclass = new Subclass;
  g_object_set_data_full(
      G_OBJECT(window), kSubclassKey, subclass,
      +[](gpointer data) { delete static_cast<Subclass*>(data); });
  // size-allocate runs on every layout pass, so hooks can get several kSize messages with
  // unchanged sizes.
  g_signal_connect(window, "size-allocate",
                   G_CALLBACK(+[](GtkWidget* w, GdkRectangle*, gpointer data) {
                     static_cast<Subclass*>(data)->send(size_message(w, size_state(w)));
                   }),
                   subclass);
  g_signal_connect(
      window, "window-state-event",
      G_CALLBACK(+[](GtkWidget* w, GdkEventWindowState* event, gpointer data) -> gboolean {
        const auto changed = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED;
        // Only a change in the iconified or maximized bits is reported; a change to any other
        // state bit alone is ignored. Returning FALSE leaves the event to GTK's own handlers.
        if ((event->changed_mask & changed) == 0) return FALSE;
        SizeState state = SizeState::kRestored;
        // The state is taken from the event rather than from size_state, and minimized wins over
        // maximized here too.
        if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) {
          state = SizeState::kMinimized;
        } else if (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) {
          state = SizeState::kMaximized;
        }
        static_cast<Subclass*>(data)->send(size_message(w, state));
        return FALSE;
      }),
      subclass);
  g_signal_connect(window, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer data) -> gboolean {
                     // A focus message carries only its kind; sizes and state stay at their
                     // defaults.
                     static_cast<Subclass*>(data)->send({Kind::kSetFocus});
                     return FALSE;
                   }),
                   subclass);
  // configure-event fires for moves and resizes alike, and the message carries no coordinates.
  g_signal_connect(window, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer data) -> gboolean {
                     static_cast<Subclass*>(data)->send({Kind::kPositionChanged});
                     return FALSE;
                   }),
                   subclass);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* subclass = static_cast<Subclass*>(data);
                     // The flag keeps kDestroy to at most one delivery, even if destroy is emitted
                     // again for the same window.
                     if (subclass->destroyed) return;
                     subclass->destroyed = true;
                     subclass->send({Kind::kDestroy});
                   }),
                   subclass);
  return subclass;
}

GtkWidget* gtk_window_of(const NativeHandle& handle) {
  // Only a kGtk handle pointing at a GtkWindow is accepted; any other widget gives nullptr, which
  // callers treat as failure or emptiness.
  if (handle.kind != NativeHandleKind::kGtk || handle.handle == nullptr) return nullptr;
  if (!GTK_IS_WINDOW(handle.handle)) return nullptr;
  return GTK_WIDGET(handle.handle);
}

// --- File drops ------------------------------------------------------------------------------

std::optional<std::vector<std::string>> file_paths(GtkSelectionData* data) {
  // A negative length means no data was delivered for the request.
  if (data == nullptr || gtk_selection_data_get_length(data) < 0) return std::nullopt;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return std::nullopt;
  std::vector<std::string> paths;
  bool any = false;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    // URIs that are not local files, such as http ones, give nullptr and are skipped.
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path == nullptr) continue;
    any = true;
    paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  // When nothing converted to a path, including an empty list, the result is nullopt rather than
  // an empty vector, so targets can tell "no files" from an empty drop.
  if (!any) return std::nullopt;
  return paths;
}

// Checks only the advertised targets, without fetching any data, so it can run on every motion.
bool offers_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* it = gdk_drag_context_list_targets(context); it != nullptr; it = it->next) {
    if (GDK_POINTER_TO_ATOM(it->data) == uri_list) return true;
  }
  return false;
}

// Takes every drag over one widget in place of the widget's own handling.
class DropSite {
 public:
  DropSite(GtkWidget* widget, std::shared_ptr<DropTarget> target) : target_(std::move(target)) {
    // A weak reference lets the destructor skip disconnecting when the widget is already
    // finalized. `this` is the handler data, so the connections must not outlive the DropSite.
    g_weak_ref_init(&widget_, widget);
    handlers_ = {
        g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), this),
        g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), this),
        g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), this),
        g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), this),
    };
  }
  ~DropSite() {
    // The pending idle callback holds `this`, so it is removed before the object goes away.
    if (leave_source_ != 0) g_source_remove(leave_source_);
    if (auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(&widget_))) {
      for (gulong id : handlers_) g_signal_handler_disconnect(widget, id);
      g_object_unref(widget);
    }
    g_weak_ref_clear(&widget_);
  }

 private:
  // kEntering waits for the URI data before calling drag_enter; kEntered means drag_enter was
  // called; kDropping waits for the data a drop asked for.
  enum class State { kIdle, kEntering, kEntered, kDropping };

  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, int, int, guint time,
                            gpointer data) {
    auto* self = static_cast<DropSite*>(data);
    // Motion after a leave means the pointer came back, so the pending leave is dropped and the
    // state kept, and drag_enter is not repeated.
    self->cancel_pending_leave();
    switch (self->state_) {
      case State::kIdle:
        if (offers_uri_list(context)) {
          self->state_ = State::kEntering;
          gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
          // Until the paths arrive the drag is refused; on_data sets the real status.
          gdk_drag_status(context, GdkDragAction(0), time);
        } else {
          self->state_ = State::kEntered;
          self->copy_ = self->target_->drag_enter(std::nullopt);
          self->status(context, time);
        }
        break;
      case State::kEntering:
        gdk_drag_status(context, GdkDragAction(0), time);
        break;
      case State::kEntered:
        self->copy_ = self->target_->drag_over();
        self->status(context, time);
        break;
      case State::kDropping:
        break;
    }
    // Returning TRUE claims the motion so the widget's own drag handling does not run.
    return TRUE;
  }

  // GTK also sends a leave just before a drop; the leave is reported only when no drop follows.
  static void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<DropSite*>(data);
    // Stopping emission keeps the leave from reaching the widget's own handler.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (self->state_ == State::kIdle || self->leave_source_ != 0) return;
    self->leave_source_ = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<DropSite*>(data);
          self->leave_source_ = 0;
          // If the data never arrived (kEntering), the target was never entered, so no drag_leave
          // is sent.
          bool entered = self->state_ == State::kEntered;
          self->state_ = State::kIdle;
          if (entered) self->target_->drag_leave();
          return G_SOURCE_REMOVE;
        },
        self);
  }

  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, int, int, guint time,
                          gpointer data) {
    auto* self = static_cast<DropSite*>(data);
    // Cancels the leave GTK sent just before this drop, so the target sees drop without a
    // preceding drag_leave.
    self->cancel_pending_leave();
    if (offers_uri_list(context)) {
      self->state_ = State::kDropping;
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else {
      self->state_ = State::kIdle;
      // A drop without a URI list still reaches the target, with nullopt, and is finished as
      // failed.
      self->target_->drop(std::nullopt);
      gtk_drag_finish(context, FALSE, FALSE, time);
    }
    return TRUE;
  }

  static void on_data(GtkWidget* widget, GdkDragContext* context, int, int,
                      GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* self = static_cast<DropSite*>(data);
    // Data requested by this site is handled here only; the widget never sees it.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto paths = file_paths(selection);
    // Data that arrives in kIdle or kEntered, for example after the leave ran, is ignored.
    if (self->state_ == State::kEntering) {
      self->state_ = State::kEntered;
      self->copy_ = self->target_->drag_enter(paths);
      self->status(context, time);
    } else if (self->state_ == State::kDropping) {
      self->state_ = State::kIdle;
      self->target_->drop(paths);
      // The drop is reported successful only when at least one local file path was found.
      gtk_drag_finish(context, paths.has_value(), FALSE, time);
    }
  }

  void status(GdkDragContext* context, guint time) {
    // The target's answer from drag_enter or drag_over picks between copy and refusing the drag.
    gdk_drag_status(context, copy_ ? GDK_ACTION_COPY : GdkDragAction(0), time);
  }

  void cancel_pending_leave() {
    if (leave_source_ == 0) return;
    g_source_remove(leave_source_);
    leave_source_ = 0;
  }

  GWeakRef widget_;
  std::shared_ptr<DropTarget> target_;
  std::vector<gulong> handlers_;
  State state_ = State::kIdle;
  bool copy_ = false;
  guint leave_source_ = 0;
};

class GtkDropRegistration : public DropRegistration {
 public:
  // Dropping the registration destroys its sites, which disconnects their handlers.
  std::vector<std::unique_ptr<DropSite>> sites;
};

}  // namespace

bool set_window_subclass(const NativeHandle& handle, uint32_t id, WindowHook hook) {
  GtkWidget* window = gtk_window_of(handle);
  if (window == nullptr || gtk_widget_in_destruction(window)) return false;
  Subclass* subclass = install(window);
  // install can return the Subclass of a window whose destroy already ran, so this second check is
  // needed.
  if (subclass->destroyed) return false;
  subclass->hooks[id] = std::move(hook);
  return true;
}

Rect client_rect(const NativeHandle& handle) {
  GtkWidget* window = gtk_window_of(handle);
  if (window == nullptr) return {};
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  return Rect{0, 0, width, height};
}

std::shared_ptr<DropRegistration> register_drop_targets(
    const NativeHandle& handle, const std::function<std::shared_ptr<DropTarget>()>& make_target) {
  auto registration = std::make_shared<GtkDropRegistration>();
  GtkWidget* window = gtk_window_of(handle);
  // A non-window handle, or a window without a child, gives an empty registration, and make_target
  // is never called.
  if (window == nullptr) return registration;
  // Only the window's direct child gets a drop site; deeper widgets are not covered.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (child != nullptr)
    registration->sites.push_back(std::make_unique<DropSite>(child, make_target()));
  return registration;
}

}  // namespace lv::platform
