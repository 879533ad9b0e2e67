// Native top-level windows and the main-thread message pump.
//
// Every call on a Window and on the pump is made on the main thread (the thread that called
// platform::init). Other threads reach the main thread only through post_to_main_thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lv::platform {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

// The eight edge and corner resize cursors, and the normal one.
enum class Cursor {
  kDefault,
  kWest,
  kEast,
  kNorth,
  kNorthWest,
  kNorthEast,
  kSouth,
  kSouthWest,
  kSouthEast
};

// Window-manager hit-test codes; the values are the Windows ones so that logic written against
// them reads the same on every platform.
enum HitTest : int {
  HTNOWHERE = 0,
  HTCLIENT = 1,
  HTLEFT = 10,
  HTRIGHT = 11,
  HTTOP = 12,
  HTTOPLEFT = 13,
  HTTOPRIGHT = 14,
  HTBOTTOM = 15,
  HTBOTTOMLEFT = 16,
  HTBOTTOMRIGHT = 17,
};

// What kind of native handle a window has; the shadow step acts only on a kind it knows.
enum class NativeHandleKind { kGtk, kWin32 };

struct NativeHandle {
  NativeHandleKind kind = NativeHandleKind::kGtk;
  void* handle = nullptr;  // GtkWindow* for kGtk
};

struct WindowOptions {
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool center = false;
  bool decorations = true;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  // Default icon: 32x32 RGBA pixels, or empty for none.
  std::string icon_rgba;
  // The icon's name in the icon theme. When the theme has it (an installed program) the window
  // takes it in every size the theme holds, in place of icon_rgba.
  std::string icon_name;
};

// Called once when the window has been destroyed (by the user, the system or destroy()).
using DestroyedCallback = std::function<void()>;
// Called when the desktop asks to close the window (its close button, Alt+F4, a taskbar's or an
// overview's close); answers true when it has dealt with the request and the window stays.
using CloseRequestedCallback = std::function<bool()>;
// Called with the new state each time the window becomes maximised or stops being so, whatever
// did it: the program, the window manager, a key of the desktop, a drag to the screen's edge.
using MaximizedCallback = std::function<void(bool maximized)>;

class Window {
 public:
  virtual ~Window() = default;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool is_visible() const = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
  // Undoes minimize(); a window that is not minimised stays as it is.
  virtual void restore() = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  // Outer rectangle in screen pixels; nullopt when the window is gone.
  virtual std::optional<Rect> rect() const = 0;
  // Device pixels per logical pixel (1 at 96 DPI, 2 at 192 DPI).
  virtual double scale() const = 0;
  virtual void set_cursor(Cursor cursor) = 0;
  // Starts the system's interactive resize for a border hit-test code at a screen point.
  virtual void begin_resize_drag(int hit_test, Point screen_point) = 0;
  // Starts the system's interactive move with the pointer.
  virtual void begin_move_drag() = 0;
  virtual NativeHandle native_handle() const = 0;
  // Destroys the native window; false when it could not be destroyed (already gone).
  virtual bool destroy() = 0;
  virtual bool is_destroyed() const = 0;
  // Several callbacks may be registered; each runs once, on the main thread.
  virtual void on_destroyed(DestroyedCallback callback) = 0;
  // Replaces the answer to the desktop's close request. Without one, or when it answers false, the
  // request destroys the window, as it does for any other window of the desktop.
  virtual void set_close_requested(CloseRequestedCallback callback) = 0;
  // Several callbacks may be registered; each runs on every change, on the main thread.
  virtual void on_maximized_changed(MaximizedCallback callback) = 0;
};

// Creates a top-level window; nullptr when the platform cannot make one.
std::shared_ptr<Window> create_window(const WindowOptions& options);

// Extends the window frame by margins (left, right, top, bottom) for a compositor shadow. The
// result is advisory: a platform without it does nothing.
void extend_frame(Window& window, int left, int right, int top, int bottom);

// Pointer position in screen pixels.
Point cursor_position();

// --- Main thread and message pump -------------------------------------------------------------

// Initialises the windowing system for this process; false when there is no display. `app_id` names
// the program to the desktop (the Wayland app id, the X11 window class): the name of its desktop
// entry without ".desktop", so that the desktop links its windows to the entry and its icon.
bool init(int* argc, char*** argv, const std::string& app_id);

// Runs the message pump until quit() is called.
void run();
// Asks run() (or a pump_once wait) to end.
void request_quit();
// Dispatches at most one pending event, blocking for one when `block`. Returns false when a
// quit request was seen, which the call consumes.
bool pump_once(bool block);
// Runs `task` on the main thread soon; callable from any thread.
void post_to_main_thread(std::function<void()> task);

}  // namespace lv::platform
