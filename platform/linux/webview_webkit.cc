// The webview engine on WebKitGTK 4.1.
//
// One WebKitWebContext serves every webview of the process (its data folder holds the pages'
// local storage); each webview has its own WebKitUserContentManager. Page messages come from the
// web-process extension (platform/linux/webext), which tags each with the origin of the document
// that posted it and that document's user activation.
// Custom protocols are WebKit URI schemes: the application code sees them at
// "https://NAME.rest", the engine at "NAME://rest"; the translation stays in this file. Their pages
// load only in a view the program itself sent to them, and their https form never reaches the
// network.
#include "platform/linux/webview_webkit.h"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/folders/known_folders.h"
#include "platform/linux/sealed_memory.h"
#include "platform/linux/webview_address.h"
#include "platform/linux/webview_downloads.h"
#include "platform/linux/webview_input.h"
#include "platform/webview.h"

namespace lv::platform {
namespace {

constexpr char kMessageName[] = "lv.web-message";
constexpr char kCloseName[] = "lv.close-window";
// Scripts for a page go through the web-process extension (platform/linux/webext/webext.cc): the
// engine's own script call hands each result back to this process, which then starts a JavaScript
// engine of its own just to hold values nobody reads.
constexpr char kScriptName[] = "lv.run-script";
// A script that yields a function, and the text to call it with in a sealed memory file beside the
// message (see sealed_memory.h).
constexpr char kCallName[] = "lv.call-with-text";
constexpr char kExtensionFile[] = "liblumivane-webext.so";
constexpr char kSelfKey[] = "lv-webview";

GVariant* script_bytes(std::string_view script) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, script.data(), script.size(), sizeof(char));
}

WebKitUserMessage* script_message(std::string_view script) {
  return webkit_user_message_new(kScriptName, script_bytes(script));
}

// The engine's completions arrive from the main loop, as the application's waits expect.
void post(std::function<void()> task) { post_to_main_thread(std::move(task)); }

class WebkitWebview;

// The bytes a page attached to its message: a sealed memory file beside it (see
// platform/linux/webext). A descriptor that is not one is not read.
std::optional<std::string> attached_bytes(WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (fds == nullptr || g_unix_fd_list_get_length(fds) != 1) return std::nullopt;
  int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes = read_sealed_memory_file(fd);
  close(fd);
  return bytes;
}

// Process-wide engine state.
struct Engine {
  WebKitWebContext* context = nullptr;
  std::set<std::string> schemes;
  std::vector<WebkitWebview*> views;
  // True while the program loads one of its own pages into a view: a web process the engine
  // starts for that load serves the program's pages only.
  bool launching_for_own_page = false;
};

Engine& engine() {
  static Engine instance;
  return instance;
}

bool is_builtin_scheme(const std::string& name) {
  static const std::set<std::string> kBuiltin = {"http",  "https", "file",       "data",
                                                 "about", "blob",  "javascript", "ws",
                                                 "wss",   "ftp",   "resource",   "webkit"};
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return kBuiltin.count(lower) > 0;
}

// --- Requests on custom schemes -----------------------------------------------------------------

class StreamContent : public ContentStream {
 public:
  explicit StreamContent(GInputStream* stream) : stream_(stream) {}
  ~StreamContent() override { g_object_unref(stream_); }
  Status read(char* buffer, size_t size, size_t* read) override {
    GError* error = nullptr;
    gssize got = g_input_stream_read(stream_, buffer, size, nullptr, &error);
    if (got < 0) {
      g_clear_error(&error);
      *read = 0;
      return Status::error(EIO);
    }
    *read = static_cast<size_t>(got);
    return Status();
  }

 private:
  GInputStream* stream_;
};

class SchemeRequest : public WebResourceRequest {
 public:
  explicit SchemeRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeRequest() override { g_object_unref(request_); }

  Status get_method(std::string* out) override {
    const char* method = webkit_uri_scheme_request_get_http_method(request_);
    *out = method != nullptr ? method : "GET";
    return Status();
  }
  Status get_uri(std::string* out) override {
    const char* uri = webkit_uri_scheme_request_get_uri(request_);
    *out = https_address(uri != nullptr ? uri : "", engine().schemes);
    return Status();
  }
  Status get_headers(HeaderList* out) override {
    out->clear();
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request_);
    if (headers == nullptr) return Status();
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out->emplace_back(name, value);
    return Status();
  }
  Status get_content(std::shared_ptr<ContentStream>* out) override {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request_);
    *out = body != nullptr ? std::make_shared<StreamContent>(body) : nullptr;
    return Status();
  }

 private:
  WebKitURISchemeRequest* request_;
};

