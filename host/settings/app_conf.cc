/*
 * Reads the settings text and keeps only the picture folder. parse_app_conf first refuses a byte
 * order mark or any NUL byte. It then pads numbers that a double cannot hold, and streams the rest
 * through AppConfHandler. The handler counts open containers in depth_. It takes "img_folder" only
 * at depth 1 of an object, or the single string of a top-level array. It reports a result only
 * once the outermost container has closed with the folder found. without_out_of_range_numbers pads
 * a token only after is_json_number has confirmed it.
 */
#include "host/settings/app_conf.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

namespace lv {
namespace {

constexpr std::string_view kImgFolderKey = "img_folder";

// Reads the document as a stream of events and keeps only what the host needs. Returning false
// from an event stops the parse; the handler then holds the reason.
class AppConfHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Moves the folder out, so it gives a value once; done_ is set only by close() at depth 0.
  std::optional<AppConfObj> result() {
    return done_ ? std::optional<AppConfObj>(std::move(conf_)) : std::nullopt;
  }
  const std::string& error() const { return error_; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool string(string_t& value) override {
    // A bare top-level string such as "img_folder" is refused here.
    if (depth_ == 0) return fail("invalid type: string, expected struct AppConfObj");
    if (depth_ == 1 && top_is_array_) {
      // A second string in the top array fails, e.g. ["a","b"]; non-string elements are refused by
      // scalar() or open().
      if (elements_ != 0) return fail("invalid length, expected struct AppConfObj with 1 element");
      ++elements_;
      conf_.img_folder = std::filesystem::path(value);
      found_ = true;
      return true;
    }
    // Other strings at depth 1 are values of other members and are skipped, as are all deeper
    // strings.
    if (depth_ == 1 && awaiting_img_value_) {
      awaiting_img_value_ = false;
      conf_.img_folder = std::filesystem::path(value);
      found_ = true;
    }
    return true;
  }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }

  bool key(string_t& key) override {
    if (depth_ != 1) return true;
    if (key != kImgFolderKey) return true;
    // found_ is set only by a string value, so a repeat fails even when both values are equal.
    if (found_) return fail("duplicate field `img_folder`");
    awaiting_img_value_ = true;
    return true;
  }

  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // Keeps a reason that fail() already set, rather than the reader's own message.
    if (error_.empty()) error_ = ex.what();
    return false;
  }

 private:
  // A value that is not a string: fatal where the picture folder or the top level is expected.
  bool scalar() {
    // A top-level scalar such as 42 or null.
    if (depth_ == 0) return fail("invalid type, expected struct AppConfObj");
    if (depth_ == 1 && (top_is_array_ || awaiting_img_value_))
      return fail("invalid type, expected a string");
    return true;
  }

  // Containers inside other members only raise depth_, with no recursion here, so deep nesting
  // costs nothing.
  bool open(bool is_array) {
    if (depth_ == 0) {
      top_is_array_ = is_array;
    } else if (depth_ == 1 && (top_is_array_ || awaiting_img_value_)) {
      return fail("invalid type, expected a string");
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ != 0) return true;
    if (!found_) {
      // Reached only when the outermost container closes, e.g. on [] or {}.
      return fail(top_is_array_ ? "invalid length 0, expected struct AppConfObj with 1 element"
                                : "missing field `img_folder`");
    }
    done_ = true;
    return true;
  }

  bool fail(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  AppConfObj conf_;
  std::string error_;
  // Number of containers open at this point; 1 means the current event is a direct member or
  // element of the top level.
  int depth_ = 0;
  bool top_is_array_ = false;
  bool awaiting_img_value_ = false;
  bool found_ = false;
  bool done_ = false;
  int elements_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `token` is exactly one number of RFC 8259's grammar.
bool is_json_number(std::string_view token) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && is_digit(token[i])) ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  // A leading 0 takes no further digits. For "01e400" this leaves i at 1, and the final size check
  // refuses the token.
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

}  // namespace

// Padding keeps the grammar and every other token as they were.
std::optional<std::string> without_out_of_range_numbers(std::string_view text) {
  std::optional<std::string> out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      // A backslash keeps in_string set and skips the escaped character, so \" does not end the
      // string.
      in_string = c != '"';
      i += c == '\\' ? 2 : 1;
      continue;
    }
    if (c == '"') in_string = true;
    if (c != '-' && !is_digit(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    // Takes the whole run of number characters. A run such as "1e400e" is not a JSON number and
    // stays, so the reader still refuses it.
    while (end < text.size() && (is_digit(text[end]) || std::strchr("+-.eE", text[end]) != nullptr))
      ++end;
    const std::string_view token = text.substr(i, end - i);
    double value;
    if (is_json_number(token) &&
        std::from_chars(token.data(), token.data() + token.size(), value).ec ==
            std::errc::result_out_of_range) {
      // The copy is made only at the first number that needs padding.
      if (!out) out.emplace(text);
      // Same length keeps every offset, so i still indexes the copy. For example, "1e400" becomes
      // "0" followed by four blanks.
      out->replace(i, token.size(), "0" + std::string(token.size() - 1, ' '));
    }
    i = end;
  }
  return out;
}

std::optional<AppConfObj> parse_app_conf(std::string_view text, std::string* err) {
  // The JSON reader would skip a byte order mark; the file format does not allow one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    if (err != nullptr) *err = "expected value, found a byte order mark";
    return std::nullopt;
  }
  // The JSON reader takes a NUL byte for the end of the text, and would accept what follows it.
  if (text.find('\0') != std::string_view::npos) {
    if (err != nullptr) *err = "a NUL byte in the text";
    return std::nullopt;
  }
  const std::optional<std::string> in_range = without_out_of_range_numbers(text);
  // The view now refers to in_range, which lives until the function returns.
  if (in_range) text = *in_range;
  AppConfHandler handler;
  // strict refuses anything after the value. With comments not ignored, a comment is an error.
  const bool parsed = nlohmann::json::sax_parse(
      text.begin(), text.end(), &handler, nlohmann::json::input_format_t::json, /*strict=*/true,
      /*ignore_comments=*/false);
  std::optional<AppConfObj> conf = handler.result();
  if (!parsed || !conf) {
    if (err != nullptr)
      *err = handler.error().empty() ? "unexpected end of input" : handler.error();
    return std::nullopt;
  }
  return conf;
}

}  // namespace lv
