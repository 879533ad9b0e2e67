/*
 * Builds the event handlers a webview registers, plus its file-drop registration. Each on_*
 * factory moves its inputs into a lambda. Lambdas that receive an args pointer answer success for
 * null and return the Status of the first engine call that fails. on_web_resource_requested is the
 * main path: it reads the request, finds the protocol whose https virtual-host prefix the URI
 * starts with, and rewrites the URI into protocol form. It then validates the request, calls the
 * protocol handler, and builds the engine response. The anonymous helpers handle mouse-driven
 * resizes, character checks, body reading and the drop target.
 */
#include "addon/webview_handlers.h"

#include <cstring>
#include <utility>

#include "platform/text/http_reason.h"
#include "platform/window/border_hit_test.h"

namespace lv::addon {

using platform::Status;

namespace {

// Maps the eight border hit-test codes to their resize cursors. Any other code, HTCLIENT for
// example, gives nullopt, which means neither a cursor change nor a resize.
std::optional<platform::Cursor> resize_cursor(int code) {
  switch (code) {
    case platform::HTLEFT:
      return platform::Cursor::kWest;
    case platform::HTRIGHT:
      return platform::Cursor::kEast;
    case platform::HTTOP:
      return platform::Cursor::kNorth;
    case platform::HTTOPLEFT:
      return platform::Cursor::kNorthWest;
    case platform::HTTOPRIGHT:
      return platform::Cursor::kNorthEast;
    case platform::HTBOTTOM:
      return platform::Cursor::kSouth;
    case platform::HTBOTTOMLEFT:
      return platform::Cursor::kSouthWest;
    case platform::HTBOTTOMRIGHT:
      return platform::Cursor::kSouthEast;
    default:
      return std::nullopt;
  }
}

// Resize cursors and edge resizes of a frameless window, driven by the prelude's mouse messages.
void handle_mouse_message(platform::Window& window, bool left_mouse_down) {
  // The message text carries no coordinates, so the pointer position is read from the system.
  const platform::Point point = platform::cursor_position();
  const int code = platform::resize_border_at(window, point);
  auto cursor = resize_cursor(code);
  // The cursor is set on both move and press, so one press at an edge records the cursor twice.
  if (cursor) window.set_cursor(*cursor);
  // Only the eight border codes start a resize; the system does nothing for the others.
  if (left_mouse_down && cursor) window.begin_resize_drag(code, point);
}

// Letters, digits and the listed symbols form the HTTP token character set. The '\0' test is
// needed because strchr also matches the string's terminator, which would otherwise let NUL
// through.
bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Request header values may hold bytes above 0x7F here. Only CR, LF, NUL, other controls except
// tab, and DEL are rejected.
bool is_valid_header(const std::string& name, const std::string& value) {
  if (!is_valid_method(name)) return false;  // a header name is a token too
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == '\r' || u == '\n' || u == 0 || (u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

// Reads the whole request body in 1024-byte chunks; success with an empty body when there is none.
Status read_body(platform::WebResourceRequest& request, std::string* body) {
  std::shared_ptr<platform::ContentStream> content;
  // A failed get_content or a null stream counts as an empty body, not as a failure.
  if (request.get_content(&content).failed() || !content) return Status();
  char chunk[1024];
  for (;;) {
    size_t read = 0;
    Status status = content->read(chunk, sizeof chunk, &read);
    if (status.failed()) return status;
    // A zero-byte read ends the body. For a 2503-byte body the reads return 1024, 1024, 455 and
    // then 0, which makes four reads.
    if (read == 0) return Status();
    body->append(chunk, read);
  }
}

// copy_ is set on drag_enter and repeated by drag_over. entered_with_files_ decides whether
// drag_leave reports a cancel. A drag with no file list is still reported as hovered, with empty
// paths.
class FileDropTarget : public platform::DropTarget {
 public:
  FileDropTarget(shell::WindowPtr window, shell::FileDropHandler handler)
      : window_(std::move(window)), handler_(std::move(handler)) {}

  bool drag_enter(const std::optional<std::vector<std::string>>& paths) override {
    entered_with_files_ = paths.has_value();
    // The answer to the platform is true only when the drag carries a file list.
    copy_ = entered_with_files_;
    report({shell::FileDropEvent::Kind::kHovered, paths.value_or(std::vector<std::string>{})});
    return copy_;
  }
  bool drag_over() override { return copy_; }
  void drag_leave() override {
    if (entered_with_files_) report({shell::FileDropEvent::Kind::kCancelled, {}});
  }
  void drop(const std::optional<std::vector<std::string>>& paths) override {
    report({shell::FileDropEvent::Kind::kDropped, paths.value_or(std::vector<std::string>{})});
  }

 private:
  // The handler's return value is discarded.
  void report(const shell::FileDropEvent& event) { handler_(window_, event); }

  shell::WindowPtr window_;
  shell::FileDropHandler handler_;
  bool copy_ = false;
  bool entered_with_files_ = false;
};

}  // namespace

// Each search resumes after the inserted text, so replace_all("aaa", "a", "aa") gives "aaaaaa" and
// does not loop. An empty `from` returns the text unchanged, since it would otherwise match at the
// same spot forever.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string protocol_form(const std::string& address, const std::string& name) {
  return replace_all(address, "https://" + name + ".", name + "://");
}

std::string reason_phrase(int status) {
  // A code with no standard phrase, 299 for example, gets "OK".
  const std::string_view phrase = http_reason_phrase(status);
  return phrase.empty() ? "OK" : std::string(phrase);
}

bool is_valid_method(const std::string& method) {
  if (method.empty()) return false;
  for (char c : method)
    if (!is_tchar(c)) return false;
  return true;
}

bool is_valid_request_address(const std::string& address) {
  // scheme ":" then only URI characters, percent signs followed by two hex digits.
  size_t colon = address.find(':');
  // A missing colon, or a colon first (an empty scheme), is rejected.
  if (colon == 0 || colon == std::string::npos) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = address[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // The scheme must start with a letter; digits, '+', '-' and '.' are allowed only after the
    // first character.
    if (!alpha && !(i > 0 && other)) return false;
  }
  if (address.compare(colon, 3, "://") != 0 || address.size() == colon + 3) return false;
  static constexpr char kAllowed[] = "-._~:/?#[]@!$&'()*+,;=";
  for (size_t i = colon + 1; i < address.size(); ++i) {
    char c = address[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    if (c == '%') {
      // A percent sign needs two hex digits after it, so "%zz" or a trailing "%a" fails. The i +=
      // 2 skips the digits already checked.
      if (i + 2 >= address.size() || !is_hex(address[i + 1]) || !is_hex(address[i + 2]))
        return false;
      i += 2;
      continue;
    }
    // Any byte not in kAllowed fails, including spaces, DEL and bytes above 0x7F. '\0' is checked
    // first because of strchr's terminator match.
    if (c == '\0' || std::strchr(kAllowed, c) == nullptr) return false;
  }
  return true;
}

bool is_printable_header_value(const std::string& value) {
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    // Unlike is_valid_header, this rejects bytes above 0x7E, so a UTF-8 value such as "café" does
    // not pass.
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return false;
  }
  return true;
}

platform::WebMessageReceivedHandler on_web_message(shell::MessageHandler message_handler,
                                                   shell::WindowPtr window) {
  return [message_handler = std::move(message_handler),
          window = std::move(window)](platform::WebMessageReceivedArgs* args) -> Status {
    // Mouse messages are matched exactly and taken before the message handler; a failed string
    // read returns its Status with no handler call.
    if (!args) return Status();
    std::string text;
    Status status = args->try_get_web_message_as_string(&text);
    if (status.failed()) return status;
    if (text == kMouseMoveMessage || text == kLeftMouseDownMessage) {
      handle_mouse_message(*window, text == kLeftMouseDownMessage);
      return Status();
    }
    // With no message handler, nothing beyond the text is read and the message is dropped with
    // success.
    if (message_handler) {
      std::string source;
      platform::UserActivation activation;
      // Source, activation and attached bytes are read in that order, and the first failure
      // returns before the handler runs.
      if ((status = args->get_source(&source)).failed()) return status;
      std::optional<std::string> attached;
      if ((status = args->get_user_activation(&activation)).failed()) return status;
      if ((status = args->take_attached_bytes(&attached)).failed()) return status;
      message_handler(window, source, text, activation, std::move(attached));
    }
    return Status();
  };
}

platform::WebResourceRequestedHandler on_web_resource_requested(
    std::vector<shell::Protocol> protocols,
    std::shared_ptr<platform::WebviewEnvironment> environment,
    std::weak_ptr<platform::Webview> webview) {
  return [protocols = std::move(protocols), environment = std::move(environment),
          webview = std::move(webview)](platform::WebResourceRequestedArgs* args) -> Status {
    if (!args) return Status();
    std::shared_ptr<platform::WebResourceRequest> request;
    Status status = args->get_request(&request);
    if (status.failed()) return status;
    // A successful get_request that yields no request is answered with EPROTO.
    if (!request) return Status::error(EPROTO);

    shell::ProtocolRequest formed;
    std::string uri;
    // All four reads happen before the protocol is chosen, so a failing read is returned even for
    // a URI that no protocol serves.
    if ((status = request->get_method(&formed.method)).failed()) return status;
    if ((status = request->get_headers(&formed.headers)).failed()) return status;
    if ((status = read_body(*request, &formed.body)).failed()) return status;
    if ((status = request->get_uri(&uri)).failed()) return status;

    const shell::Protocol* protocol = nullptr;
    for (const auto& candidate : protocols) {
      if (uri.rfind("https://" + candidate.name + ".", 0) == 0) {
        protocol = &candidate;
        break;
      }
    }
    // Answering success without set_response leaves the request to the engine.
    if (!protocol) return Status();  // not ours: the engine goes on by itself

    formed.address = protocol_form(uri, protocol->name);
    // The checks run on the rewritten address, and a failure means the protocol handler is never
    // called.
    if (!is_valid_method(formed.method) || !is_valid_request_address(formed.address))
      return Status::error(EIO);
    for (const auto& [name, value] : formed.headers)
      if (!is_valid_header(name, value)) return Status::error(EIO);
    // The document address is filled only while the webview is still alive, and get_source's
    // Status is ignored.
    if (auto shown = webview.lock()) shown->get_source(&formed.document_address);

    std::optional<shell::ProtocolResponse> answer = protocol->handler(formed);
    if (!answer) return Status::error(EIO);

    std::string headers;
    for (const auto& [name, value] : answer->headers) {
      // Headers whose values are not printable are skipped silently; the remaining ones are joined
      // as "Name: value\n" lines in order.
      if (!is_printable_header_value(value)) continue;
      headers += name + ": " + value + "\n";
    }
    std::optional<std::string> content;
    // An empty body is sent with no content at all, rather than as empty content.
    if (!answer->body.empty()) content = std::move(answer->body);
    std::shared_ptr<platform::WebResourceResponse> response;
    status = environment->create_web_resource_response(
        std::move(content), answer->status, reason_phrase(answer->status), headers, &response);
    if (status.failed()) return status;
    return args->set_response(std::move(response));
  };
}

platform::NavigationStartingHandler on_navigation_starting(shell::NavigationHandler handler) {
  return [handler = std::move(handler)](platform::NavigationStartingArgs* args) -> Status {
    if (!args) return Status();
    std::string uri;
    Status status = args->get_uri(&uri);
    if (status.failed()) return status;
    // The handler answers whether to allow the navigation, so its refusal becomes cancel = true.
    return args->set_cancel(!handler(uri));
  };
}

platform::NewWindowRequestedHandler on_new_window_requested(shell::NewWindowHandler handler) {
  return [handler = std::move(handler)](platform::NewWindowRequestedArgs* args) -> Status {
    if (!args) return Status();
    std::string uri;
    Status status = args->get_uri(&uri);
    if (status.failed()) return status;
    // handled is set to true when the handler returns false.
    return args->set_handled(!handler(uri));
  };
}

platform::PermissionRequestedHandler on_permission_requested() {
  return [](platform::PermissionRequestedArgs* args) -> Status {
    if (!args) return Status();
    platform::PermissionKind kind;
    Status status = args->get_permission_kind(&kind);
    if (status.failed()) return status;
    // Other kinds keep the state the engine gave them; the tests expect kDefault for the camera.
    if (kind == platform::PermissionKind::kClipboardRead)
      return args->set_state(platform::PermissionState::kAllow);
    return Status();
  };
}

platform::WindowCloseRequestedHandler on_window_close_requested(shell::WindowPtr window) {
  return [window = std::move(window)]() -> Status {
    // A second close request after the window is destroyed answers EIO.
    return window->destroy() ? Status() : Status::error(EIO);
  };
}

platform::DownloadStartingHandler on_download_starting(shell::DownloadStartedHandler started,
                                                       shell::DownloadCompletedHandler completed) {
  return [started = std::move(started),
          completed = std::move(completed)](platform::DownloadStartingArgs* args) -> Status {
    if (!args) return Status();
    std::string uri;
    std::string path;
    Status status = args->get_uri(&uri);
    if (status.failed()) return status;
    if ((status = args->get_result_file_path(&path)).failed()) return status;
    if (started) {
      // started may change the path or refuse the download; refusal cancels it, and the path is
      // written back only when it changed.
      std::string chosen = path;
      if (!started(uri, &chosen)) return args->set_cancel(true);
      if (chosen != path && (status = args->set_result_file_path(chosen)).failed()) return status;
    }
    if (completed) {
      // The callback copies completed and uri because it may run after this handler returns; the
      // saved path is passed only on success.
      return args->on_finished([completed, uri](bool success, const std::string& saved) {
        completed(uri, success ? std::optional<std::string>(saved) : std::nullopt, success);
      });
    }
    return Status();
  };
}

std::shared_ptr<platform::DropRegistration> register_file_drop(const shell::WindowPtr& window,
                                                               shell::FileDropHandler handler) {
  // Each call of the factory makes a new FileDropTarget with its own copies of the window and
  // handler, so each target keeps separate drag state.
  return platform::register_drop_targets(window->native_handle(), [window, handler] {
    return std::make_shared<FileDropTarget>(window, handler);
  });
}

}  // namespace lv::addon
