// The webview engine: environments, controllers that place a webview in a native window, the
// webview itself with its settings, page scripts, navigation, web-resource interception and
// events.
//
// The shape follows the engine the application was designed against: every call answers a Status
// (success, or an errno value), objects that may lack a capability on an older runtime report it
// through has(), and the slow steps (environment, controller, page script) complete through a
// callback that arrives later on the main thread, from within the message pump. A caller that
// needs the outcome dispatches events until it is there (see addon/webview_environment.h).
//
// Which engine is linked decides which implementation answers: lv_platform_webview (WebKitGTK)
// or lv_platform_webview_fake (tests). Every call is made on the main thread.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/window.h"

namespace lv::platform {

// --- Results ----------------------------------------------------------------------------------

// The outcome of a webview call: success, or a failure that carries an errno value, so that its
// text is the system's own. No page or user ever sees the number.
class Status {
 public:
  // Success.
  constexpr Status() = default;
  // A failure with errno value `code` (positive, as errno holds it). Calls use these values:
  // ENOTSUP the engine lacks a capability the caller needs; EPROTO the engine reported success
  // without the object it promised; ENODEV the object's webview or window is gone; ENOENT the
  // engine's files are not installed; ECANCELED a wait was cancelled; EINVAL a bad argument;
  // ENOSYS a call this engine does not offer; EIO any other failure.
  static constexpr Status error(int code) { return Status(code > 0 ? code : EIO); }

  constexpr bool ok() const { return code_ == 0; }
  constexpr bool failed() const { return code_ != 0; }
  // The errno value; 0 on success.
  constexpr int code() const { return code_; }
  // The system's text for the errno value ("No such file or directory").
  std::string message() const;

  friend constexpr bool operator==(Status, Status) = default;
  // Lets test failures name the error rather than print bytes.
  friend void PrintTo(Status status, std::ostream* os);

 private:
  explicit constexpr Status(int code) : code_(code) {}
  int code_ = 0;
};

// The failure of a webview's creation: a system error with its code, or a wait that a quit
// request cancelled.
struct WebviewError {
  bool cancelled = false;
  Status status = Status::error(EIO);

  static WebviewError from_status(Status status) { return WebviewError{false, status}; }
  static WebviewError cancelled_wait() { return WebviewError{true, Status::error(ECANCELED)}; }

  // The system's text for the error ("No such file or directory"), or "the wait for the webview
  // was cancelled".
  std::string description() const;
  // "WebView2 error: " + description().
  std::string to_string() const;
};

// --- Capabilities that an older runtime may lack -----------------------------------------------

enum class Capability {
  kController2,  // WebviewController::set_default_background_color
  kSettings2,    // WebviewSettings::set_user_agent
  kSettings5,    // WebviewSettings::set_is_pinch_zoom_enabled
  kWebview4,     // Webview::add_download_starting
};

// --- Event arguments -------------------------------------------------------------------------

// The real presses (keys, pointer buttons, touches) that reached one view through the engine's
// input path, where no page can make one, and how far the acts of outside pages have used them up.
// One view's documents and frames share it, so that one press allows one act in that view, whoever
// asks. Main thread only.
class UserInput {
 public:
  void press() { ++presses_; }
  // Presses so far; a count taken when a request arrived names the presses that came before it.
  uint64_t presses() const { return presses_; }
  // Lets one act use the presses up to `upto` (a count presses() gave): true when one of them was
  // still unused, and then all of them are used.
  bool spend(uint64_t upto) {
    if (upto <= spent_) return false;
    spent_ = upto;
    return true;
  }

