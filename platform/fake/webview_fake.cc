/*
 * Implements the webview engine in memory for tests. A single process-wide FakeEngine, reached
 * through engine() and cleared by reset(), holds the call log, per-name call counts, configured
 * failures, window hooks and created webviews. Every fake object logs its calls there through
 * call(). Asynchronous creations hand their completion to post_to_main_thread instead of calling
 * it directly, unless never_complete drops it. Handlers registered on a FakeWebview run
 * synchronously when the test raises an event such as post_message, request or start_navigation.
 */
#include "platform/fake/webview_fake.h"

#include <algorithm>
#include <utility>

namespace lv::platform::fake {
namespace {

// Records `name` (with `detail`, when given) and answers its configured failure, if any.
Status call(const std::string& name, const std::string& detail = "") {
  // Logs the call as "name detail", bumps the count for the name, then looks for a failure under
  // the bare name first and then under "name#n". For example, with only "navigate#2" configured,
  // the second navigate fails while the first and third succeed; a bare-name failure hits every
  // call.
  FakeEngine& e = engine();
  e.calls.push_back(detail.empty() ? name : name + " " + detail);
  int n = ++e.call_counts[name];
  for (const std::string& key : {name, name + "#" + std::to_string(n)}) {
    auto it = e.failures.find(key);
    if (it != e.failures.end()) return it->second;
  }
  return Status();
}

// Delivers a completion from the message pump, with the configured outcome for `kind`.
template <class Object>
void complete(const std::string& kind, std::shared_ptr<Object> made,
              std::function<void(Status, std::shared_ptr<Object>)> completed) {
  // With never_complete set, the completion is dropped entirely: the callback never runs and the
  // new object is discarded.
  if (engine().never_complete) return;
  Status status;
  auto failure = engine().completion_failures.find(kind);
  if (failure != engine().completion_failures.end()) status = failure->second;
  // A failed completion, or a kind listed in completes_without_object, gives the callback a null
  // object. The object has already been built, so side effects of its constructor stay; a failed
  // controller still adds its webview to engine().webviews.
  if (status.failed() || engine().completes_without_object.count(kind)) made = nullptr;
  platform::post_to_main_thread([completed, status, made] { completed(status, made); });
}

// Each setter logs its value as "true" or "false" and stores it in the owning webview's settings
// map only when call() succeeds. A setter whose capability is listed as missing answers ENOTSUP
// without being logged. Keeps a raw pointer, so the FakeWebview must outlive these settings.
class FakeSettings : public WebviewSettings {
 public:
  explicit FakeSettings(FakeWebview* webview) : webview_(webview) {}
  bool has(Capability capability) const override { return !engine().missing.count(capability); }
  Status set_is_status_bar_enabled(bool v) override { return set("set_is_status_bar_enabled", v); }
  Status set_are_default_context_menus_enabled(bool v) override {
    return set("set_are_default_context_menus_enabled", v);
  }
  Status set_is_zoom_control_enabled(bool v) override {
    return set("set_is_zoom_control_enabled", v);
  }
  Status set_are_dev_tools_enabled(bool v) override { return set("set_are_dev_tools_enabled", v); }
  Status set_is_pinch_zoom_enabled(bool v) override {
    if (!has(Capability::kSettings5)) return Status::error(ENOTSUP);
    return set("set_is_pinch_zoom_enabled", v);
  }
  // The user agent is logged without its value and kept only on success.
  Status set_user_agent(const std::string& user_agent) override {
    if (!has(Capability::kSettings2)) return Status::error(ENOTSUP);
    Status status = call("set_user_agent");
    if (status.ok()) webview_->user_agent = user_agent;
    return status;
  }

 private:
  Status set(const std::string& name, bool value) {
    Status status = call(name, value ? "true" : "false");
    if (status.ok()) webview_->settings[name] = value;
    return status;
  }
  FakeWebview* webview_;
};

class FakeController : public WebviewController {
 public:
  // Each controller creates its own webview and registers it in engine().webviews at construction,
  // before any completion is delivered.
  FakeController() : webview_(std::make_shared<FakeWebview>()) {
    engine().webviews.push_back(webview_);
  }
  bool has(Capability capability) const override { return !engine().missing.count(capability); }
  Status get_webview(std::shared_ptr<Webview>* out) override {
    Status status = call("get_webview");
    if (status.ok()) *out = webview_;
    return status;
  }
  Status set_bounds(const Rect& r) override {
    // Only the size is logged, for example "set_bounds 900x600"; the position is not.
    return call("set_bounds", std::to_string(r.width) + "x" + std::to_string(r.height));
  }
  Status set_is_visible(bool visible) override {
    return call("set_is_visible", visible ? "true" : "false");
  }
  Status move_focus() override { return call("move_focus"); }
  Status notify_parent_window_position_changed() override {
    return call("notify_parent_window_position_changed");
  }
  // Logged as decimal "r,g,b,a", for example "set_default_background_color 255,255,255,0". Without
  // kController2 the call answers ENOTSUP unlogged.
  Status set_default_background_color(const BackgroundColor& c) override {
    if (!has(Capability::kController2)) return Status::error(ENOTSUP);
    return call("set_default_background_color", std::to_string(c.r) + "," + std::to_string(c.g) +
                                                    "," + std::to_string(c.b) + "," +
                                                    std::to_string(c.a));
  }

