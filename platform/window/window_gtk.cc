// GTK 3 windows and the GLib main loop behind platform/window.h.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "platform/window/window.h"

namespace lv::platform {
namespace {

// Set by request_quit and consumed by run and pump_once, whose exchange(false) resets it, so each
// request ends one loop and run can be entered again afterwards. Being atomic, it can be written
// and read on different threads without a data race.
std::atomic<bool> quit_requested{false};

// Translates a hit-test code into the GDK edge for a resize drag. For example, HTBOTTOMRIGHT gives
// GDK_WINDOW_EDGE_SOUTH_EAST. For any other code *ok is false, and the returned edge is only a
// filler that callers must not use.
GdkWindowEdge edge_for(int hit_test, bool* ok) {
  *ok = true;
  switch (hit_test) {
    case HTLEFT:
      return GDK_WINDOW_EDGE_WEST;
    case HTRIGHT:
      return GDK_WINDOW_EDGE_EAST;
    case HTTOP:
      return GDK_WINDOW_EDGE_NORTH;
    case HTTOPLEFT:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case HTTOPRIGHT:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case HTBOTTOM:
      return GDK_WINDOW_EDGE_SOUTH;
    case HTBOTTOMLEFT:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case HTBOTTOMRIGHT:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    default:
      *ok = false;
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
}

// Cursor names are looked up by gdk_cursor_new_from_name. kDefault, and any enumerator without a
// case, falls through to "default".
const char* cursor_name(Cursor cursor) {
  switch (cursor) {
    case Cursor::kWest:
      return "w-resize";
    case Cursor::kEast:
      return "e-resize";
    case Cursor::kNorth:
      return "n-resize";
    case Cursor::kNorthWest:
      return "nw-resize";
    case Cursor::kNorthEast:
      return "ne-resize";
    case Cursor::kSouth:
      return "s-resize";
    case Cursor::kSouthWest:
      return "sw-resize";
    case Cursor::kSouthEast:
      return "se-resize";
    case Cursor::kDefault:
      break;
  }
  return "default";
}

// GDK child windows carry their own cursor, so it is set on the window and then on each descendant
// in depth order. Only the list returned by gdk_window_get_children is freed, not the child
// windows it points to.
void set_cursor_recursive(GdkWindow* window, GdkCursor* cursor) {
  gdk_window_set_cursor(window, cursor);
  GList* children = gdk_window_get_children(window);
  for (GList* it = children; it != nullptr; it = it->next) {
    set_cursor_recursive(static_cast<GdkWindow*>(it->data), cursor);
  }
  g_list_free(children);
}

// Owns one GTK toplevel and mirrors the "destroy" signal into destroyed_, so every method becomes
// a no-op or returns a neutral value once GTK has destroyed the window. Positions and sizes cross
// this interface in device pixels and are scaled to or from GDK's logical pixels.
class GtkTopLevel final : public Window {
 public:
  explicit GtkTopLevel(const WindowOptions& options) {
    widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Holds a reference of its own, released only in the destructor, so widget_ stays a valid
    // pointer even after GTK destroys the window.
    g_object_ref_sink(widget_);
    GtkWindow* window = GTK_WINDOW(widget_);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    // Geometry hints are set only when at least one minimum is given, and a missing side defaults
    // to 1. For example, min_width 400 with no min_height gives a minimum of 400x1.
    if (options.min_width || options.min_height) {
      GdkGeometry geometry{};
      geometry.min_width = options.min_width.value_or(1);
      geometry.min_height = options.min_height.value_or(1);
      gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_resizable(window, options.resizable);
    if (options.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, options.focus);
    // A themed icon named after the option wins. Otherwise the raw buffer is used only when it
    // holds exactly 32x32 RGBA pixels (4096 bytes, stride 128). Any other size leaves the window
    // without an icon.
    if (!options.icon_name.empty() &&
        gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), options.icon_name.c_str())) {
      gtk_window_set_icon_name(window, options.icon_name.c_str());
    } else if (options.icon_rgba.size() == 32u * 32u * 4u) {
      GBytes* bytes = g_bytes_new(options.icon_rgba.data(), options.icon_rgba.size());
      GdkPixbuf* icon =
          gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
      gtk_window_set_icon(window, icon);
      g_object_unref(icon);
      g_bytes_unref(bytes);
    }
    if (options.maximized) gtk_window_maximize(window);
    // The unary + turns each captureless lambda into a plain function pointer for G_CALLBACK, with
    // this passed as user data. The destructor disconnects these handlers while the widget is
    // still alive.
    g_signal_connect(widget_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkTopLevel*>(self)->on_destroy();
                     }),
                     this);
    // Returning TRUE stops GTK's default handler, which keeps the window open, so a callback
    // returning true vetoes the close. Without a callback GTK destroys the window, which fires
    // "destroy" and so on_destroy.
    g_signal_connect(widget_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto& callback = static_cast<GtkTopLevel*>(self)->close_requested_;
                       return callback && callback() ? TRUE : FALSE;
                     }),
                     this);
    g_signal_connect(
        widget_, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
          static_cast<GtkTopLevel*>(self)->on_window_state(*event);
          return FALSE;
        }),
        this);
    if (options.visible) {
      gtk_widget_show(widget_);
      if (options.focus) gtk_window_present(window);
    }
  }

  // Handlers are disconnected before destroying, so the "destroy" signal does not reach on_destroy
  // and its callbacks while this object is being torn down.
  ~GtkTopLevel() override {
    if (!destroyed_) {
      g_signal_handlers_disconnect_by_data(widget_, this);
      gtk_widget_destroy(widget_);
    }
    g_object_unref(widget_);
  }

  void show() override {
    if (!destroyed_) gtk_widget_show(widget_);
  }
  void hide() override {
    if (!destroyed_) gtk_widget_hide(widget_);
  }
  bool is_visible() const override { return !destroyed_ && gtk_widget_get_visible(widget_); }
  void focus() override {
    if (!destroyed_) gtk_window_present(GTK_WINDOW(widget_));
  }
  void minimize() override {
    if (!destroyed_) gtk_window_iconify(GTK_WINDOW(widget_));
  }
  void restore() override {
    if (!destroyed_) gtk_window_deiconify(GTK_WINDOW(widget_));
  }
  void toggle_maximize() override {
    if (destroyed_) return;
    if (is_maximized()) {
      gtk_window_unmaximize(GTK_WINDOW(widget_));
    } else {
      gtk_window_maximize(GTK_WINDOW(widget_));
    }
  }
  // Maximised when either the last window-state event said so or GTK reports it.
  bool is_maximized() const override {
    return !destroyed_ && (maximized_ || gtk_window_is_maximized(GTK_WINDOW(widget_)));
  }
  bool is_decorated() const override {
    return !destroyed_ && gtk_window_get_decorated(GTK_WINDOW(widget_));
  }
  bool is_resizable() const override {
    return !destroyed_ && gtk_window_get_resizable(GTK_WINDOW(widget_));
  }

  // The frame extents include the decorations and are in logical pixels, so they are multiplied by
  // the window's scale. For example, at scale 2 an x of 100 becomes 200. The result is nullopt
  // before the widget is realised, when it has no GdkWindow yet.
  std::optional<Rect> rect() const override {
    if (destroyed_) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(widget_);
    if (gdk == nullptr) return std::nullopt;
    GdkRectangle extents{};
    gdk_window_get_frame_extents(gdk, &extents);
    const int s = gdk_window_get_scale_factor(gdk);
    return Rect{extents.x * s, extents.y * s, extents.width * s, extents.height * s};
  }

  double scale() const override {
    if (destroyed_) return 1.0;
    return gtk_widget_get_scale_factor(widget_);
  }

  void set_cursor(Cursor cursor) override {
    if (destroyed_) return;
    GdkWindow* gdk = gtk_widget_get_window(widget_);
    if (gdk == nullptr) return;
    GdkCursor* native = gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_name(cursor));
    set_cursor_recursive(gdk, native);
    if (native != nullptr) g_object_unref(native);
  }

  // screen_point is in device pixels and is divided by the integer scale for GDK. For example,
  // (800, 600) at scale 2 starts the drag at (400, 300) with button 1.
  void begin_resize_drag(int hit_test, Point screen_point) override {
    bool ok = false;
    const GdkWindowEdge edge = edge_for(hit_test, &ok);
    if (destroyed_ || !ok) return;
    const int s = static_cast<int>(scale());
    gtk_window_begin_resize_drag(GTK_WINDOW(widget_), edge, 1, screen_point.x / s,
                                 screen_point.y / s, GDK_CURRENT_TIME);
  }

  // Starts the move from the pointer's current position rather than from an event position,
  // converted back to logical pixels by the window's scale.
  void begin_move_drag() override {
    if (destroyed_) return;
    const Point at = cursor_position();
    const int s = static_cast<int>(scale());
    gtk_window_begin_move_drag(GTK_WINDOW(widget_), 1, at.x / s, at.y / s, GDK_CURRENT_TIME);
  }

  // The handle becomes null once the window is destroyed, which makes extend_frame and other users
  // of it return early.
  NativeHandle native_handle() const override {
    return NativeHandle{NativeHandleKind::kGtk, destroyed_ ? nullptr : widget_};
  }

  // gtk_widget_destroy emits "destroy", so destroyed_ is set by on_destroy rather than here.
  bool destroy() override {
    if (destroyed_) return false;
    gtk_widget_destroy(widget_);
    return true;
  }
  bool is_destroyed() const override { return destroyed_; }

  // A callback added after destruction never runs, because on_destroy has already emptied the list
  // and returns early on later calls.
  void on_destroyed(DestroyedCallback callback) override {
    destroyed_callbacks_.push_back(std::move(callback));
  }
  void set_close_requested(CloseRequestedCallback callback) override {
    close_requested_ = std::move(callback);
  }

  void on_maximized_changed(MaximizedCallback callback) override {
    maximized_callbacks_.push_back(std::move(callback));
  }

 private:
  // maximized_ follows every state event, but the callbacks run only when the maximised bit itself
  // changed.
  void on_window_state(const GdkEventWindowState& event) {
    maximized_ = (event.new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    if ((event.changed_mask & GDK_WINDOW_STATE_MAXIMIZED) == 0) return;
    // A copy: a callback may register another.
    std::vector<MaximizedCallback> callbacks = maximized_callbacks_;
    for (auto& callback : callbacks) callback(maximized_);
  }

  // destroyed_ is set before the callbacks, so they already see is_destroyed() as true. Swapping
  // the list out runs each callback once and frees what it captured.
  void on_destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    std::vector<DestroyedCallback> callbacks;
    callbacks.swap(destroyed_callbacks_);
    for (auto& callback : callbacks) callback();
  }

  GtkWidget* widget_ = nullptr;
  bool destroyed_ = false;
  bool maximized_ = false;
  std::vector<DestroyedCallback> destroyed_callbacks_;
  CloseRequestedCallback close_requested_;
  std::vector<MaximizedCallback> maximized_callbacks_;
};

}  // namespace

