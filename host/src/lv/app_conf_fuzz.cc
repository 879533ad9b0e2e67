// Fuzzes the settings-file parser and checks every acceptance against a plain JSON reading of the
// same text: what the parser takes must be JSON, and its picture folder the one the text holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/src/lv/app_conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string err;
  const std::optional<lv::AppConfObj> conf = lv::parse_app_conf(text, &err);
  if (!conf) {
    if (err.empty()) std::abort();  // every refusal says why
    return 0;
  }
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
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
