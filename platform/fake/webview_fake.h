// An in-memory webview engine for tests of the webview set-up: it records every call in order,
// answers with configured failures, can lack capabilities, and lets a test raise the engine's
// events. Completions arrive through the real message pump (platform::post_to_main_thread), so
// the set-up's waits dispatch as they do with the real engine.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/webview.h"
#include "platform/window/window.h"

namespace lv::platform::fake {

class FakeWebview;

struct FakeEngine {
  // Every engine call by name, in order ("create_environment", "create_controller",
  // "add_script", "navigate", ...).
  std::vector<std::string> calls;
  // Calls that answer a failure at once: by name (every such call), or by name + "#" + n (the
  // n-th such call, from 1).
  std::map<std::string, Status> failures;
  std::map<std::string, int> call_counts;
  // Completions that report a failure: "environment", "controller", "script".
  std::map<std::string, Status> completion_failures;
  // Completions that report success without an object: "environment", "controller".
  std::set<std::string> completes_without_object;
  // Completions that never arrive (a wait that only a quit can end).
  bool never_complete = false;
  std::set<Capability> missing;

  std::optional<std::string> data_folder;  // of the last environment
  EnvironmentOptions options;              // of the last environment
  std::vector<std::shared_ptr<FakeWebview>> webviews;
  std::map<const void*, std::map<uint32_t, WindowHook>> hooks;
  std::map<const void*, Rect> client_rects;
  std::vector<std::shared_ptr<DropTarget>> drop_targets;
  int shutdowns = 0;
};

// The engine every fake object reports to; reset() between tests.
FakeEngine& engine();
void reset();

// Sends a message to the hooks installed on a window (by native handle).
void send_window_message(const NativeHandle& window, const WindowHookMessage& message);

// A request as the fake engine hands it to web-resource handlers.
struct FakeRequest {
  std::string method = "GET";
  std::string uri;
  HeaderList headers;
  std::optional<std::string> body;  // no content stream when absent
  Status fail_body_read;            // a chunk read that fails
};

class FakeWebview : public Webview {
 public:
  bool has(Capability capability) const override;
  Status get_settings(std::shared_ptr<WebviewSettings>* out) override;
  Status add_script_to_execute_on_document_created(const std::string& script,
                                                   ScriptAddedCompletion completed) override;
  Status navigate(const std::string& uri) override;
  Status navigate_to_string(const std::string& html) override;
  Status get_source(std::string* out) override;
  Status execute_script(const std::string& script) override;
  Status execute_script_with_text(const std::string& script, std::string text) override;
  Status add_web_resource_requested_filter(const std::string& uri_pattern,
                                           WebResourceContext context) override;
  Status add_window_close_requested(WindowCloseRequestedHandler handler) override;
  Status add_web_message_received(WebMessageReceivedHandler handler) override;
  Status add_navigation_starting(NavigationStartingHandler handler) override;
  Status add_new_window_requested(NewWindowRequestedHandler handler) override;
  Status add_web_resource_requested(WebResourceRequestedHandler handler) override;
  Status add_permission_requested(PermissionRequestedHandler handler) override;
  Status add_download_starting(DownloadStartingHandler handler) override;

  // Raising events as the engine would. Each returns the handler's answer (success without one).
  Status post_message(const std::string& source, const std::string& text, bool is_string = true,
                      UserActivation activation = {},
                      std::optional<std::string> attached_bytes = std::nullopt);
  // The response the handlers set, if any, and their answer in *status.
  std::shared_ptr<WebResourceResponse> request(const FakeRequest& request, Status* status);
  Status request_close();
  // *cancel / *handled: what the handler decided.
  Status start_navigation(const std::string& uri, bool* cancel);
  Status request_new_window(const std::string& uri, bool* handled);
  Status request_permission(PermissionKind kind, PermissionState* state);

  // What the webview was given.
  std::vector<std::string> scripts;
  std::vector<std::string> filters;
  std::vector<std::string> navigations;     // navigate()
  std::vector<std::string> html_documents;  // navigate_to_string()
  std::vector<std::string> executed;
  std::vector<std::pair<std::string, std::string>> executed_with_text;  // (script, text)
  std::string source = "about:blank";
  std::map<std::string, bool> settings;  // by setter name
  std::optional<std::string> user_agent;

  std::vector<WindowCloseRequestedHandler> close_handlers;
  std::vector<WebMessageReceivedHandler> message_handlers;
  std::vector<NavigationStartingHandler> navigation_handlers;
  std::vector<NewWindowRequestedHandler> new_window_handlers;
  std::vector<WebResourceRequestedHandler> resource_handlers;
  std::vector<PermissionRequestedHandler> permission_handlers;
  std::vector<DownloadStartingHandler> download_handlers;
};

// A window for the set-up's tests: flags and geometry as set, and a record of what was done.
class FakeWindow : public Window {
 public:
  void show() override { visible = true; }
  void hide() override { visible = false; }
  bool is_visible() const override { return visible; }
  void focus() override {}
  void minimize() override {}
  void restore() override {}
  void toggle_maximize() override { set_maximized(!maximized); }
  bool is_maximized() const override { return maximized; }
  bool is_decorated() const override { return decorated; }
  bool is_resizable() const override { return resizable; }
  std::optional<Rect> rect() const override;
  double scale() const override { return scale_factor; }
  void set_cursor(Cursor cursor) override { cursors.push_back(cursor); }
  void begin_resize_drag(int hit_test, Point point) override {
    resize_drags.emplace_back(hit_test, point);
  }
  void begin_move_drag() override {}
  NativeHandle native_handle() const override { return {NativeHandleKind::kGtk, (void*)this}; }
  bool destroy() override;
  bool is_destroyed() const override { return destroyed; }
  void on_destroyed(DestroyedCallback callback) override {
    destroyed_callbacks.push_back(callback);
  }
  void set_close_requested(CloseRequestedCallback callback) override {
    close_requested = std::move(callback);
  }
  void on_maximized_changed(MaximizedCallback callback) override {
    maximized_callbacks.push_back(callback);
  }
  // As the window manager does it: the state changes and the window tells.
  void set_maximized(bool on) {
    if (on == maximized) return;
    maximized = on;
    for (auto& callback : maximized_callbacks) callback(on);
  }

  bool visible = true;
  bool maximized = false;
  bool decorated = false;
  bool resizable = true;
  bool destroyed = false;
  bool refuse_destroy = false;
  Rect outer{100, 100, 900, 600};
  double scale_factor = 1.0;
  std::vector<Cursor> cursors;
  std::vector<std::pair<int, Point>> resize_drags;
  std::vector<DestroyedCallback> destroyed_callbacks;
  CloseRequestedCallback close_requested;
  std::vector<MaximizedCallback> maximized_callbacks;
};

}  // namespace lv::platform::fake
