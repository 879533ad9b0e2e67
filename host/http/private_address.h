// Addresses of the user's own networks, which a site must not make the program reach: loopback,
// the unspecified address (which reaches this machine), the private IPv4 ranges, link-local,
// unique-local and site-local IPv6, and IPv4 addresses of those kinds written in IPv6's mapped
// form.
//
// LUMIVANE_PUBLIC_ADDRESSES (comma-separated address texts, read once) names addresses that count
// as public all the same: a machine's tests serve a "public" site from a second loopback address.
// The environment is the program's own; no page can set it.
//
// All functions are pure apart from that one read and may be called from any thread.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string_view>

namespace lv {

// Whether `address` (an AF_INET or AF_INET6 socket address) is one of the user's own networks.
// Other families (local sockets) count as private.
bool is_private_address(const sockaddr* address);

// The same for an address literal ("10.0.0.1", "::1", "[::1]"); nullopt when `text` is no
// literal (a host name).
std::optional<bool> is_private_address_literal(std::string_view text);

// Whether the host of `origin` ("http://127.0.0.1:8080", "https://[fd00::1]") is on the user's own
// networks, as far as the origin alone tells: an address literal of such a range, or "localhost"
// and the names under it, which never leave the machine. A host name is taken as public: what it
// resolves to is the name's owner's choice and may change at any moment.
bool is_private_origin(std::string_view origin);

}  // namespace lv
