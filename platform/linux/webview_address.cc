#include "platform/linux/webview_address.h"

#include <cctype>

namespace lv::platform {

namespace {

// The first character must be an ASCII letter and the rest letters, digits, '+' or '-', so "1x"
// fails at its first character and "a b" fails at the space.
bool is_scheme_name(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-';
    if (!alpha && !(i > 0 && other)) return false;
  }
  return true;
}

bool starts_with_ignoring_case(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

}  // namespace

bool is_protocol_address(const std::string& address, const std::set<std::string>& schemes) {
  for (const std::string& name : schemes) {
    if (starts_with_ignoring_case(address, name + ":")) return true;
  }
  return false;
}

bool is_protocol_web_form(const std::string& address, const std::set<std::string>& schemes) {
  for (const std::string& name : schemes) {
    if (starts_with_ignoring_case(address, "https://" + name + ".") ||
        starts_with_ignoring_case(address, "http://" + name + "."))
      return true;
  }
  return false;
}

std::string sender_address(const std::string& origin, const std::set<std::string>& schemes) {
  if (is_protocol_web_form(origin, schemes)) return "null";
  return https_address(origin, schemes);
}

std::string engine_address(const std::string& address, const std::set<std::string>& schemes) {
  for (const std::string& name : schemes) {
    const std::string prefix = "https://" + name + ".";
    if (address.rfind(prefix, 0) == 0) return name + "://" + address.substr(prefix.size());
  }
  return address;
}

std::string https_address(const std::string& address, const std::set<std::string>& schemes) {
  for (const std::string& name : schemes) {
    const std::string prefix = name + "://";
    if (address.rfind(prefix, 0) == 0)
      return "https://" + name + "." + address.substr(prefix.size());
  }
  return address;
}

std::string filter_scheme(const std::string& pattern) {
  const std::string head = "https://";
  const std::string tail = ".*";
  if (pattern.size() <= head.size() + tail.size() || pattern.rfind(head, 0) != 0 ||
      pattern.compare(pattern.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  std::string name = pattern.substr(head.size(), pattern.size() - head.size() - tail.size());
  return is_scheme_name(name) ? name : "";
}

}  // namespace lv::platform
