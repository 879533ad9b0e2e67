/*
 * Computes three start-up values without calling the platform: the application folder from an
 * optional roaming folder, whether the exact autostart flag is among the arguments, and a byte
 * count parsed from an environment string.
 */
#include "host/main/startup.h"

#include <algorithm>

namespace lv::host {

std::filesystem::path resolve_app_folder(const std::optional<std::filesystem::path>& roaming,
                                         std::string_view identifier,
                                         const std::filesystem::path& temp) {
  if (!roaming) return temp;
  return *roaming / std::string(identifier);
}

bool has_autostart_flag(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == kAutostartFlag; });
}

uint64_t byte_setting(const char* text, uint64_t fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return fallback;
    const auto digit = static_cast<uint64_t>(*c - '0');
    // Overflow guard: value * 10 + digit passes UINT64_MAX exactly when value exceeds (UINT64_MAX
    // - digit) / 10; value 1844674407370955161 gives UINT64_MAX with digit 5 but falls back with
    // digit 6.
    if (value > (UINT64_MAX - digit) / 10) return fallback;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace lv::host
