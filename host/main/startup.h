// The pure steps of start-up, apart from the platform calls so that they can be tested.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::host {

// The start flag the login-start entry passes.
inline constexpr std::string_view kAutostartFlag = "--autostart";

// The application folder: `roaming` joined with `identifier`, or `temp` itself when the roaming
// folder cannot be determined.
std::filesystem::path resolve_app_folder(const std::optional<std::filesystem::path>& roaming,
                                         std::string_view identifier,
                                         const std::filesystem::path& temp);

// Whether any argument equals the start flag exactly (same length, same bytes, case-sensitive).
bool has_autostart_flag(const std::vector<std::string>& args);

// A size setting in bytes from the environment value `text` (plain decimal digits); `fallback`
// when it is absent, empty or anything else.
uint64_t byte_setting(const char* text, uint64_t fallback);

}  // namespace lv::host
