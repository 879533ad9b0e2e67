// The program's compiled-in configuration.
#pragma once

#include <string_view>

#include "shell/app_context.h"

namespace lv::host {

inline constexpr std::string_view kPackageName = "Lumivane";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "org.lumivane.desktop";

// Assembles the configuration from constants; cannot fail.
shell::AppContext generate_context();

}  // namespace lv::host
