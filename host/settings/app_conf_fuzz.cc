// Fuzzes the settings-file parser and checks every acceptance against a plain JSON reading of the
// same text: what the parser takes must be JSON, and its picture folder the one the text holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <string_view>

#include "host/settings/app_conf.h"

namespace {

// The reference reader refuses numbers beyond a double's range, which JSON allows and the
// settings file must tolerate; each such number is swapped for 0 so that the reference still
// judges every other byte of the text.
std::string tame_overflowing_numbers(std::string_view text) {
  static const std::regex json_number(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t j = i;
      while (j < text.size() &&
             std::string_view("0123456789.eE+-").find(text[j]) != std::string_view::npos)
        ++j;
      const std::string run(text.substr(i, j - i));
      const bool overflows =
          std::regex_match(run, json_number) && !std::isfinite(std::strtod(run.c_str(), nullptr));
      out += overflows ? std::string("0") : run;
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string err;
  const std::optional<lv::AppConfObj> conf = lv::parse_app_conf(text, &err);
  if (!conf) {
    if (err.empty()) std::abort();  // every refusal says why
    return 0;
  }
  const nlohmann::json document =
      nlohmann::json::parse(tame_overflowing_numbers(text), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || text.substr(0, 3) == "\xEF\xBB\xBF") std::abort();
  const std::string folder = conf->img_folder.string();
  if (document.is_array()) {
    if (document.size() != 1 || !document[0].is_string() || document[0] != folder) std::abort();
  } else if (!document.is_object() || !document.contains("img_folder") ||
             document["img_folder"] != folder) {
    std::abort();
  }
  return 0;
}
