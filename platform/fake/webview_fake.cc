#include "platform/fake/webview_fake.h"

#include <algorithm>
#include <utility>

namespace lv::platform::fake {
namespace {

// Records `name` (with `detail`, when given) and answers its configured failure, if any.
HResult call(const std::string& name, const std::string& detail = "") {
  FakeEngine& e = engine();
  e.calls.push_back(detail.empty() ? name : name + " " + detail);
  int n = ++e.call_counts[name];
  for (const std::string& key : {name, name + "#" + std::to_string(n)}) {
    auto it = e.failures.find(key);
    if (it != e.failures.end()) return it->second;
  }
  return S_OK;
}

// Delivers a completion from the message pump, with the configured outcome for `kind`.
template <class Object>
void complete(const std::string& kind, std::shared_ptr<Object> made,
              std::function<void(HResult, std::shared_ptr<Object>)> completed) {
  if (engine().never_complete) return;
  HResult hr = S_OK;
  auto failure = engine().completion_failures.find(kind);
  if (failure != engine().completion_failures.end()) hr = failure->second;
  if (platform::failed(hr) || engine().completes_without_object.count(kind)) made = nullptr;
  platform::post_to_main_thread([completed, hr, made] { completed(hr, made); });
}

class FakeSettings : public WebviewSettings {
 public:
  explicit FakeSettings(FakeWebview* webview) : webview_(webview) {}
  bool has(Capability capability) const override { return !engine().missing.count(capability); }
  HResult set_is_status_bar_enabled(bool v) override { return set("set_is_status_bar_enabled", v); }
  HResult set_are_default_context_menus_enabled(bool v) override {
    return set("set_are_default_context_menus_enabled", v);
  }
  HResult set_is_zoom_control_enabled(bool v) override {
    return set("set_is_zoom_control_enabled", v);
  }
  HResult set_are_dev_tools_enabled(bool v) override { return set("set_are_dev_tools_enabled", v); }
  HResult set_is_pinch_zoom_enabled(bool v) override {
    if (!has(Capability::kSettings5)) return E_NOINTERFACE;
    return set("set_is_pinch_zoom_enabled", v);
  }
  HResult set_user_agent(const std::string& user_agent) override {
    if (!has(Capability::kSettings2)) return E_NOINTERFACE;
    HResult hr = call("set_user_agent");
    if (!platform::failed(hr)) webview_->user_agent = user_agent;
    return hr;
  }

 private:
  HResult set(const std::string& name, bool value) {
    HResult hr = call(name, value ? "true" : "false");
    if (!platform::failed(hr)) webview_->settings[name] = value;
    return hr;
  }
  FakeWebview* webview_;
};

class FakeController : public WebviewController {
 public:
  FakeController() : webview_(std::make_shared<FakeWebview>()) {
    engine().webviews.push_back(webview_);
  }
  bool has(Capability capability) const override { return !engine().missing.count(capability); }
  HResult get_webview(std::shared_ptr<Webview>* out) override {
    HResult hr = call("get_webview");
    if (!platform::failed(hr)) *out = webview_;
    return hr;
  }
  HResult set_bounds(const Rect& r) override {
    return call("set_bounds", std::to_string(r.width) + "x" + std::to_string(r.height));
  }
  HResult set_is_visible(bool visible) override {
    return call("set_is_visible", visible ? "true" : "false");
  }
  HResult move_focus() override { return call("move_focus"); }
  HResult notify_parent_window_position_changed() override {
    return call("notify_parent_window_position_changed");
  }
  HResult set_default_background_color(const BackgroundColor& c) override {
    if (!has(Capability::kController2)) return E_NOINTERFACE;
    return call("set_default_background_color", std::to_string(c.r) + "," + std::to_string(c.g) +
                                                    "," + std::to_string(c.b) + "," +
                                                    std::to_string(c.a));
  }

 private:
  std::shared_ptr<FakeWebview> webview_;
};

class FakeEnvironment : public WebviewEnvironment {
 public:
  HResult create_controller(const NativeHandle&, ControllerCompletion completed) override {
    HResult hr = call("create_controller");
    if (platform::failed(hr)) return hr;
    complete<WebviewController>("controller", std::make_shared<FakeController>(), completed);
    return S_OK;
  }
  HResult create_web_resource_response(std::optional<std::string> content, int status,
                                       const std::string& reason, const std::string& headers,
                                       std::shared_ptr<WebResourceResponse>* out) override {
    HResult hr = call("create_web_resource_response");
    if (platform::failed(hr)) return hr;
    *out = std::make_shared<WebResourceResponse>(
        WebResourceResponse{std::move(content), status, reason, headers});
    return S_OK;
  }
};

class FakeContent : public ContentStream {
 public:
  FakeContent(std::string body, HResult fail) : body_(std::move(body)), fail_(fail) {}
  HResult read(char* buffer, size_t size, size_t* read) override {
    call("read", std::to_string(size));
    if (platform::failed(fail_) && at_ > 0) return fail_;
    *read = std::min(size, body_.size() - at_);
    std::copy_n(body_.data() + at_, *read, buffer);
    at_ += *read;
    return S_OK;
  }

