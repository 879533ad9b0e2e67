// One page command as the program's command handler receives it, and the ways to answer it.
//
// A call carries its one answer: the first reply consumes it, later replies do nothing, and a call
// dropped without a reply leaves the page's request pending. Calls move but never copy, so the
// answer cannot be given twice through two copies. Replies may be sent from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview.h"
#include "shell/state.h"

namespace lv::shell {

struct ShellWindow;
using WindowHandle = std::shared_ptr<ShellWindow>;

// Delivers a call's answer: through the "callback" id when `ok`, else through the "error" id.
using Responder = std::function<void(bool ok, nlohmann::json value)>;

// A call's answer, given at most once.
class ReplyOnce {
 public:
  ReplyOnce() = default;
  explicit ReplyOnce(Responder responder) : responder_(std::move(responder)) {}
  ReplyOnce(ReplyOnce&& other) noexcept;
  ReplyOnce& operator=(ReplyOnce&& other) noexcept;
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;

  // Sends the answer; false (and nothing sent) when it was sent already.
  bool send(bool ok, nlohmann::json value);
  bool pending() const { return static_cast<bool>(responder_); }

 private:
  Responder responder_;
};

struct InvokeCall {
  std::string command;
  // Every member of the message but "cmd", "callback", "error" and the module member.
  nlohmann::json args = nlohmann::json::object();
  // The window whose page posted the message.
  WindowHandle window;
  uint64_t callback = 0;
  uint64_t error = 0;
  // The origin of the document that posted the message, https form, from the engine.
  std::string sender;
  // That document's user activation when it posted, from the engine.
  platform::UserActivation activation;
  // The bytes the page attached to the message (a file it writes), if any.
  std::optional<std::string> attached_bytes;
  // The application's state registry; lives as long as the application.
  const StateRegistry* state = nullptr;
  ReplyOnce reply;
};

// The registered value of type T, or nullptr.
template <typename T>
const T* fetch_state(const InvokeCall& call) {
  return call.state ? call.state->fetch<T>() : nullptr;
}

// Why a command's argument could not be taken.
struct ArgError {
  enum class Kind { kMissing, kWrongType };
  Kind kind = Kind::kMissing;
  std::string command;
  std::string key;
  // kWrongType: what was found ("null", "boolean `true`", "integer `5`", "floating point `1.5`",
  // "sequence", "map").
  std::string found;
};

// A copy of the text argument `key` of `command`, or nullopt with `err` set when the member is
// absent or is not a text.
std::optional<std::string> command_string_arg(const InvokeCall& call, std::string_view command,
                                              std::string_view key, ArgError* err);

// The error text of an argument error:
// "invalid args `<key>` for command `<command>`: command <command> missing required key <key>" or
// "invalid args `<key>` for command `<command>`: invalid type: <found>, expected a string".
std::string to_invoke_error(const ArgError& error);

// How a JSON value is named in an argument error ("map", "integer `5`", ...).
std::string describe_json_value(const nlohmann::json& value);

// Answers through "callback" with null, a JSON text or any JSON value; through "error" with a JSON
// text. Each consumes the call's answer: after the first, none sends anything.
void reply_null(InvokeCall& call);
void reply_string(InvokeCall& call, std::string text);
void reply_json(InvokeCall& call, nlohmann::json value);
void reply_error_text(InvokeCall& call, std::string text);

// Runs `body` with the call as a task on the shell's worker pool and returns at once. The task
// owns the call; if it ends without answering, the page's request stays pending.
void spawn_async_command(InvokeCall call, std::function<void(InvokeCall)> body);

// The script that delivers `value` to the page function window["_<id>"], or writes the shell's
// warning "[Lumivane] Couldn't find callback id <id> in window." to the console when the page has
// no such function.
std::string reply_script(uint64_t id, const nlohmann::json& value);

// The same as a function of the value, for answers handed to the page beside the script (a text
// answer, see Webview::execute_script_with_text).
std::string reply_function(uint64_t id);

// `value` as JSON text fit to be placed in a script: text that is not valid UTF-8 is replaced, not
// refused, so writing an answer never fails.
std::string to_script_json(const nlohmann::json& value);

}  // namespace lv::shell
