// The application shell: windows by label, the state registry, the page protocols and the event
// loop. The program configures it with an AppBuilder and hands over the main thread with run().
//
// Threads: everything here runs on the main thread, except StateRegistry (any thread) and
// App::post (any thread, runs its task on the main thread).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window.h"
#include "shell/app_context.h"
#include "shell/state.h"
#include "shell/webview_setup.h"

namespace lv::shell {

class App;

// One window of the application. Handles are shared: copying one (clone_window) gives a further
// handle to the same window, and releasing a handle does not close it.
struct ShellWindow {
  std::string label;
  std::shared_ptr<platform::Window> native;
  std::shared_ptr<WindowWebview> webview;
  // How App::hide_window last put the window away; cleared by App::show_window.
  enum class PutAway { kNo, kHidden, kMinimized };
  PutAway put_away = PutAway::kNo;
};
using WindowHandle = std::shared_ptr<ShellWindow>;

// Called with every page message that is not one of the two mouse messages, with the origin of
// the document that posted it (https form), its user activation and the bytes it attached.
// Installed by the command bridge.
using MessageRouter = std::function<void(
    App& app, const WindowHandle& window, const std::string& sender, const std::string& text,
    const platform::UserActivation& activation, std::optional<std::string> attached_bytes)>;
// Creates a window's webview; nullopt with `err` set when a step failed (the window is then
// abandoned).
using OpenWebviewFn = std::function<std::optional<WindowWebview>(
    std::shared_ptr<platform::Window> window, WebviewSetup setup, const WebviewContext& context,
    std::string* err)>;
// Runs once after the configured windows exist and before the event loop starts.
using SetupHook = std::function<void(App& app)>;
// A facility started with the application: a preparation runs before any window exists (protocols,
// window listeners); a service after the configured windows exist and before the setup hook (the
// tray, for one).
using Service = std::function<void(App& app)>;
// Told about every window created or destroyed, after the label list has changed.
using WindowListener = std::function<void(App& app, const WindowHandle& window, bool created)>;

class App {
 public:
  App(AppContext context, std::vector<std::string> args);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }
  StateRegistry& state() { return state_; }
  // All process arguments, the first being the program's own path as started.
  const std::vector<std::string>& args() const { return args_; }

  // The open window with this label, or nullptr.
  WindowHandle get_window(std::string_view label) const;
  // Labels of the open windows, in creation order.
  std::vector<std::string> window_labels() const;
  // Creates a window and its webview. nullptr with `err` when the label is taken or invalid, or the
  // window or its webview could not be made.
  WindowHandle create_window(const WindowConfig& config, std::string* err);
  // Hides the window; its page keeps running. The tray is the user's only way back to a hidden
  // window, so while no tray host shows the application's icon the window is minimised instead and
  // stays in the desktop's window list. False when the window is gone.
  bool hide_window(const WindowHandle& window);
  // Shows the window, and restores it when hide_window minimised it. False when the window is gone.
  bool show_window(const WindowHandle& window);
  // The tray's word on whether a tray host shows the application's icon; without a tray, windows
  // hide. When the host goes away, windows hide_window hid are minimised where the user sees them.
  void set_tray_shown(bool shown);

  // Evaluates a script in the window's current document; false when the window is gone.
  bool evaluate_script(const WindowHandle& window, const std::string& script);
  // Calls the function `script` yields with `text` (valid UTF-8) in the window's current document,
  // in order with the scripts above; false when the window is gone or the text could not be
  // handed over.
  bool evaluate_script_with_text(const WindowHandle& window, const std::string& script,
                                 std::string text);
  // Runs `task` on the main thread; callable from any thread.
  static void post(std::function<void()> task);

  // The folder of the pages' local storage and other webview data.
  std::optional<std::filesystem::path> webview_data_folder() const;
  // The application folder (roaming application data joined with the identifier).
  std::optional<std::filesystem::path> app_data_folder() const;

  void set_message_router(MessageRouter router) { router_ = std::move(router); }
  void set_webview_opener(OpenWebviewFn opener) { open_webview_ = std::move(opener); }
  void add_window_listener(WindowListener listener) {
    window_listeners_.push_back(std::move(listener));
  }
  // A protocol served to every webview created from now on ("lumivane" and "asset" are built in).
  void add_protocol(std::string name, ProtocolHandler handler);

  // Lets the webviews finish their pending storage writes, for at most `timeout_ms`; call before
  // the process ends on purpose.
  void flush_webviews(int timeout_ms);

 private:
  WebviewSetup make_setup(const WindowConfig& config, const WindowHandle& window);
  void on_window_destroyed(const WindowHandle& window);

  AppContext context_;
  std::vector<std::string> args_;
  StateRegistry state_;
  std::vector<WindowHandle> windows_;
  MessageRouter router_;
  OpenWebviewFn open_webview_;
  std::vector<WindowListener> window_listeners_;
  std::vector<std::pair<std::string, ProtocolHandler>> protocols_;
  bool tray_shown_ = true;
};

// Label rule of application windows: letters and digits of any script, '-', '/', ':' and '_';
// not empty.
bool is_valid_window_label(std::string_view label);

class AppBuilder {
 public:
  explicit AppBuilder(AppContext context) : context_(std::move(context)) {}

  AppBuilder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  AppBuilder& prepare(Service preparation) {
    preparations_.push_back(std::move(preparation));
    return *this;
  }
  AppBuilder& service(Service service) {
    services_.push_back(std::move(service));
    return *this;
  }
  AppBuilder& message_router(MessageRouter router) {
    router_ = std::move(router);
    return *this;
  }
  AppBuilder& webview_opener(OpenWebviewFn opener) {
    opener_ = std::move(opener);
    return *this;
  }

  // Runs the preparations, creates the configured windows, starts the services, runs the setup hook
  // and then the event loop until a quit is requested. False with `err` when the application could
  // not start (a configured window could not be made).
  bool run(std::vector<std::string> args, std::string* err);

 private:
  AppContext context_;
  SetupHook setup_;
  std::vector<Service> preparations_;
  std::vector<Service> services_;
  MessageRouter router_;
  OpenWebviewFn opener_;
};

}  // namespace lv::shell