class SchemeRequestArgs : public WebResourceRequestedArgs {
 public:
  explicit SchemeRequestArgs(WebKitURISchemeRequest* request)
      : request_(std::make_shared<SchemeRequest>(request)) {}
  Status get_request(std::shared_ptr<WebResourceRequest>* out) override {
    *out = request_;
    return Status();
  }
  Status set_response(std::shared_ptr<WebResourceResponse> response) override {
    if (!response) return Status::error(EPROTO);
    response_ = std::move(response);
    return Status();
  }
  const std::shared_ptr<WebResourceResponse>& response() const { return response_; }

 private:
  std::shared_ptr<SchemeRequest> request_;
  std::shared_ptr<WebResourceResponse> response_;
};

void finish_with_error(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_with_response(WebKitURISchemeRequest* request, const WebResourceResponse& answer) {
  GInputStream* stream;
  gint64 length = 0;
  if (answer.content) {
    GBytes* bytes = g_bytes_new(answer.content->data(), answer.content->size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    length = static_cast<gint64>(answer.content->size());
    g_bytes_unref(bytes);
  } else {
    stream = g_memory_input_stream_new();
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        answer.reason_phrase.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  size_t start = 0;
  while (start < answer.headers.size()) {
    size_t end = answer.headers.find('\n', start);
    if (end == std::string::npos) end = answer.headers.size();
    std::string line = answer.headers.substr(start, end - start);
    start = end + 1;
    size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) continue;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 2);
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer);

// Whether a frame or window may go to `uri`. The http(s) form of our protocols never goes to the
// network, and their own form loads only where `may_load_protocols` says the program has put its
// own pages: a page of any other origin must not bring one up in a frame or a window, where it
// would run with the application's origin.
bool may_navigate(const char* uri, bool may_load_protocols) {
  const std::string address = uri != nullptr ? uri : "";
  if (is_protocol_web_form(address, engine().schemes)) return false;
  return may_load_protocols || !is_protocol_address(address, engine().schemes);
}

gboolean refuse_protocol_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    bool may_load_protocols) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (may_navigate(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr,
                   may_load_protocols))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// --- Settings ----------------------------------------------------------------------------------

// The settings of one webview; the webview's own flags live in the webview.
class WebkitSettings : public WebviewSettings {
 public:
  explicit WebkitSettings(std::shared_ptr<WebkitWebview> webview) : webview_(std::move(webview)) {}

  bool has(Capability capability) const override {
    return capability == Capability::kSettings2 || capability == Capability::kSettings5;
  }
  // WebKitGTK shows no status bar of its own.
  Status set_is_status_bar_enabled(bool) override { return Status(); }
  Status set_are_default_context_menus_enabled(bool enabled) override;
  Status set_is_zoom_control_enabled(bool enabled) override;
  Status set_are_dev_tools_enabled(bool enabled) override;
  // GTK 3's WebKit zooms on a touchscreen pinch with no switch to turn it off.
  Status set_is_pinch_zoom_enabled(bool) override { return Status::error(ENOSYS); }
  Status set_user_agent(const std::string& user_agent) override;

 private:
  std::shared_ptr<WebkitWebview> webview_;
};

// --- Event arguments -------------------------------------------------------------------------

class NavigationArgs : public NavigationStartingArgs {
 public:
  explicit NavigationArgs(std::string uri) : uri_(std::move(uri)) {}
  Status get_uri(std::string* out) override {
    *out = uri_;
    return Status();
  }
  Status set_cancel(bool cancel) override {
    cancel_ = cancel;
    return Status();
  }
  bool cancel() const { return cancel_; }

 private:
  std::string uri_;
  bool cancel_ = false;
};

class NewWindowArgs : public NewWindowRequestedArgs {
 public:
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  Status get_uri(std::string* out) override {
    *out = uri_;
    return Status();
  }
  Status set_handled(bool handled) override {
    handled_ = handled;
    return Status();
  }
  bool handled() const { return handled_; }

 private:
  std::string uri_;
  bool handled_ = false;
};

class PermissionArgs : public PermissionRequestedArgs {
 public:
  explicit PermissionArgs(PermissionKind kind) : kind_(kind) {}
  Status get_permission_kind(PermissionKind* out) override {
    *out = kind_;
    return Status();
  }
  Status set_state(PermissionState state) override {
    state_ = state;
    return Status();
  }
  PermissionState state() const { return state_; }

 private:
  PermissionKind kind_;
  PermissionState state_ = PermissionState::kDefault;
};

class DownloadArgs : public DownloadStartingArgs {
 public:
  DownloadArgs(std::string uri, std::string path) : uri_(std::move(uri)), path_(std::move(path)) {}
  Status get_uri(std::string* out) override {
    *out = uri_;
    return Status();
  }
  Status get_result_file_path(std::string* out) override {
    *out = path_;
    return Status();
  }
  Status set_result_file_path(const std::string& path) override {
    path_ = path;
    return Status();
  }
  Status set_cancel(bool cancel) override {
    cancel_ = cancel;
    return Status();
  }
  Status on_finished(std::function<void(bool, const std::string&)> done) override {
    finished_ = std::move(done);
    return Status();
  }

  std::string uri_;
  std::string path_;
  bool cancel_ = false;
  std::function<void(bool, const std::string&)> finished_;
};

PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::kClipboardRead;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::kGeolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::kNotifications;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::kCamera;
    if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::kMicrophone;
  }
  return PermissionKind::kUnknown;
}

