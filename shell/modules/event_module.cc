// The "Event" module: a page listens for, stops listening for, and emits host events.
#include "shell/events.h"
#include "shell/modules/modules.h"

namespace lv::shell {
namespace {

// A listener or handler id: a non-negative integer, as every page function id.
std::optional<uint64_t> read_id(const nlohmann::json& message, const char* key, InvokeCall& call) {
  // The JSON parser stores non-negative integers as unsigned, so 5 passes while -1, 1.5 and "5"
  // are refused with an error answer.
  auto member = message.find(key);
  if (member == message.end() || !member->is_number_unsigned()) {
    reply_error_text(call, std::string("`") + key + "` must be a non-negative integer");
    return std::nullopt;
  }
  return member->get<uint64_t>();
}

}  // namespace

// Every operation needs a text `cmd` and a non-empty `event`; these are checked before the
// operation is looked at, so an unknown cmd with a missing event reports the event.
void handle_event_request(App& app, const nlohmann::json& message, InvokeCall& call) {
  std::optional<std::string> cmd = require_text(message, "cmd", call);
  if (!cmd) return;
  std::optional<std::string> event = require_text(message, "event", call);
  if (!event) return;
  if (event->empty()) return reply_error_text(call, "the event name is empty");

  if (*cmd == "listen") {
    std::optional<std::string> label;
    if (!optional_text(message, "windowLabel", &label, call)) return;
    std::optional<uint64_t> handler = read_id(message, "handler", call);
    if (!handler) return;
    // An absent windowLabel is passed as "". The answer is the handler id itself.
    listen_event(call.window, *event, label.value_or(""), *handler);
    return reply_json(call, *handler);
  }
  if (*cmd == "unlisten") {
    std::optional<uint64_t> id = read_id(message, "eventId", call);
    if (!id) return;
    unlisten_event(call.window, *event, *id);
    return reply_null(call);
  }
  if (*cmd == "emit") {
    std::optional<std::string> label;
    if (!optional_text(message, "windowLabel", &label, call)) return;
    // With windowLabel the named window is the source; without it the calling window is. Either
    // can be empty, and an unnamed missing window reports "window `` not found".
    WindowHandle source = label ? app.get_window(*label) : call.window;
    if (!source) return reply_error_text(call, "window `" + label.value_or("") + "` not found");
    auto payload = message.find("payload");
    // An absent payload is emitted as JSON null.
    emit_event(app, source, *event, payload == message.end() ? nlohmann::json() : *payload);
    return reply_null(call);
  }
  reply_error_text(call, "Event: unknown operation `" + *cmd + "`");
}

}  // namespace lv::shell
