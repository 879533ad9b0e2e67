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

// Whether `address` is in the engine's form of one of `schemes` ("NAME:..."), compared without
// regard to case as the engine does.
bool is_protocol_address(const std::string& address, const std::set<std::string>& schemes);

// Whether `address` is "http://NAME.rest" or "https://NAME.rest" for one of `schemes`: an address
// that belongs to the program's protocols and must never reach the network.
bool is_protocol_web_form(const std::string& address, const std::set<std::string>& schemes);

// The sender address the application code sees for a document of origin `origin`, as the engine
// serialised it: the https form for an origin of one of `schemes`; "null" for an http(s) origin of
// a protocol's web form, which only the network can have given and which must never pass for the
// protocol's own; any other origin as it is.
std::string sender_address(const std::string& origin, const std::set<std::string>& schemes);

// The protocol name of a web-resource filter "https://NAME.*"; empty for any other pattern or a
// name that cannot be a URI scheme.
std::string filter_scheme(const std::string& pattern);

}  // namespace lv::platform
