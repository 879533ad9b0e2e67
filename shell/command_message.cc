#include "shell/command_message.h"

#include <cctype>
#include <charconv>
#include <utility>

#include "shell/page_protocol.h"

namespace lv::shell {
namespace {

using json = nlohmann::json;

// Builds the JSON value of a message text through the parser's event interface, so that a parse
// failure is a value and nesting is bounded before any deep value exists.
class MessageBuilder : public nlohmann::json_sax<json> {
 public:
  json& root() { return root_; }
  const std::string& error() const { return error_; }
  bool too_deep() const { return too_deep_; }

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool value) override { return put(json(value)); }
  bool number_integer(number_integer_t value) override { return put(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
  bool string(string_t& value) override { return put(json(std::move(value))); }
  bool binary(binary_t&) override {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

 private:
  // Places `value` where the parser stands and answers where it now lives.
  json* place(json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];  // a repeated key keeps its last value
    slot = std::move(value);
    return &slot;
  }
  bool put(json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(json&& container) {
    if (open_.size() >= static_cast<std::size_t>(kMaxMessageDepth)) {
      error_ = "the message nests deeper than " + std::to_string(kMaxMessageDepth) + " levels";
      too_deep_ = true;
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }

  json root_;
  std::vector<json*> open_;  // the containers still open, outermost first
  std::string key_;
  std::string error_;
  bool too_deep_ = false;
};

// Reads only the top level's "cmd", "callback" and "error" of a message of any depth, building
// nothing below it: the parser itself keeps its nesting in a flat stack, not on the call stack.
class TopLevelIds : public nlohmann::json_sax<json> {
 public:
  std::optional<MessageIds> ids() const {
    if (!is_object_ || !has_cmd_ || !callback_ || !error_) return std::nullopt;
    return MessageIds{*callback_, *error_};
  }

  bool null() override { return scalar(false, std::nullopt); }
  bool boolean(bool) override { return scalar(false, std::nullopt); }
  bool number_integer(number_integer_t) override { return scalar(false, std::nullopt); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(false, value); }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(false, std::nullopt);
  }
  bool string(string_t&) override { return scalar(true, std::nullopt); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (depth_ == 0) is_object_ = true;
    if (depth_ == 1) scalar(false, std::nullopt);  // a container is no id and no name
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) scalar(false, std::nullopt);
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A repeated key keeps its last value, as in MessageBuilder.
  bool scalar(bool is_text, std::optional<uint64_t> id) {
    if (depth_ != 1) return true;
    if (key_ == "cmd") has_cmd_ = is_text;
    if (key_ == "callback") callback_ = id;
    if (key_ == "error") error_ = id;
    return true;
  }

  int depth_ = 0;
  bool is_object_ = false;
  bool has_cmd_ = false;
  std::optional<uint64_t> callback_;
  std::optional<uint64_t> error_;
  std::string key_;
};

// A callback id: a JSON integer that is not negative. Fractions, negative numbers and numbers
// too large for an integer (which the parser reads as floating point) are refused.
std::optional<uint64_t> read_id(const json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  return std::nullopt;
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Characters that never appear in the authority of a canonical address.
bool is_authority_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && c != '\\' && c != '"' && c != '<' && c != '>' && c != '^' &&
         c != '`' && c != '{' && c != '|' && c != '}';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

}  // namespace

std::optional<CommandMessage> read_command_message(std::string_view text, std::string* err,
                                                   std::optional<MessageIds>* too_deep) {
  MessageBuilder builder;
  if (!json::sax_parse(text, &builder)) {
    *err = builder.error().empty() ? "the message is not JSON" : builder.error();
    if (too_deep != nullptr && builder.too_deep()) {
      TopLevelIds reader;
      if (json::sax_parse(text, &reader)) *too_deep = reader.ids();
    }
    return std::nullopt;
  }
  json& root = builder.root();
  if (!root.is_object()) {
    *err = "the message is not a JSON object";
    return std::nullopt;
  }
  CommandMessage message;
  auto cmd = root.find("cmd");
  if (cmd == root.end() || !cmd->is_string()) {
    *err = "the message has no text member `cmd`";
    return std::nullopt;
  }
  message.cmd = cmd->get<std::string>();
  for (const char* name : {"callback", "error"}) {
    auto member = root.find(name);
    std::optional<uint64_t> id = member == root.end() ? std::nullopt : read_id(*member);
    if (!id) {
      *err = std::string("the message's `") + name + "` is not a non-negative integer";
      return std::nullopt;
    }
    (std::string_view(name) == "callback" ? message.callback : message.error) = *id;
  }
  auto module = root.find(kModuleMember);
  if (module != root.end()) {
    if (!module->is_string()) {
      *err = "the message's `" + std::string(kModuleMember) + "` is not a text";
      return std::nullopt;
    }
    message.module = module->get<std::string>();
  }
  root.erase("cmd");
  root.erase("callback");
  root.erase("error");
  root.erase(std::string(kModuleMember));
  message.args = std::move(root);
  return message;
}

std::optional<Origin> parse_origin(std::string_view address) {
  size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(address[0]))) {
    return std::nullopt;
  }
  std::string_view scheme = address.substr(0, colon);
  for (char c : scheme) {
    if (!is_scheme_char(c)) return std::nullopt;
  }
  std::string_view rest = address.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  for (char c : authority) {
    if (!is_authority_char(c)) return std::nullopt;
  }
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (size_t pc = authority.rfind(':'); pc != std::string_view::npos) {
    host = authority.substr(0, pc);
    port = authority.substr(pc + 1);
  }
  bool bracketed = !host.empty() && host.front() == '[';
  std::string_view inner = bracketed ? host.substr(1, host.size() - 2) : host;
  if (inner.empty() || inner.find_first_of("@[]") != std::string_view::npos) return std::nullopt;

  Origin origin{lower(scheme), lower(host), default_port(lower(scheme))};
  if (!port.empty()) {
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535) {
      return std::nullopt;
    }
    origin.port = value;
  }
  return origin;
}

bool is_app_page(std::string_view address) {
  static const std::optional<Origin> app = parse_origin(kAppHttpsOrigin);
  std::optional<Origin> origin = parse_origin(address);
  return origin && app && *origin == *app;
}

}  // namespace lv::shell