// --- The webview -------------------------------------------------------------------------------

class WebkitWebview : public Webview, public std::enable_shared_from_this<WebkitWebview> {
 public:
  explicit WebkitWebview(WebKitWebView* view)
      : view_(WEBKIT_WEB_VIEW(g_object_ref_sink(view))),
        content_(webkit_web_view_get_user_content_manager(view)) {
    g_object_set_data(G_OBJECT(view_), kSelfKey, this);
    engine().views.push_back(this);
    g_signal_connect(view_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<WebkitWebview*>(self)->gone_ = true;
                     }),
                     this);
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       static_cast<WebkitWebview*>(self)->on_close();
                     }),
                     this);
    g_signal_connect(view_, "user-message-received",
                     G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) {
                       return static_cast<WebkitWebview*>(self)->on_user_message(message);
                     }),
                     this);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                       if (event != WEBKIT_LOAD_COMMITTED) return;
                       const char* uri = webkit_web_view_get_uri(view);
                       static_cast<WebkitWebview*>(self)->left_protocols_ =
                           !is_protocol_address(uri != nullptr ? uri : "", engine().schemes);
                     }),
                     this);
    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
                       return static_cast<WebkitWebview*>(self)->on_decide_policy(decision, type);
                     }),
                     this);
    g_signal_connect(view_, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
                       return static_cast<WebkitWebview*>(self)->on_create(action);
                     }),
                     this);
    g_signal_connect(
        view_, "permission-request",
        G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
          return static_cast<WebkitWebview*>(self)->on_permission(request);
        }),
        this);
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer self) -> gboolean {
                       return !static_cast<WebkitWebview*>(self)->context_menus_;
                     }),
                     this);
    g_signal_connect(view_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                       return static_cast<WebkitWebview*>(self)->on_key(event);
                     }),
                     this);
  }

  ~WebkitWebview() override {
    auto& views = engine().views;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_set_data(G_OBJECT(view_), kSelfKey, nullptr);
    g_object_unref(view_);
  }

  static WebkitWebview* from_view(WebKitWebView* view) {
    return view != nullptr
               ? static_cast<WebkitWebview*>(g_object_get_data(G_OBJECT(view), kSelfKey))
               : nullptr;
  }

  WebKitWebView* view() const { return view_; }
  bool gone() const { return gone_; }
  void set_context_menus(bool enabled) { context_menus_ = enabled; }
  void set_zoom_keys(bool enabled) { zoom_keys_ = enabled; }

  bool has(Capability capability) const override { return capability == Capability::kWebview4; }

  Status get_settings(std::shared_ptr<WebviewSettings>* out) override {
    if (gone_) return Status::error(ENODEV);
    *out = std::make_shared<WebkitSettings>(shared_from_this());
    return Status();
  }

  Status add_script_to_execute_on_document_created(const std::string& script,
                                                   ScriptAddedCompletion completed) override {
    if (gone_) return Status::error(ENODEV);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
    std::string id = std::to_string(++script_count_);
    post([completed = std::move(completed), id] {
      if (completed) completed(Status(), id);
    });
    return Status();
  }

  Status navigate(const std::string& uri) override {
    if (gone_) return Status::error(ENODEV);
    const std::string address = engine_address(uri, engine().schemes);
    protocol_view_ = is_protocol_address(address, engine().schemes);
    left_protocols_ = false;
    // The engine starts the view's web process inside this call when it needs a new one.
    engine().launching_for_own_page = protocol_view_;
    webkit_web_view_load_uri(view_, address.c_str());
    engine().launching_for_own_page = false;
    return Status();
  }

  Status navigate_to_string(const std::string& html) override {
    if (gone_) return Status::error(ENODEV);
    protocol_view_ = false;
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
    return Status();
  }

  Status get_source(std::string* out) override {
    const char* uri = webkit_web_view_get_uri(view_);
    *out = https_address(uri != nullptr ? uri : "about:blank", engine().schemes);
    return Status();
  }

  Status execute_script(const std::string& script) override {
    if (gone_) return Status::error(ENODEV);
    webkit_web_view_send_message_to_page(view_, script_message(script), nullptr, nullptr, nullptr);
    return Status();
  }

  Status execute_script_with_text(const std::string& script, std::string text) override {
    if (gone_) return Status::error(ENODEV);
    int fd = sealed_memory_file(text);
    if (fd < 0) return Status::error(-fd);
    // The memory file now holds the text; this copy is not needed while the page takes it.
    std::string().swap(text);
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // owns fd from here
    WebKitUserMessage* message =
        webkit_user_message_new_with_fd_list(kCallName, script_bytes(script), fds);
    g_object_unref(fds);
    webkit_web_view_send_message_to_page(view_, message, nullptr, nullptr, nullptr);
    return Status();
  }

  Status add_web_resource_requested_filter(const std::string& uri_pattern,
                                           WebResourceContext) override {
    std::string name = filter_scheme(uri_pattern);
    if (name.empty() || is_builtin_scheme(name)) return Status::error(EINVAL);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    Engine& e = engine();
    if (e.schemes.insert(name).second) {
      webkit_web_context_register_uri_scheme(e.context, name.c_str(), on_scheme_request, nullptr,
                                             nullptr);
      WebKitSecurityManager* security = webkit_web_context_get_security_manager(e.context);
      webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    filters_.insert(name);
    return Status();
  }

  Status add_window_close_requested(WindowCloseRequestedHandler handler) override {
    close_handlers_.push_back(std::move(handler));
    return Status();
  }
  Status add_web_message_received(WebMessageReceivedHandler handler) override {
    message_handlers_.push_back(std::move(handler));
    return Status();
  }
  Status add_navigation_starting(NavigationStartingHandler handler) override {
    navigation_handlers_.push_back(std::move(handler));
    return Status();
  }
  Status add_new_window_requested(NewWindowRequestedHandler handler) override {
    new_window_handlers_.push_back(std::move(handler));
    return Status();
  }
  Status add_web_resource_requested(WebResourceRequestedHandler handler) override {
    resource_handlers_.push_back(std::move(handler));
    return Status();
  }
  Status add_permission_requested(PermissionRequestedHandler handler) override {
    permission_handlers_.push_back(std::move(handler));
    return Status();
  }
  Status add_download_starting(DownloadStartingHandler handler) override {
    download_handlers_.push_back(std::move(handler));
    return Status();
  }

  // Our protocols serve only a view that the program itself sent to one of them, and only while its
  // top document is still one of theirs: no other page can bring them up, in a frame or a window.
  bool may_load_protocols() const { return protocol_view_ && !left_protocols_; }

  // A request on one of the registered schemes, from this view.
  void serve(WebKitURISchemeRequest* request) {
    std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    if (!may_load_protocols()) {
      finish_with_error(request, "this view shows no page of the application");
      return;
    }
    if (!filters_.count(scheme) || resource_handlers_.empty()) {
      finish_with_error(request, "no handler for this protocol");
      return;
    }
    // Keeps this webview alive while handlers run: one of them may close the window.
    auto self = shared_from_this();
    SchemeRequestArgs args(request);
    for (auto& handler : std::vector<WebResourceRequestedHandler>(resource_handlers_))
      handler(&args);
    if (args.response()) {
      finish_with_response(request, *args.response());
    } else {
      finish_with_error(request, "the protocol gave no response");
    }
  }

  // A download this view started, which a user's gesture asked for. True when a download
  // handler took charge of it (cancelled it or chose its file).
  bool on_download(WebKitDownload* download) {
    if (download_handlers_.empty()) return false;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    const char* destination = webkit_download_get_destination(download);
    auto args = std::make_shared<DownloadArgs>(uri != nullptr ? uri : "",
                                               destination != nullptr ? destination : "");
    for (auto& handler : download_handlers_) handler(args.get());
    if (args->cancel_) {
      webkit_download_cancel(download);
      return true;
    }
    bool chosen = false;
    if (!args->path_.empty()) {
      char* file_uri = g_filename_to_uri(args->path_.c_str(), nullptr, nullptr);
      if (file_uri != nullptr) webkit_download_set_destination(download, file_uri);
      chosen = file_uri != nullptr;
      g_free(file_uri);
    }
    if (!args->finished_) return chosen;
    // The engine reports "failed" (maybe) and then "finished" (always).
    struct Outcome {
      std::function<void(bool, const std::string&)> done;
      bool failed = false;
    };
    auto* outcome = new Outcome{std::move(args->finished_)};
    g_object_set_data_full(
        G_OBJECT(download), "lv-outcome", outcome,
        +[](gpointer data) { delete static_cast<Outcome*>(data); });
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
                       static_cast<Outcome*>(data)->failed = true;
                     }),
                     outcome);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                       auto* outcome = static_cast<Outcome*>(data);
                       const char* dest = webkit_download_get_destination(d);
                       char* path =
                           dest != nullptr ? g_filename_from_uri(dest, nullptr, nullptr) : nullptr;
                       outcome->done(!outcome->failed, path != nullptr ? path : "");
                       g_free(path);
                     }),
                     outcome);
    return chosen;
  }

 private:
  void on_close() {
    auto self = shared_from_this();
    for (auto& handler : std::vector<WindowCloseRequestedHandler>(close_handlers_)) handler();
  }

  gboolean on_user_message(WebKitUserMessage* message) {
    if (g_strcmp0(webkit_user_message_get_name(message), kCloseName) == 0) {
      on_close();
      return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(message), kMessageName) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sbaybs)")))
      return TRUE;
    const char* origin = nullptr;
    gboolean is_string = FALSE;
    GVariant* bytes = nullptr;
    gboolean active = FALSE;
    const char* activation = nullptr;
    g_variant_get(parameters, "(&sb@ayb&s)", &origin, &is_string, &bytes, &active, &activation);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
    // The origin rule is the application's, but it is decided on the engine's own form of the
    // origin: only here can an origin of our protocol be told from the same https text that came
    // from the network.
    std::shared_ptr<UserInput> input = user_input_of(view_);
    DeliveredWebMessage args(
        sender_address(origin, engine().schemes), is_string,
        std::string(data != nullptr ? data : "", size),
        UserActivation{active != FALSE, active ? activation : "", input->presses(), input},
        attached_bytes(message));
    g_variant_unref(bytes);
    auto self = shared_from_this();
    for (auto& handler : std::vector<WebMessageReceivedHandler>(message_handlers_)) handler(&args);
    return TRUE;
  }

  gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (refuse_protocol_navigation(decision, type, may_load_protocols())) return TRUE;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || navigation_handlers_.empty())
      return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    NavigationArgs args(https_address(uri != nullptr ? uri : "", engine().schemes));
    auto self = shared_from_this();
    for (auto& handler : std::vector<NavigationStartingHandler>(navigation_handlers_))
      handler(&args);
    if (!args.cancel()) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  GtkWidget* on_create(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* raw = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    std::string uri = raw != nullptr ? raw : "";
    // A new window never shows our protocols' pages: it is no view the program sent there.
    if (!may_navigate(raw, false)) return nullptr;
    NewWindowArgs args(https_address(uri, engine().schemes));
    auto self = shared_from_this();
    for (auto& handler : std::vector<NewWindowRequestedHandler>(new_window_handlers_))
      handler(&args);
    if (!args.handled() && !uri.empty()) {
      // A window that a click opens is that click's act: the press goes with it, so the one click
      // cannot also open further windows or act here.
      std::shared_ptr<UserInput> input = user_input_of(view_);
      open_popup(
          uri, webkit_navigation_action_is_user_gesture(action) && input->spend(input->presses()));
    }
    // The engine gets no related view: a related view would report its messages as its opener.
    return nullptr;
  }

  gboolean on_permission(WebKitPermissionRequest* request) {
    if (permission_handlers_.empty()) return FALSE;
    PermissionArgs args(permission_kind(request));
    auto self = shared_from_this();
    for (auto& handler : std::vector<PermissionRequestedHandler>(permission_handlers_))
      handler(&args);
    switch (args.state()) {
      case PermissionState::kAllow:
        webkit_permission_request_allow(request);
        return TRUE;
      case PermissionState::kDeny:
        webkit_permission_request_deny(request);
        return TRUE;
      case PermissionState::kDefault:
        return FALSE;
    }
    return FALSE;
  }

  gboolean on_key(GdkEventKey* event) {
    if (!zoom_keys_ || (event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    double level = webkit_web_view_get_zoom_level(view_);
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        level = std::min(level * 1.1, 5.0);
        break;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract:
        level = std::max(level / 1.1, 0.25);
        break;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        level = 1.0;
        break;
      default:
        return FALSE;
    }
    webkit_web_view_set_zoom_level(view_, level);
    return TRUE;
  }

  // The engine's own handling of a new window: an unrelated view in a plain window of its own.
  // `gesture`: a user's unused press asked for it, which a download it starts needs.
  static void open_popup(const std::string& uri, bool gesture);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  bool gone_ = false;
  // The program sent this view to one of our protocols; its top document has since left them.
  bool protocol_view_ = false;
  bool left_protocols_ = false;
  bool context_menus_ = true;
  bool zoom_keys_ = false;
  int script_count_ = 0;
  std::set<std::string> filters_;
  std::vector<WindowCloseRequestedHandler> close_handlers_;
  std::vector<WebMessageReceivedHandler> message_handlers_;
  std::vector<NavigationStartingHandler> navigation_handlers_;
  std::vector<NewWindowRequestedHandler> new_window_handlers_;
  std::vector<WebResourceRequestedHandler> resource_handlers_;
  std::vector<PermissionRequestedHandler> permission_handlers_;
  std::vector<DownloadStartingHandler> download_handlers_;
};

