/*
 * Routes a page's module request to the module named in it and gives the modules shared checks for
 * text members. Each check that fails answers the call with an error text itself, so a caller only
 * returns.
 */
#include "shell/modules/modules.h"

namespace lv::shell {

// The call is taken by value and handed on by reference; a handler may move it into a later
// answer.
void handle_module_request(App& app, const std::string& module, InvokeCall call) {
  auto message = call.args.find("message");
  if (message == call.args.end() || !message->is_object()) {
    reply_error_text(call, "module " + module + ": the request has no `message` object");
    return;
  }
  // Moving leaves call.args' "message" member empty, so handlers must read `request`.
  const nlohmann::json request = std::move(*message);
  if (module == "Fs") return handle_fs_request(app, request, call);
  if (module == "Dialog") return handle_dialog_request(app, request, call);
  if (module == "Shell") return handle_open_request(app, request, call);
  if (module == "Window") return handle_window_request(app, request, call);
  if (module == "Event") return handle_event_request(app, request, call);
  reply_error_text(call, "module " + module + " not found");
}

std::optional<std::string> require_text(const nlohmann::json& message, const char* key,
                                        InvokeCall& call) {
  auto member = message.find(key);
  if (member == message.end() || !member->is_string()) {
    reply_error_text(call, std::string("`") + key + "` must be a text");
    return std::nullopt;
  }
  return member->get<std::string>();
}

// `out` is reset first, so an absent or null member never leaves an earlier value behind.
bool optional_text(const nlohmann::json& message, const char* key, std::optional<std::string>* out,
                   InvokeCall& call) {
  out->reset();
  auto member = message.find(key);
  if (member == message.end() || member->is_null()) return true;
  if (!member->is_string()) {
    reply_error_text(call, std::string("`") + key + "` must be a text");
    return false;
  }
  *out = member->get<std::string>();
  return true;
}

}  // namespace lv::shell