 private:
  std::shared_ptr<FakeWebview> webview_;
};

class FakeEnvironment : public WebviewEnvironment {
 public:
  // A failure from call() is returned synchronously and nothing is posted. Otherwise the
  // controller arrives through complete() under the "controller" kind.
  Status create_controller(const NativeHandle&, ControllerCompletion completed) override {
    Status status = call("create_controller");
    if (status.failed()) return status;
    complete<WebviewController>("controller", std::make_shared<FakeController>(), completed);
    return Status();
  }
  Status create_web_resource_response(std::optional<std::string> content, int status,
                                      const std::string& reason, const std::string& headers,
                                      std::shared_ptr<WebResourceResponse>* out) override {
    Status result = call("create_web_resource_response");
    if (result.failed()) return result;
    *out = std::make_shared<WebResourceResponse>(
        WebResourceResponse{std::move(content), status, reason, headers});
    return Status();
  }
};

class FakeContent : public ContentStream {
 public:
  FakeContent(std::string body, Status fail) : body_(std::move(body)), fail_(fail) {}
  // Serves the body in chunks of at most `size`, and answers 0 bytes with success once the body is
  // drained. A configured failure hits only after a read has advanced the position: body "abcdef"
  // read with size 4 gives "abcd", then the failure. An empty body never fails.
  Status read(char* buffer, size_t size, size_t* read) override {
    call("read", std::to_string(size));
    if (fail_.failed() && at_ > 0) return fail_;
    *read = std::min(size, body_.size() - at_);
    std::copy_n(body_.data() + at_, *read, buffer);
    at_ += *read;
    return Status();
  }

 private:
  std::string body_;
  Status fail_;
  size_t at_ = 0;
};

class FakeRequestObject : public WebResourceRequest {
 public:
  explicit FakeRequestObject(FakeRequest request) : request_(std::move(request)) {}
  Status get_method(std::string* out) override { return get("get_method", request_.method, out); }
  Status get_uri(std::string* out) override { return get("get_uri", request_.uri, out); }
  Status get_headers(HeaderList* out) override {
    Status status = call("get_headers");
    if (status.ok()) *out = request_.headers;
    return status;
  }
  Status get_content(std::shared_ptr<ContentStream>* out) override {
    Status status = call("get_content");
    // A request without a body still succeeds but leaves *out untouched.
    if (status.ok() && request_.body)
      *out = std::make_shared<FakeContent>(*request_.body, request_.fail_body_read);
    return status;
  }

 private:
  Status get(const std::string& name, const std::string& value, std::string* out) {
    Status status = call(name);
    if (status.ok()) *out = value;
    return status;
  }
  FakeRequest request_;
};

class FakeResourceArgs : public WebResourceRequestedArgs {
 public:
  explicit FakeResourceArgs(const FakeRequest& request)
      : request_(std::make_shared<FakeRequestObject>(request)) {}
  Status get_request(std::shared_ptr<WebResourceRequest>* out) override {
    Status status = call("get_request");
    if (status.ok()) *out = request_;
    return status;
  }
  Status set_response(std::shared_ptr<WebResourceResponse> response) override {
    Status status = call("set_response");
    if (status.ok()) response_ = std::move(response);
    return status;
  }
  std::shared_ptr<WebResourceResponse> response_;

 private:
  std::shared_ptr<FakeRequestObject> request_;
};

// One args class serves both navigation-starting and new-window events. `flag` holds the last
// value given to either set_cancel or set_handled.
class FakeUriArgs : public NavigationStartingArgs, public NewWindowRequestedArgs {
 public:
  explicit FakeUriArgs(std::string uri) : uri_(std::move(uri)) {}
  Status get_uri(std::string* out) override {
    *out = uri_;
    return Status();
  }
  Status set_cancel(bool cancel) override {
    flag = cancel;
    return Status();
  }
  Status set_handled(bool handled) override {
    flag = handled;
    return Status();
  }
  bool flag = false;