Status WebkitSettings::set_are_default_context_menus_enabled(bool enabled) {
  webview_->set_context_menus(enabled);
  return Status();
}

Status WebkitSettings::set_is_zoom_control_enabled(bool enabled) {
  webview_->set_zoom_keys(enabled);
  return Status();
}

Status WebkitSettings::set_are_dev_tools_enabled(bool enabled) {
  if (webview_->gone()) return Status::error(ENODEV);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(webview_->view()),
                                              enabled);
  return Status();
}

Status WebkitSettings::set_user_agent(const std::string& user_agent) {
  if (webview_->gone()) return Status::error(ENODEV);
  webkit_settings_set_user_agent(webkit_web_view_get_settings(webview_->view()),
                                 user_agent.c_str());
  return Status();
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  WebkitWebview* webview =
      WebkitWebview::from_view(webkit_uri_scheme_request_get_web_view(request));
  if (webview == nullptr) {
    finish_with_error(request, "no webview for this request");
    return;
  }
  webview->serve(request);
}

WebKitWebView* new_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "enable-write-console-messages-to-stdout", TRUE, "enable-developer-extras", FALSE, nullptr);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine().context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  watch_user_input(view);
  watch_user_gestures(view);
  // What a page downloads goes with its window.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* view, gpointer) {
                     stop_page_downloads(WEBKIT_WEB_VIEW(view));
                   }),
                   nullptr);
  return view;
}

