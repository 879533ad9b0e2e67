// Reading the texts that pages post over the command bridge, and telling the application's own
// pages from site pages by the address of the document that posted them.
//
// Page texts are untrusted: every failure to read one is a value, never an exception.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::shell {

// Deepest nesting of arrays and objects that a message may have; deeper texts are refused before
// they are built, so no later step (copying, routing, serialising an answer) recurses without
// bound. The outermost object is level 1, so a member may nest 127 levels of its own. A refused
// message whose top level still holds a readable "cmd", "callback" and "error" is answered with
// the refusal through its "error" id (see read_command_message), so the page's call never waits.
inline constexpr int kMaxMessageDepth = 128;

// The member that names a built-in module in a module request.
inline constexpr std::string_view kModuleMember = "__module";

// One page message, as read from its text.
struct CommandMessage {
  std::string cmd;
  uint64_t callback = 0;
  uint64_t error = 0;
  // The module member's text, present only in a built-in module request.
  std::optional<std::string> module;
  // Every other member, as a JSON object.
  nlohmann::json args = nlohmann::json::object();
};

// The answer ids of a message.
struct MessageIds {
  uint64_t callback = 0;
  uint64_t error = 0;
};

// Reads `text` as a CommandMessage: a JSON object whose "cmd" is a text and whose "callback" and
// "error" are non-negative integers (a fraction, a negative number, a number beyond 64 bits or any
// other type is refused), whose module member, when present, is a text, and that nests no deeper
// than kMaxMessageDepth. nullopt with `err` set to the reading error otherwise; when the only fault
// is the depth and `too_deep` is given, *too_deep gets the ids to answer the refusal through.
// The depth check never recurses, so any text is safe to read.
std::optional<CommandMessage> read_command_message(std::string_view text, std::string* err,
                                                   std::optional<MessageIds>* too_deep = nullptr);

// The origin of an address: lower-case scheme and host, and the port (the scheme's default when
// the address names none).
struct Origin {
  std::string scheme;
  std::string host;
  int port = -1;  // -1: the scheme has no default and the address named none

  bool operator==(const Origin&) const = default;
};

// The origin of an absolute hierarchical address ("scheme://[userinfo@]host[:port][/...]").
// nullopt for anything else, and for any character that a canonical address never holds in its
// scheme or authority (blanks, backslashes, controls, a bad port), so that a doubtful address can
// only ever count as a foreign one.
std::optional<Origin> parse_origin(std::string_view address);

// Whether `address` (https form, as the webview reports document addresses) is a page of the
// application's own origin, compared whole: scheme, host and port. Never a substring test.
bool is_app_page(std::string_view address);

}  // namespace lv::shell