 private:
  std::string uri_;
};

class FakePermissionArgs : public PermissionRequestedArgs {
 public:
  explicit FakePermissionArgs(PermissionKind kind) : kind_(kind) {}
  Status get_permission_kind(PermissionKind* out) override {
    *out = kind_;
    return Status();
  }
  Status set_state(PermissionState state) override {
    this->state = state;
    return Status();
  }
  // Starts at kDefault, so a request that no handler answers reports kDefault.
  PermissionState state = PermissionState::kDefault;

 private:
  PermissionKind kind_;
};

// Runs the handlers over a copy of the list, so handlers added during the event are not called
// this time and do not disturb the loop. Every handler runs, even after one fails, and the Status
// of the last one is returned; with no handlers the result is success.
template <class Handlers, class... Args>
Status raise(Handlers& handlers, Args... args) {
  Status status;
  for (auto& handler : Handlers(handlers)) status = handler(args...);
  return status;
}

}  // namespace

// A function-local static, so there is one engine per process, and its state carries over between
// tests until reset() replaces it with a default-constructed engine.
FakeEngine& engine() {
  static FakeEngine instance;
  return instance;
}

void reset() { engine() = FakeEngine{}; }

// Copies the window's hooks before calling them, so hooks added or removed during the message do
// not change this delivery. Messages for windows with no hooks are ignored.
void send_window_message(const NativeHandle& window, const WindowHookMessage& message) {
  auto it = engine().hooks.find(window.handle);
  if (it == engine().hooks.end()) return;
  auto hooks = it->second;
  for (auto& [id, hook] : hooks) hook(message);
  // As with a real window, the hooks go with it.
  if (message.kind == WindowHookMessage::Kind::kDestroy) engine().hooks.erase(window.handle);
}

// --- FakeWebview -------------------------------------------------------------------------------

bool FakeWebview::has(Capability capability) const { return !engine().missing.count(capability); }

Status FakeWebview::get_settings(std::shared_ptr<WebviewSettings>* out) {
  Status status = call("get_settings");
  if (status.ok()) *out = std::make_shared<FakeSettings>(this);
  return status;
}

// The script is stored even when its completion is configured to fail. The id passed to the
// completion is the script count as text, for example "3" for this webview's third script.
Status FakeWebview::add_script_to_execute_on_document_created(const std::string& script,
                                                              ScriptAddedCompletion completed) {
  Status status = call("add_script");
  if (status.failed()) return status;
  scripts.push_back(script);
  if (engine().never_complete) return Status();
  auto failure = engine().completion_failures.find("script");
  Status code = failure != engine().completion_failures.end() ? failure->second : Status();
  std::string id = std::to_string(scripts.size());
  platform::post_to_main_thread([completed, code, id] { completed(code, id); });
  return Status();
}

Status FakeWebview::navigate(const std::string& uri) {
  Status status = call("navigate");
  if (status.ok()) navigations.push_back(uri);
  return status;
}

Status FakeWebview::navigate_to_string(const std::string& html) {
  Status status = call("navigate_to_string");
  if (status.ok()) html_documents.push_back(html);
  return status;
}

// get_source and both execute_script methods are neither logged nor able to fail through call().
Status FakeWebview::get_source(std::string* out) {
  *out = source;
  return Status();
}

Status FakeWebview::execute_script(const std::string& script) {
  executed.push_back(script);
  return Status();
}

Status FakeWebview::execute_script_with_text(const std::string& script, std::string text) {
  executed_with_text.emplace_back(script, std::move(text));
  return Status();
}

Status FakeWebview::add_web_resource_requested_filter(const std::string& uri_pattern,
                                                      WebResourceContext) {
  Status status = call("add_web_resource_requested_filter");
  if (status.ok()) filters.push_back(uri_pattern);
  return status;
}

// Defines one add_* method per handler list. The handler type comes from the list's value_type,
// the call is logged under the method's own name, and the handler is appended only on success.
#define LV_FAKE_ADD(method, list)                            \
  Status FakeWebview::method(decltype(list)::value_type h) { \
    Status status = call(#method);                           \
    if (status.ok()) list.push_back(std::move(h));           \
    return status;                                           \
  }
LV_FAKE_ADD(add_window_close_requested, close_handlers)
LV_FAKE_ADD(add_web_message_received, message_handlers)
LV_FAKE_ADD(add_navigation_starting, navigation_handlers)
LV_FAKE_ADD(add_new_window_requested, new_window_handlers)
LV_FAKE_ADD(add_web_resource_requested, resource_handlers)
LV_FAKE_ADD(add_permission_requested, permission_handlers)
#undef LV_FAKE_ADD

Status FakeWebview::add_download_starting(DownloadStartingHandler handler) {
  if (!has(Capability::kWebview4)) return Status::error(ENOTSUP);
  Status status = call("add_download_starting");
  if (status.ok()) download_handlers.push_back(std::move(handler));
  return status;
}

Status FakeWebview::post_message(const std::string& from, const std::string& text, bool is_string,
                                 UserActivation activation,
                                 std::optional<std::string> attached_bytes) {
  // The args live in this stack frame, so handlers must not keep the pointer after they return.
  DeliveredWebMessage args(from, is_string, text, std::move(activation), std::move(attached_bytes));
  return raise(message_handlers, static_cast<WebMessageReceivedArgs*>(&args));
}

// Returns the response left by the last successful set_response, or null when no handler set one.
// *status is the last handler's Status.
std::shared_ptr<WebResourceResponse> FakeWebview::request(const FakeRequest& request,
                                                          Status* status) {
  FakeResourceArgs args(request);
  *status = raise(resource_handlers, static_cast<WebResourceRequestedArgs*>(&args));
  return args.response_;
}

Status FakeWebview::request_close() { return raise(close_handlers); }

Status FakeWebview::start_navigation(const std::string& uri, bool* cancel) {
  FakeUriArgs args(uri);
  Status status = raise(navigation_handlers, static_cast<NavigationStartingArgs*>(&args));
  *cancel = args.flag;
  return status;
}

Status FakeWebview::request_new_window(const std::string& uri, bool* handled) {
  FakeUriArgs args(uri);
  Status status = raise(new_window_handlers, static_cast<NewWindowRequestedArgs*>(&args));
  *handled = args.flag;
  return status;
}

Status FakeWebview::request_permission(PermissionKind kind, PermissionState* state) {
  FakePermissionArgs args(kind);
  Status status = raise(permission_handlers, static_cast<PermissionRequestedArgs*>(&args));
  *state = args.state;
  return status;
}

// --- FakeWindow --------------------------------------------------------------------------------

std::optional<Rect> FakeWindow::rect() const {
  if (destroyed) return std::nullopt;
  return outer;
}

// Refused when already destroyed or when refuse_destroy is set. Otherwise the window is marked
// destroyed first, then a destroy message goes to its hooks (which also removes them). The
// destroyed callbacks then run once from a moved-out list, so a callback registered during the run
// is not called by it.
bool FakeWindow::destroy() {
  if (destroyed || refuse_destroy) return false;
  destroyed = true;
  send_window_message(native_handle(), {WindowHookMessage::Kind::kDestroy});
  auto callbacks = std::move(destroyed_callbacks);
  for (auto& callback : callbacks) callback();
  return true;
}

}  // namespace lv::platform::fake

// --- The engine's free functions ---------------------------------------------------------------

namespace lv::platform {

// Logs create_environment, and on success records the data folder (nullopt without a pointer) and
// the options on the engine. It then completes with a new environment under the "environment"
// kind.
Status create_environment_with_options(const std::string* data_folder,
                                       const EnvironmentOptions& options,
                                       EnvironmentCompletion completed) {
  Status status = fake::call("create_environment");
  if (status.failed()) return status;
  fake::engine().data_folder =
      data_folder ? std::optional<std::string>(*data_folder) : std::nullopt;
  fake::engine().options = options;
  fake::complete<WebviewEnvironment>("environment", std::make_shared<fake::FakeEnvironment>(),
                                     completed);
  return Status();
}

// Always answers true. A hook for the same window and id replaces the earlier one.
bool set_window_subclass(const NativeHandle& window, uint32_t id, WindowHook hook) {
  fake::call("set_window_subclass", std::to_string(id));
  fake::engine().hooks[window.handle][id] = std::move(hook);
  return true;
}

// Windows with no configured client rect get a default-constructed Rect.
Rect client_rect(const NativeHandle& window) {
  auto it = fake::engine().client_rects.find(window.handle);
  return it != fake::engine().client_rects.end() ? it->second : Rect{};
}

namespace {
class FakeDropRegistration : public DropRegistration {};
}  // namespace

// Calls make_target once at registration and keeps the target in engine().drop_targets. The
// returned registration holds nothing.
std::shared_ptr<DropRegistration> register_drop_targets(
    const NativeHandle&, const std::function<std::shared_ptr<DropTarget>()>& make_target) {
  fake::call("register_drop_targets");
  fake::engine().drop_targets.push_back(make_target());
  return std::make_shared<FakeDropRegistration>();
}

// Only counts the calls; the argument is ignored.
void shutdown_webviews(int) { ++fake::engine().shutdowns; }

void set_page_download_limits(const PageDownloadLimits&) {}

}  // namespace lv::platform