void close_popup(WebKitWebView* view) {
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

void WebkitWebview::open_popup(const std::string& uri, bool gesture) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitWebView* view = new_view();
  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer) { return refuse_protocol_navigation(decision, type, false); }),
      nullptr);
  g_signal_connect(view, "close",
                   G_CALLBACK(+[](WebKitWebView* view, gpointer) { close_popup(view); }), nullptr);
  // The engine lets a script close only a window that a script opened, and this view was opened
  // by us: the page's window.close() arrives from the web-process extension instead.
  g_signal_connect(
      view, "user-message-received",
      G_CALLBACK(+[](WebKitWebView* view, WebKitUserMessage* message, gpointer) -> gboolean {
        if (g_strcmp0(webkit_user_message_get_name(message), kCloseName) != 0) return FALSE;
        close_popup(view);
        return TRUE;
      }),
      nullptr);
  if (gesture) {
    user_input_of(view)->press();
    note_user_gesture(view, uri);
  }
  g_signal_connect(view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                     const char* title = webkit_web_view_get_title(view);
                     gtk_window_set_title(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))),
                                          title != nullptr ? title : "");
                   }),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
}

// --- Controller and environment ----------------------------------------------------------------

class WebkitController : public WebviewController {
 public:
  explicit WebkitController(std::shared_ptr<WebkitWebview> webview)
      : webview_(std::move(webview)) {}