// make_shared either returns a window or throws, so the result is never null here.
std::shared_ptr<Window> create_window(const WindowOptions& options) {
  return std::make_shared<GtkTopLevel>(options);
}

void extend_frame(Window& window, int left, int right, int top, int bottom) {
  // GTK draws a shadow only around client-side decorations; a frameless window gets one from the
  // compositor when it asks for a frame extent. Without a compositor there is nothing to do.
  NativeHandle handle = window.native_handle();
  // Works only on a live GTK window, since a destroyed one yields a null handle.
  if (handle.kind != NativeHandleKind::kGtk || handle.handle == nullptr) return;
  GtkWidget* widget = static_cast<GtkWidget*>(handle.handle);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (screen == nullptr || !gdk_screen_is_composited(screen)) return;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk != nullptr) gdk_window_set_shadow_width(gdk, left, right, top, bottom);
}

// gdk_device_get_position reports logical pixels, which are scaled by the monitor under the
// pointer. The result is (0, 0) when there is no display, seat or pointer.
Point cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return {};
  int x = 0;
  int y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(pointer, &screen, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int s = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return Point{x * s, y * s};
}

bool init(int* argc, char*** argv, const std::string& app_id) {
  // GDK takes the Wayland app id from the program name and the X11 class from the program class;
  // left alone they are the executable's name and its capitalised form, which name no entry. The
  // toolkit's start sets the class afresh, so it is set after.
  g_set_prgname(app_id.c_str());
  // gtk_init_check returns FALSE instead of aborting when no display can be opened.
  if (!gtk_init_check(argc, argv)) return false;
  gdk_set_program_class(app_id.c_str());
  return true;
}

// Each blocking iteration waits for at least one event. request_quit wakes the context so a
// blocked iteration returns and the flag is checked.
void run() {
  while (!quit_requested.exchange(false)) g_main_context_iteration(nullptr, TRUE);
}

void request_quit() {
  quit_requested = true;
  g_main_context_wakeup(nullptr);
}

// Returns false when a quit was pending before or after the iteration, and consumes that request.
// With block false it only handles what is already pending.
bool pump_once(bool block) {
  if (quit_requested.exchange(false)) return false;
  g_main_context_iteration(nullptr, block);
  return !quit_requested.exchange(false);
}

// The task is moved to the heap for the idle source. G_SOURCE_REMOVE makes it run once, and the
// destroy notify then deletes it.
void post_to_main_thread(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lv::platform
