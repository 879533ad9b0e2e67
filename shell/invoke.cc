/*
 * Builds the answers to page commands and the texts of their argument errors. ReplyOnce holds the
 * responder and hands it out at most once, and every reply_* helper goes through it, so the first
 * reply made on a call is the one delivered. command_string_arg reads one text member and fills an
 * ArgError, which to_invoke_error and describe_json_value turn into text. reply_function and
 * reply_script wrap a value in script that calls the page's numbered callback.
 */
#include "shell/invoke.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "shell/tasks.h"

namespace lv::shell {

using json = nlohmann::json;

// The source is left without a responder, so its pending() is false and its send returns false.
ReplyOnce::ReplyOnce(ReplyOnce&& other) noexcept
    : responder_(std::exchange(other.responder_, nullptr)) {}

ReplyOnce& ReplyOnce::operator=(ReplyOnce&& other) noexcept {
  responder_ = std::exchange(other.responder_, nullptr);
  return *this;
}

bool ReplyOnce::send(bool ok, json value) {
  // The responder is taken out before it is called, so a reply made from inside the responder, or
  // any later reply, finds nothing and sends nothing.
  Responder responder = std::exchange(responder_, nullptr);
  if (!responder) return false;
  responder(ok, std::move(value));
  return true;
}

namespace {

// A floating-point number the way the error texts show it: the shortest digits that read back
// the same value, never in exponent form, with ".0" on a whole number.
std::string describe_float(double value) {
  // Only NaN compares unequal to itself; the infinities are told apart by sign, so to_chars never
  // has to write them.
  if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
  char buffer[400];
  // Fixed format without a precision gives the shortest digits that read back exactly, and 400
  // bytes hold the widest fixed double of about 309 integer digits. For example, 1e21 gives
  // "1000000000000000000000", and 2.0 gives "2", which becomes "2.0" below.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    // nlohmann stores a parsed integer of zero or more as unsigned, so 5 is named here and -5 in
    // the case above.
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + describe_float(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + to_script_json(value);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    // Only the binary type is left for this case.
    default:
      return "byte array";
  }
}

std::optional<std::string> command_string_arg(const InvokeCall& call, std::string_view command,
                                              std::string_view key, ArgError* err) {
  // find is only called on an object. Args that are not an object count as a missing key, and so
  // does a key that differs only in case, such as "URL".
  auto member = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (!call.args.is_object() || member == call.args.end()) {
    *err = ArgError{ArgError::Kind::kMissing, std::string(command), std::string(key), {}};
    return std::nullopt;
  }
  if (!member->is_string()) {
    *err = ArgError{ArgError::Kind::kWrongType, std::string(command), std::string(key),
                    describe_json_value(*member)};
    return std::nullopt;
  }
  return member->get<std::string>();
}

std::string to_invoke_error(const ArgError& error) {
  std::string text = "invalid args `" + error.key + "` for command `" + error.command + "`: ";
  if (error.kind == ArgError::Kind::kMissing) {
    return text + "command " + error.command + " missing required key " + error.key;
  }
  return text + "invalid type: " + error.found + ", expected a string";
}

void reply_null(InvokeCall& call) { call.reply.send(true, nullptr); }
void reply_string(InvokeCall& call, std::string text) { call.reply.send(true, std::move(text)); }
void reply_json(InvokeCall& call, json value) { call.reply.send(true, std::move(value)); }
void reply_error_text(InvokeCall& call, std::string text) {
  call.reply.send(false, std::move(text));
}

void spawn_async_command(InvokeCall call, std::function<void(InvokeCall)> body) {
  // std::function needs a copyable callable; the call itself must not be copied.
  auto owned = std::make_shared<InvokeCall>(std::move(call));
  // The lambda moves the call out of the shared copy, so the body receives the call by value and
  // owns its answer.
  spawn_task([owned, body = std::move(body)] { body(std::move(*owned)); });
}

std::string to_script_json(const json& value) {
  // Compact output (-1) without ASCII escaping; invalid UTF-8 is replaced with U+FFFD instead of
  // throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string reply_function(uint64_t id) {
  std::string name = "_" + std::to_string(id);
  // The page function looked up is "_" followed by the decimal id, for example window["_17"]; the
  // same id appears in the warning.
  return "(function(v){var f=window[\"" + name +
         "\"];if(typeof f===\"function\"){f(v);}else{console.warn(\"[Lumivane] Couldn't find "
         "callback id " +
         std::to_string(id) + " in window.\");}})";
}

std::string reply_script(uint64_t id, const json& value) {
  // The function expression is called at once with the value, as in (function(v){...})({"a":1});.
  return reply_function(id) + "(" + to_script_json(value) + ");";
}

}  // namespace lv::shell