 private:
  uint64_t presses_ = 0;
  uint64_t spent_ = 0;
};

// Whether the document that posted a message had transient user activation (a click, key press or
// touch in it within the last few seconds) when it posted, as the engine tracks it; `id` names that
// activation (empty when not active). `input` is the posting view's real input and `presses` its
// count when the message arrived: a receiver spends them to let one press allow a single act.
struct UserActivation {
  bool active = false;
  std::string id;
  uint64_t presses = 0;
  std::shared_ptr<UserInput> input;
};

class WebMessageReceivedArgs {
 public:
  virtual ~WebMessageReceivedArgs() = default;
  // Origin of the document that posted the message, as the engine knows it (https form for the
  // custom protocols; "null" for a document without an origin of its own). Never taken from the
  // message itself, nor from any address a page can change.
  virtual Status get_source(std::string* out) = 0;
  // The message when the page posted a string; EINVAL when it posted anything else.
  virtual Status try_get_web_message_as_string(std::string* out) = 0;
  // The posting document's user activation at the moment it posted.
  virtual Status get_user_activation(UserActivation* out) = 0;
  // The bytes the page attached to the message (an ArrayBuffer or a view of one, given beside the
  // text), handed over once so that a large attachment is never copied: nullopt when there were
  // none, or after they were taken.
  virtual Status take_attached_bytes(std::optional<std::string>* out) = 0;
};

// The arguments of one message as the engine delivered it; engines and test doubles alike hand
// these to the handler.
class DeliveredWebMessage final : public WebMessageReceivedArgs {
 public:
  DeliveredWebMessage(std::string source, bool is_string, std::string text,
                      UserActivation activation = {},
                      std::optional<std::string> attached_bytes = std::nullopt)
      : source_(std::move(source)),
        is_string_(is_string),
        text_(std::move(text)),
        activation_(std::move(activation)),
        attached_bytes_(std::move(attached_bytes)) {}
  Status get_source(std::string* out) override {
    *out = source_;
    return Status();
  }
  Status try_get_web_message_as_string(std::string* out) override {
    if (!is_string_) return Status::error(EINVAL);
    *out = text_;
    return Status();
  }
  Status get_user_activation(UserActivation* out) override {
    *out = activation_;
    return Status();
  }
  Status take_attached_bytes(std::optional<std::string>* out) override {
    *out = std::move(attached_bytes_);
    attached_bytes_.reset();
    return Status();
  }