 private:
  std::string body_;
  HResult fail_;
  size_t at_ = 0;
};

class FakeRequestObject : public WebResourceRequest {
 public:
  explicit FakeRequestObject(FakeRequest request) : request_(std::move(request)) {}
  HResult get_method(std::string* out) override { return get("get_method", request_.method, out); }
  HResult get_uri(std::string* out) override { return get("get_uri", request_.uri, out); }
  HResult get_headers(HeaderList* out) override {
    HResult hr = call("get_headers");
    if (!platform::failed(hr)) *out = request_.headers;
    return hr;
  }
  HResult get_content(std::shared_ptr<ContentStream>* out) override {
    HResult hr = call("get_content");
    if (!platform::failed(hr) && request_.body)
      *out = std::make_shared<FakeContent>(*request_.body, request_.fail_body_read);
    return hr;
  }

 private:
  HResult get(const std::string& name, const std::string& value, std::string* out) {
    HResult hr = call(name);
    if (!platform::failed(hr)) *out = value;
    return hr;
  }
  FakeRequest request_;
};

class FakeResourceArgs : public WebResourceRequestedArgs {
 public:
  explicit FakeResourceArgs(const FakeRequest& request)
      : request_(std::make_shared<FakeRequestObject>(request)) {}
  HResult get_request(std::shared_ptr<WebResourceRequest>* out) override {
    HResult hr = call("get_request");
    if (!platform::failed(hr)) *out = request_;
    return hr;
  }
  HResult set_response(std::shared_ptr<WebResourceResponse> response) override {
    HResult hr = call("set_response");
    if (!platform::failed(hr)) response_ = std::move(response);
    return hr;
  }
  std::shared_ptr<WebResourceResponse> response_;

 private:
  std::shared_ptr<FakeRequestObject> request_;
};

class FakeUriArgs : public NavigationStartingArgs, public NewWindowRequestedArgs {
 public:
  explicit FakeUriArgs(std::string uri) : uri_(std::move(uri)) {}
  HResult get_uri(std::string* out) override {
    *out = uri_;
    return S_OK;
  }
  HResult set_cancel(bool cancel) override {
    flag = cancel;
    return S_OK;
  }
  HResult set_handled(bool handled) override {
    flag = handled;
    return S_OK;
  }
  bool flag = false;

 private:
  std::string uri_;
};

class FakePermissionArgs : public PermissionRequestedArgs {
 public:
  explicit FakePermissionArgs(PermissionKind kind) : kind_(kind) {}
  HResult get_permission_kind(PermissionKind* out) override {
    *out = kind_;
    return S_OK;
  }
  HResult set_state(PermissionState state) override {
    this->state = state;
    return S_OK;
  }
  PermissionState state = PermissionState::kDefault;

