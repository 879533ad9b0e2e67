// The "Window" module's manage: create a window, or act on one window by its label.
#include "platform/window/border_hit_test.h"
#include "shell/modules/modules.h"

namespace lv::shell {
namespace {

// A window size option: absent or null keeps the default; otherwise a positive number of pixels.
bool read_size(const nlohmann::json& payload, const char* key, int* out, InvokeCall& call) {
  auto member = payload.find(key);
  if (member == payload.end() || member->is_null()) return true;
  if (!member->is_number() || member->get<double>() < 1 || member->get<double>() > 100000) {
    reply_error_text(call, std::string("`") + key + "` must be a positive number of pixels");
    return false;
  }
  *out = static_cast<int>(member->get<double>() + 0.5);
  return true;
}

// Windows show pages of the application (a path) or of the web (http and https); any other kind
// of address is refused.
bool allowed_window_url(const std::string& url) {
  size_t colon = url.find(':');
  size_t slash = url.find('/');
  bool has_scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  if (!has_scheme) return true;
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

void create_webview(App& app, const std::string& label, const nlohmann::json& payload,
                    InvokeCall& call) {
  if (!payload.is_object()) return reply_error_text(call, "createWebview needs its options");
  WindowConfig config;
  config.label = label;
  std::optional<std::string> url, title, inner_label;
  if (!optional_text(payload, "url", &url, call) ||
      !optional_text(payload, "title", &title, call) ||
      !optional_text(payload, "label", &inner_label, call)) {
    return;
  }
  if (inner_label && *inner_label != label) {
    return reply_error_text(call, "the window's label differs from the request's label");
  }
  config.url = url.value_or("index.html");
  if (!allowed_window_url(config.url)) {
    return reply_error_text(call, "a window cannot show the address `" + config.url + "`");
  }
  config.title = title.value_or("");
  if (!read_size(payload, "width", &config.width, call) ||
      !read_size(payload, "height", &config.height, call)) {
    return;
  }
  auto center = payload.find("center");
  if (center != payload.end() && !center->is_null()) {
    if (!center->is_boolean()) return reply_error_text(call, "`center` must be true or false");
    config.center = center->get<bool>();
  }
  std::string err;
  if (!app.create_window(config, &err)) return reply_error_text(call, err);
  reply_null(call);
}

}  // namespace

void handle_window_request(App& app, const nlohmann::json& message, InvokeCall& call) {
  std::optional<std::string> cmd = require_text(message, "cmd", call);
  if (!cmd) return;
  if (*cmd != "manage") return reply_error_text(call, "Window: unknown operation `" + *cmd + "`");
  auto data = message.find("data");
  if (data == message.end() || !data->is_object()) {
    return reply_error_text(call, "Window: the request has no `data` object");
  }
  std::optional<std::string> label;
  if (!optional_text(*data, "label", &label, call)) return;
  auto action = data->find("cmd");
  if (action == data->end() || !action->is_object()) {
    return reply_error_text(call, "Window: the request has no `cmd` object");
  }
  std::optional<std::string> type = require_text(*action, "type", call);
  if (!type) return;
  auto payload = action->find("payload");

  if (*type == "createWebview") {
    if (!label) return reply_error_text(call, "a new window needs a label");
    return create_webview(app, *label, payload == action->end() ? nlohmann::json() : *payload,
                          call);
  }

  // No label: the calling window itself.
  WindowHandle window = label ? app.get_window(*label) : call.window;
  if (!window || !window->native || window->native->is_destroyed()) {
    return reply_error_text(call, "window `" + label.value_or("") + "` not found");
  }
  platform::Window& native = *window->native;
  if (*type == "isMaximized") return reply_json(call, native.is_maximized());
  if (*type == "minimize") {
    native.minimize();
  } else if (*type == "toggleMaximize") {
    native.toggle_maximize();
  } else if (*type == "__toggleMaximize") {
    // The title bar's double click: a window that may not be resized stays as it is.
    if (native.is_resizable()) native.toggle_maximize();
  } else if (*type == "hide") {
    app.hide_window(window);
  } else if (*type == "show") {
    app.show_window(window);
  } else if (*type == "setFocus") {
    native.focus();
  } else if (*type == "startDragging") {
    // The title bar runs along the top edge, so a press on the border reaches the page too. The
    // border's resize has it already; a move asked for as well would replace that resize on window
    // managers that follow the later request (KWin).
    if (platform::resize_border_at(native, platform::cursor_position()) == 0) {
      native.begin_move_drag();
    }
  } else if (*type == "close") {
    // Destroyed after this message's handling has returned to the engine: a page may close its own
    // window, whose webview is still inside the call that delivered the message.
    std::weak_ptr<platform::Window> weak = window->native;
    App::post([weak] {
      if (auto target = weak.lock()) target->destroy();
    });
  } else {
    return reply_error_text(call, "Window: unknown action `" + *type + "`");
  }
  reply_null(call);
}

}  // namespace lv::shell