 private:
  std::string source_;
  bool is_string_;
  std::string text_;
  UserActivation activation_;
  std::optional<std::string> attached_bytes_;
};

// A request body handed out in pieces.
class ContentStream {
 public:
  virtual ~ContentStream() = default;
  // Reads up to `size` bytes into `buffer`; *read is 0 at the end.
  virtual Status read(char* buffer, size_t size, size_t* read) = 0;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class WebResourceRequest {
 public:
  virtual ~WebResourceRequest() = default;
  virtual Status get_method(std::string* out) = 0;
  // Address in the https form ("https://NAME.rest" for a custom protocol NAME).
  virtual Status get_uri(std::string* out) = 0;
  virtual Status get_headers(HeaderList* out) = 0;
  // *out stays null when the request has no body.
  virtual Status get_content(std::shared_ptr<ContentStream>* out) = 0;
};

// A finished response made by WebviewEnvironment::create_web_resource_response.
struct WebResourceResponse {
  std::optional<std::string> content;  // no body stream when absent
  int status = 200;
  std::string reason_phrase;
  std::string headers;  // "Name: value\n" lines
};

class WebResourceRequestedArgs {
 public:
  virtual ~WebResourceRequestedArgs() = default;
  virtual Status get_request(std::shared_ptr<WebResourceRequest>* out) = 0;
  virtual Status set_response(std::shared_ptr<WebResourceResponse> response) = 0;
};

class NavigationStartingArgs {
 public:
  virtual ~NavigationStartingArgs() = default;
  virtual Status get_uri(std::string* out) = 0;
  virtual Status set_cancel(bool cancel) = 0;
};

class NewWindowRequestedArgs {
 public:
  virtual ~NewWindowRequestedArgs() = default;
  virtual Status get_uri(std::string* out) = 0;
  // Handled: the engine opens nothing itself.
  virtual Status set_handled(bool handled) = 0;
};

enum class PermissionKind : int {
  kUnknown = 0,
  kMicrophone = 1,
  kCamera = 2,
  kGeolocation = 3,
  kNotifications = 4,
  kOtherSensors = 5,
  kClipboardRead = 6,
};
enum class PermissionState : int { kDefault = 0, kAllow = 1, kDeny = 2 };

class PermissionRequestedArgs {
 public:
  virtual ~PermissionRequestedArgs() = default;
  virtual Status get_permission_kind(PermissionKind* out) = 0;
  virtual Status set_state(PermissionState state) = 0;
};

class DownloadStartingArgs {
 public:
  virtual ~DownloadStartingArgs() = default;
  virtual Status get_uri(std::string* out) = 0;
  virtual Status get_result_file_path(std::string* out) = 0;
  virtual Status set_result_file_path(const std::string& path) = 0;
  virtual Status set_cancel(bool cancel) = 0;
  // Called once when the download ends: success, and the file path it was saved to.
  virtual Status on_finished(std::function<void(bool success, const std::string& path)> done) = 0;
};

// Each handler answers the engine with a Status; a null argument means the engine gave none.
using WebMessageReceivedHandler = std::function<Status(WebMessageReceivedArgs*)>;
using WebResourceRequestedHandler = std::function<Status(WebResourceRequestedArgs*)>;
using NavigationStartingHandler = std::function<Status(NavigationStartingArgs*)>;
using NewWindowRequestedHandler = std::function<Status(NewWindowRequestedArgs*)>;
using PermissionRequestedHandler = std::function<Status(PermissionRequestedArgs*)>;
using DownloadStartingHandler = std::function<Status(DownloadStartingArgs*)>;
using WindowCloseRequestedHandler = std::function<Status()>;

// Which requests a web-resource filter catches.
enum class WebResourceContext { kAll };

// --- Objects ---------------------------------------------------------------------------------

class WebviewSettings {
 public:
  virtual ~WebviewSettings() = default;
  virtual bool has(Capability capability) const = 0;
  virtual Status set_is_status_bar_enabled(bool enabled) = 0;
  virtual Status set_are_default_context_menus_enabled(bool enabled) = 0;
  virtual Status set_is_zoom_control_enabled(bool enabled) = 0;
  virtual Status set_are_dev_tools_enabled(bool enabled) = 0;
  // kSettings5; ENOTSUP without it.
  virtual Status set_is_pinch_zoom_enabled(bool enabled) = 0;
  // kSettings2; ENOTSUP without it.
  virtual Status set_user_agent(const std::string& user_agent) = 0;
};

// Completion of a page script's registration: its code and its identifier.
using ScriptAddedCompletion = std::function<void(Status, const std::string& id)>;

class Webview {
 public:
  virtual ~Webview() = default;
  virtual bool has(Capability capability) const = 0;
  virtual Status get_settings(std::shared_ptr<WebviewSettings>* out) = 0;
  // Registers a script that runs at the start of every new document, in every frame. The
  // completion arrives later from the message pump.
  virtual Status add_script_to_execute_on_document_created(const std::string& script,
                                                           ScriptAddedCompletion completed) = 0;
  // Navigates to an address in the https form; custom protocols are reached at
  // "https://NAME.rest".
  virtual Status navigate(const std::string& uri) = 0;
  virtual Status navigate_to_string(const std::string& html) = 0;
  // The current document's address, https form.
  virtual Status get_source(std::string* out) = 0;
  // Runs a script in the current document's main frame; the result is not reported.
  virtual Status execute_script(const std::string& script) = 0;
  // Runs `script`, which yields a function, in the current document's main frame and calls the
  // function with `text` (valid UTF-8) as a string, after every script sent before it. A large text
  // (a file a page reads) reaches the page without becoming script source, which the engine would
  // copy, parse and hold several times over.
  virtual Status execute_script_with_text(const std::string& script, std::string text) = 0;
  // Catches requests matching `uri_pattern`. Only the custom-protocol form "https://NAME.*" is
  // served by engines that cannot intercept the network (WebKitGTK); others answer EINVAL.
  virtual Status add_web_resource_requested_filter(const std::string& uri_pattern,
                                                   WebResourceContext context) = 0;