  bool has(Capability capability) const override { return capability == Capability::kController2; }
  Status get_webview(std::shared_ptr<Webview>* out) override {
    *out = webview_;
    return Status();
  }
  // The view fills its window; GTK lays it out whenever the window's size changes.
  Status set_bounds(const Rect&) override {
    return webview_->gone() ? Status::error(ENODEV) : Status();
  }
  Status set_is_visible(bool visible) override {
    if (webview_->gone()) return Status::error(ENODEV);
    gtk_widget_set_visible(GTK_WIDGET(webview_->view()), visible);
    return Status();
  }
  Status move_focus() override {
    if (webview_->gone()) return Status::error(ENODEV);
    gtk_widget_grab_focus(GTK_WIDGET(webview_->view()));
    return Status();
  }
  // GTK keeps the view's position with its window.
  Status notify_parent_window_position_changed() override {
    return webview_->gone() ? Status::error(ENODEV) : Status();
  }
  Status set_default_background_color(const BackgroundColor& color) override {
    if (webview_->gone()) return Status::error(ENODEV);
    GdkRGBA rgba{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0};
    webkit_web_view_set_background_color(webview_->view(), &rgba);
    return Status();
  }

 private:
  std::shared_ptr<WebkitWebview> webview_;
};

// True while `window` is an open top-level window (a destroyed one has left GTK's list).
bool is_open_window(GtkWidget* window) {
  GList* toplevels = gtk_window_list_toplevels();
  bool open = g_list_find(toplevels, window) != nullptr;
  g_list_free(toplevels);
  return open && !gtk_widget_in_destruction(window);
}

