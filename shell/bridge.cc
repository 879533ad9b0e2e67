#include "shell/bridge.h"

#include <memory>
#include <utility>

#include "platform/text/utf8.h"
#include "shell/asset_protocol.h"
#include "shell/events.h"
#include "shell/modules/modules.h"

namespace lv::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr size_t kMaxConsoleError = 500;

std::string console_error_script(const std::string& text) {
  return "console.error(" + to_script_json(nlohmann::json(text)) + ");";
}

// Tells every window that shows an application page the labels of all windows.
void publish_window_labels(App& app) {
  nlohmann::json labels = app.window_labels();
  std::string script =
      "if (window.__LUMIVANE__ && typeof window.__LUMIVANE__.setWindows === "
      "\"function\") window.__LUMIVANE__.setWindows(" +
      to_script_json(labels) + ");";
  for (const std::string& label : app.window_labels()) {
    WindowHandle window = app.get_window(label);
    if (window && window->webview && is_app_page(current_address(*window->webview))) {
      app.evaluate_script(window, script);
    }
  }
}

}  // namespace

Responder window_responder(App& app, const WindowHandle& window, uint64_t callback, uint64_t error,
                           std::string sender) {
  std::weak_ptr<ShellWindow> weak = window;
  return [app = &app, weak, callback, error, sender = std::move(sender)](bool ok,
                                                                         nlohmann::json value) {
    const uint64_t id = ok ? callback : error;
    // A text answer (a file the page reads, tens of MiB at worst) goes to the page as it is: made
    // part of a script it would be escaped, copied and parsed again on its way. Other answers are
    // built into a script here on the calling thread, so a large one is not serialised on the main
    // thread.
    std::optional<std::string> text;
    std::string script;
    if (value.is_string() && is_valid_utf8(value.get_ref<const std::string&>())) {
      text = std::move(value.get_ref<std::string&>());
      script = reply_function(id);
    } else {
      script = reply_script(id, value);
    }
    App::post(
        [app, weak, sender, error, script = std::move(script), text = std::move(text)]() mutable {
          WindowHandle target = weak.lock();
          if (!target || !target->webview) return;
          // A window that has gone on to a document of another origin does not get this answer.
          std::optional<Origin> now = parse_origin(current_address(*target->webview));
          if (!now || now != parse_origin(sender)) return;
          if (!text) {
            app->evaluate_script(target, script);
          } else if (!app->evaluate_script_with_text(target, script, std::move(*text))) {
            // Out of memory for the handover: the page hears of it rather than waiting for ever.
            app->evaluate_script(target,
                                 reply_script(error, "the answer could not be handed to the page"));
          }
        });
  };
}

void handle_autostart_request(const AutostartSettings& settings, const std::string& app_name,
                              InvokeCall call) {
  std::string_view rest = std::string_view(call.command).substr(kPluginPrefix.size());
  size_t bar = rest.find('|');
  std::string_view name = rest.substr(0, bar);
  std::string_view op = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  if (name != settings.name || (op != "is_enabled" && op != "enable" && op != "disable")) {
    return reply_error_text(call, "command " + call.command + " not found");
  }
  std::string err;
  if (op == "is_enabled") {
    std::optional<bool> enabled = autostart_enabled(app_name, &err);
    return enabled ? reply_json(call, *enabled) : reply_error_text(call, err);
  }
  if (op == "disable") {
    return disable_autostart(app_name, &err) ? reply_null(call) : reply_error_text(call, err);
  }
  std::optional<std::filesystem::path> executable = current_executable();
  if (!executable) return reply_error_text(call, "the program's own path is unknown");
  AutostartEntry entry{app_name, *executable, settings.args};
  enable_autostart(entry, &err) ? reply_null(call) : reply_error_text(call, err);
}

MessageRouter make_bridge(InvokeHandler handler, AutostartSettings autostart) {
  return [handler = std::move(handler), autostart = std::move(autostart)](
             App& app, const WindowHandle& window, const std::string& sender,
             const std::string& text, const platform::UserActivation& activation,
             std::optional<std::string> attached_bytes) {
    std::string err;
    std::optional<MessageIds> too_deep;
    std::optional<CommandMessage> message = read_command_message(text, &err, &too_deep);
    if (!message && too_deep) {
      // The page waits on these ids: tell it why its call goes no further.
      ReplyOnce(window_responder(app, window, too_deep->callback, too_deep->error, sender))
          .send(false, nlohmann::json(err));
      return;
    }
    if (!message) {
      // The parser quotes what it last read, which may be most of a huge text.
      if (err.size() > kMaxConsoleError) err = err.substr(0, kMaxConsoleError) + "…";
      app.evaluate_script(window,
                          console_error_script("[Lumivane] dropped a page message: " + err));
      return;
    }
    if (message->cmd == "__initialized") {
      // The page-load notice: listeners of the window's earlier document are gone with it.
      if (is_app_page(sender)) forget_window_listeners(window);
      return;
    }

    InvokeCall call;
    call.command = std::move(message->cmd);
    call.args = std::move(message->args);
    call.window = window;
    call.callback = message->callback;
    call.error = message->error;
    call.sender = sender;
    call.activation = activation;
    call.attached_bytes = std::move(attached_bytes);
    call.state = &app.state();
    call.reply = ReplyOnce(window_responder(app, window, call.callback, call.error, sender));

    bool plugin = call.command.starts_with(kPluginPrefix);
    if (message->module || plugin) {
      if (!is_app_page(sender)) {
        std::string what = message->module ? "module " + *message->module : call.command;
        return reply_error_text(call, what + " is available to the application's own pages only");
      }
      if (message->module) return handle_module_request(app, *message->module, std::move(call));
      return handle_autostart_request(autostart, app.context().package_name, std::move(call));
    }
    handler(app, std::move(call));
  };
}

namespace {

// The window tells its pages of every change of its maximised state, so that a title bar of the
// page's own shows what the window manager did, not what the page last asked for.
void tell_window_state(App& app, const WindowHandle& window) {
  std::weak_ptr<ShellWindow> weak = window;
  window->native->on_maximized_changed([&app, weak](bool maximized) {
    if (WindowHandle source = weak.lock()) {
      emit_event(app, source, kWindowStateEvent, nlohmann::json{{"maximized", maximized}});
    }
  });
}

}  // namespace

void prepare_bridge(App& app) {
  std::vector<std::string> scope = app.context().asset_scope;
  app.add_protocol(std::string(kAssetProtocol), [scope](const ProtocolRequest& request) {
    return std::optional<ProtocolResponse>(serve_asset(request, scope));
  });
  app.add_window_listener([](App& app, const WindowHandle& window, bool created) {
    if (!created) forget_window_listeners(window);
    if (created && window->native) tell_window_state(app, window);
    publish_window_labels(app);
  });
}

}  // namespace lv::shell