  // Event registrations. Handlers stay for the webview's whole life.
  virtual Status add_window_close_requested(WindowCloseRequestedHandler handler) = 0;
  virtual Status add_web_message_received(WebMessageReceivedHandler handler) = 0;
  virtual Status add_navigation_starting(NavigationStartingHandler handler) = 0;
  virtual Status add_new_window_requested(NewWindowRequestedHandler handler) = 0;
  virtual Status add_web_resource_requested(WebResourceRequestedHandler handler) = 0;
  virtual Status add_permission_requested(PermissionRequestedHandler handler) = 0;
  // kWebview4; ENOTSUP without it.
  virtual Status add_download_starting(DownloadStartingHandler handler) = 0;
};

struct BackgroundColor {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

class WebviewController {
 public:
  virtual ~WebviewController() = default;
  virtual bool has(Capability capability) const = 0;
  virtual Status get_webview(std::shared_ptr<Webview>* out) = 0;
  // Placement inside the parent window's client area.
  virtual Status set_bounds(const Rect& bounds) = 0;
  virtual Status set_is_visible(bool visible) = 0;
  // Moves the keyboard focus into the webview (programmatic reason).
  virtual Status move_focus() = 0;
  virtual Status notify_parent_window_position_changed() = 0;
  // kController2; ENOTSUP without it.
  virtual Status set_default_background_color(const BackgroundColor& color) = 0;
};

using ControllerCompletion = std::function<void(Status, std::shared_ptr<WebviewController>)>;

class WebviewEnvironment {
 public:
  virtual ~WebviewEnvironment() = default;
  // Starts making a controller whose webview fills `parent`; the completion arrives later.
  virtual Status create_controller(const NativeHandle& parent, ControllerCompletion completed) = 0;
  virtual Status create_web_resource_response(std::optional<std::string> content, int status,
                                              const std::string& reason_phrase,
                                              const std::string& headers,
                                              std::shared_ptr<WebResourceResponse>* out) = 0;
};

struct EnvironmentOptions {
  // Preferred interface language as a locale name ("zh-CN"); empty for the engine's default.
  std::string language;
};

using EnvironmentCompletion = std::function<void(Status, std::shared_ptr<WebviewEnvironment>)>;

// Starts making an environment. `data_folder` (null for the engine's default) holds local
// storage and caches. A failure to start is answered at once (no completion follows);
// otherwise the completion arrives later from the message pump.
Status create_environment_with_options(const std::string* data_folder,
                                       const EnvironmentOptions& options,
                                       EnvironmentCompletion completed);

// --- Window subclassing ------------------------------------------------------------------------

// What a webview's parent window reports to its hook, in the terms the set-up code reacts to.
struct WindowHookMessage {
  enum class Kind {
    kSize,             // client area resized or the window's state changed
    kSetFocus,         // the window received the keyboard focus
    kEnterSizeMove,    // an interactive move or resize starts
    kPositionChanged,  // the window moved
    kDestroy,          // the window is being destroyed; the last message
  };
  enum class SizeState { kRestored, kMinimized, kMaximized, kOther };

  Kind kind = Kind::kSize;
  SizeState size_state = SizeState::kOther;  // kSize only
  int client_width = 0;                      // kSize only
  int client_height = 0;                     // kSize only
};

using WindowHook = std::function<void(const WindowHookMessage&)>;

// Installs `hook` on `window` under `id`; a second call with the same id replaces it. The hook
// runs on the main thread for each message until, and including, kDestroy. False when the
// window is gone or of a kind this engine does not know.
bool set_window_subclass(const NativeHandle& window, uint32_t id, WindowHook hook);

// The window's client area size (0x0 when unknown).
Rect client_rect(const NativeHandle& window);

// --- File drops --------------------------------------------------------------------------------

// Receives the drags over a window's webview. Paths are absent when the dragged data holds no
// file list.
class DropTarget {
 public:
  virtual ~DropTarget() = default;
  // Answers whether the drag would copy (true) or do nothing (false).
  virtual bool drag_enter(const std::optional<std::vector<std::string>>& paths) = 0;
  virtual bool drag_over() = 0;
  virtual void drag_leave() = 0;
  virtual void drop(const std::optional<std::vector<std::string>>& paths) = 0;
};

// Keeps the drop target of each child of a window while it lives; dropping it unregisters them.
class DropRegistration {
 public:
  virtual ~DropRegistration() = default;
};

// Makes a drop target with `make_target` for each webview child of `window` and registers it in
// place of the webview's own drop handling. Children that cannot take a target are skipped.
std::shared_ptr<DropRegistration> register_drop_targets(
    const NativeHandle& window, const std::function<std::shared_ptr<DropTarget>()>& make_target);

// --- Ending --------------------------------------------------------------------------------------

// Lets every webview's engine hand on what its pages stored (local storage) so that it is kept
// when the process ends right after, and stops the downloads that pages started, removing their
// partial files; dispatches events for at most `timeout_ms`. Call just before the process ends on
// purpose. Webviews stay usable.
void shutdown_webviews(int timeout_ms);

// Bounds of a download that a page starts (the program's own downloads have theirs in the host).
// One that exceeds a bound stops, and its partial file is removed.
struct PageDownloadLimits {
  uint64_t max_bytes = uint64_t{1} << 30;
  // The download stops before its file system keeps less free space than the smaller of these:
  // 1 GiB, or 5 % on a file system under 20 GiB.
  uint64_t free_floor_bytes = uint64_t{1} << 30;
  unsigned free_floor_percent = 5;
  // A server that sends nothing for this long.
  std::chrono::seconds stall_timeout{30};
};

// Applies to every download that starts from now on. Main thread.
void set_page_download_limits(const PageDownloadLimits& limits);

}  // namespace lv::platform
