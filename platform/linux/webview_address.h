// The two forms of a custom-protocol address: the https form the application code uses
// ("https://NAME.rest") and the engine's own ("NAME://rest").
#pragma once

#include <set>
#include <string>

namespace lv::platform {

// "https://NAME.rest" -> "NAME://rest" when NAME is one of `schemes`; any other address as is.
std::string engine_address(const std::string& address, const std::set<std::string>& schemes);

// "NAME://rest" -> "https://NAME.rest" when NAME is one of `schemes`; any other address as is.
std::string https_address(const std::string& address, const std::set<std::string>& schemes);

// The protocol name of a web-resource filter "https://NAME.*"; empty for any other pattern or a
// name that cannot be a URI scheme.
std::string filter_scheme(const std::string& pattern);

}  // namespace lv::platform