 private:
  PermissionKind kind_;
};

template <class Handlers, class... Args>
HResult raise(Handlers& handlers, Args... args) {
  HResult hr = S_OK;
  for (auto& handler : Handlers(handlers)) hr = handler(args...);
  return hr;
}

}  // namespace

FakeEngine& engine() {
  static FakeEngine instance;
  return instance;
}

void reset() { engine() = FakeEngine{}; }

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

HResult FakeWebview::get_settings(std::shared_ptr<WebviewSettings>* out) {
  HResult hr = call("get_settings");
  if (!platform::failed(hr)) *out = std::make_shared<FakeSettings>(this);
  return hr;
}

HResult FakeWebview::add_script_to_execute_on_document_created(const std::string& script,
                                                               ScriptAddedCompletion completed) {
  HResult hr = call("add_script");
  if (platform::failed(hr)) return hr;
  scripts.push_back(script);
  if (engine().never_complete) return S_OK;
  auto failure = engine().completion_failures.find("script");
  HResult code = failure != engine().completion_failures.end() ? failure->second : S_OK;
  std::string id = std::to_string(scripts.size());
  platform::post_to_main_thread([completed, code, id] { completed(code, id); });
  return S_OK;
}

HResult FakeWebview::navigate(const std::string& uri) {
  HResult hr = call("navigate");
  if (!platform::failed(hr)) navigations.push_back(uri);
  return hr;
}

HResult FakeWebview::navigate_to_string(const std::string& html) {
  HResult hr = call("navigate_to_string");
  if (!platform::failed(hr)) html_documents.push_back(html);
  return hr;
}

HResult FakeWebview::get_source(std::string* out) {
  *out = source;
  return S_OK;
}

HResult FakeWebview::execute_script(const std::string& script) {
  executed.push_back(script);
  return S_OK;
}

HResult FakeWebview::execute_script_with_text(const std::string& script, std::string text) {
  executed_with_text.emplace_back(script, std::move(text));
  return S_OK;
}

HResult FakeWebview::add_web_resource_requested_filter(const std::string& uri_pattern,
                                                       WebResourceContext) {
  HResult hr = call("add_web_resource_requested_filter");
  if (!platform::failed(hr)) filters.push_back(uri_pattern);
  return hr;
}

#define LV_FAKE_ADD(method, list)                             \
  HResult FakeWebview::method(decltype(list)::value_type h) { \
    HResult hr = call(#method);                               \
    if (!platform::failed(hr)) list.push_back(std::move(h));  \
    return hr;                                                \
  }
LV_FAKE_ADD(add_window_close_requested, close_handlers)
LV_FAKE_ADD(add_web_message_received, message_handlers)
LV_FAKE_ADD(add_navigation_starting, navigation_handlers)
LV_FAKE_ADD(add_new_window_requested, new_window_handlers)
LV_FAKE_ADD(add_web_resource_requested, resource_handlers)
LV_FAKE_ADD(add_permission_requested, permission_handlers)
#undef LV_FAKE_ADD

HResult FakeWebview::add_download_starting(DownloadStartingHandler handler) {
  if (!has(Capability::kWebview4)) return E_NOINTERFACE;
  HResult hr = call("add_download_starting");
  if (!platform::failed(hr)) download_handlers.push_back(std::move(handler));
  return hr;
}

HResult FakeWebview::post_message(const std::string& from, const std::string& text, bool is_string,
                                  UserActivation activation,
                                  std::optional<std::string> attached_bytes) {
  DeliveredWebMessage args(from, is_string, text, std::move(activation), std::move(attached_bytes));
  return raise(message_handlers, static_cast<WebMessageReceivedArgs*>(&args));
}

std::shared_ptr<WebResourceResponse> FakeWebview::request(const FakeRequest& request, HResult* hr) {
  FakeResourceArgs args(request);
  *hr = raise(resource_handlers, static_cast<WebResourceRequestedArgs*>(&args));
  return args.response_;
}

HResult FakeWebview::request_close() { return raise(close_handlers); }

HResult FakeWebview::start_navigation(const std::string& uri, bool* cancel) {
  FakeUriArgs args(uri);
  HResult hr = raise(navigation_handlers, static_cast<NavigationStartingArgs*>(&args));
  *cancel = args.flag;
  return hr;
}

HResult FakeWebview::request_new_window(const std::string& uri, bool* handled) {
  FakeUriArgs args(uri);
  HResult hr = raise(new_window_handlers, static_cast<NewWindowRequestedArgs*>(&args));
  *handled = args.flag;
  return hr;
}

HResult FakeWebview::request_permission(PermissionKind kind, PermissionState* state) {
  FakePermissionArgs args(kind);
  HResult hr = raise(permission_handlers, static_cast<PermissionRequestedArgs*>(&args));
  *state = args.state;
  return hr;
}

// --- FakeWindow --------------------------------------------------------------------------------

std::optional<Rect> FakeWindow::rect() const {
  if (destroyed) return std::nullopt;
  return outer;
}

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

HResult create_environment_with_options(const std::string* data_folder,
                                        const EnvironmentOptions& options,
                                        EnvironmentCompletion completed) {
  HResult hr = fake::call("create_environment");
  if (platform::failed(hr)) return hr;
  fake::engine().data_folder =
      data_folder ? std::optional<std::string>(*data_folder) : std::nullopt;
  fake::engine().options = options;
  fake::complete<WebviewEnvironment>("environment", std::make_shared<fake::FakeEnvironment>(),
                                     completed);
  return S_OK;
}

bool set_window_subclass(const NativeHandle& window, uint32_t id, WindowHook hook) {
  fake::call("set_window_subclass", std::to_string(id));
  fake::engine().hooks[window.handle][id] = std::move(hook);
  return true;
}

Rect client_rect(const NativeHandle& window) {
  auto it = fake::engine().client_rects.find(window.handle);
  return it != fake::engine().client_rects.end() ? it->second : Rect{};
}

namespace {
class FakeDropRegistration : public DropRegistration {};
}  // namespace

std::shared_ptr<DropRegistration> register_drop_targets(
    const NativeHandle&, const std::function<std::shared_ptr<DropTarget>()>& make_target) {
  fake::call("register_drop_targets");
  fake::engine().drop_targets.push_back(make_target());
  return std::make_shared<FakeDropRegistration>();
}

void shutdown_webviews(int) { ++fake::engine().shutdowns; }

void set_page_download_limits(const PageDownloadLimits&) {}

}  // namespace lv::platform