class WebkitEnvironment : public WebviewEnvironment {
 public:
  Status create_controller(const NativeHandle& parent, ControllerCompletion completed) override {
    if (parent.kind != NativeHandleKind::kGtk || parent.handle == nullptr ||
        !GTK_IS_WINDOW(parent.handle))
      return Status::error(EINVAL);
    if (!is_open_window(GTK_WIDGET(parent.handle))) return Status::error(ENODEV);
    GtkWidget* window = GTK_WIDGET(g_object_ref(parent.handle));
    post([window, completed = std::move(completed)] {
      std::shared_ptr<WebkitController> controller;
      Status status;
      // The window may have been closed while the controller was on its way.
      if (!is_open_window(window) || gtk_bin_get_child(GTK_BIN(window)) != nullptr) {
        status = Status::error(ENODEV);
      } else {
        WebKitWebView* view = new_view();
        auto webview = std::make_shared<WebkitWebview>(view);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));
        controller = std::make_shared<WebkitController>(std::move(webview));
      }
      g_object_unref(window);
      completed(status, controller);
    });
    return Status();
  }

  Status create_web_resource_response(std::optional<std::string> content, int status,
                                      const std::string& reason_phrase, const std::string& headers,
                                      std::shared_ptr<WebResourceResponse>* out) override {
    if (status < 100 || status > 999) return Status::error(EINVAL);
    *out = std::make_shared<WebResourceResponse>(
        WebResourceResponse{std::move(content), status, reason_phrase, headers});
    return Status();
  }
};

// Every download of every view, pop-ups included: the engine's default would save it into the
// home folder over a file of the same name.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  if (!take_user_gesture(download)) {
    webkit_download_cancel(download);
    return;
  }
  watch_page_download(download);
  WebkitWebview* webview = WebkitWebview::from_view(webkit_download_get_web_view(download));
  if (webview == nullptr || !webview->on_download(download)) save_into_downloads(download);
}

// Makes the process's one web context on first use.
void make_context(const std::string* data_folder, const EnvironmentOptions& options) {
  Engine& e = engine();
  if (e.context != nullptr) return;
  WebKitWebsiteDataManager* data = nullptr;
  if (data_folder != nullptr) {
    std::string cache = *data_folder + "/cache";
    data = webkit_website_data_manager_new("base-data-directory", data_folder->c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
    e.context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
  } else {
    e.context = webkit_web_context_new();
  }
  webkit_web_context_set_web_extensions_directory(e.context, web_extension_folder().c_str());
  if (!options.language.empty()) {
    const char* languages[] = {options.language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(e.context, languages);
  }
  g_signal_connect(e.context, "download-started", G_CALLBACK(on_download_started), nullptr);
  // Each web process learns as it starts the protocols it must keep off the network, and whether
  // it serves the program's own pages.
  g_signal_connect(
      e.context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* context, gpointer) {
        std::vector<const char*> names;
        for (const std::string& name : engine().schemes) names.push_back(name.c_str());
        names.push_back(nullptr);
        webkit_web_context_set_web_extensions_initialization_user_data(
            context, g_variant_new("(^asb)", names.data(), engine().launching_for_own_page));
      }),
      nullptr);
}

}  // namespace

void shutdown_webviews(int timeout_ms) {
  Engine& e = engine();
  if (e.context == nullptr) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto time_left = [&] { return std::chrono::steady_clock::now() < deadline; };
  // A round trip through each web process: whatever a page stored before it has been handed on
  // to the engine's storage.
  auto pending = std::make_shared<int>(0);
  for (WebkitWebview* webview : e.views) {
    if (webview->gone()) continue;
    ++*pending;
    webkit_web_view_send_message_to_page(
        webview->view(), script_message("0"), nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* pending = static_cast<std::shared_ptr<int>*>(data);
          WebKitUserMessage* reply =
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (reply != nullptr) g_object_unref(reply);
          --**pending;
          delete pending;
        },
        new std::shared_ptr<int>(pending));
  }
  // Downloads that pages started end with the program, and the engine removes what they wrote.
  stop_page_downloads(nullptr);
  while ((*pending > 0 || page_downloads_running()) && time_left()) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  remove_unfinished_downloads();
}

std::string web_extension_folder() {
  const std::string folder = program_folder().string();
  gchar* prefix = g_path_get_dirname(folder.c_str());
  // Installed or unpacked: <prefix>/bin/lumivane with <prefix>/lib/lumivane/webext; the build tree
  // keeps the extension in webext next to the program.
  const std::string candidates[] = {std::string(prefix) + "/lib/lumivane/webext",
                                    folder + "/webext"};
  g_free(prefix);
  for (const std::string& candidate : candidates) {
    const std::string file = candidate + "/" + kExtensionFile;
    if (g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) return candidate;
  }
  return candidates[1];
}

Status create_environment_with_options(const std::string* data_folder,
                                       const EnvironmentOptions& options,
                                       EnvironmentCompletion completed) {
  // Without the extension no page could post a message: the engine is not installed.
  std::string extension = web_extension_folder() + "/" + kExtensionFile;
  if (!g_file_test(extension.c_str(), G_FILE_TEST_IS_REGULAR)) return Status::error(ENOENT);
  make_context(data_folder, options);
  post([completed = std::move(completed)] {
    completed(Status(), std::make_shared<WebkitEnvironment>());
  });
  return Status();
}

}  // namespace lv::platform
