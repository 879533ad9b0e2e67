/*
 * Sorts socket addresses, address literals and origin texts into the user's own networks or not.
 * Each public entry point reduces its input to an in_addr or in6_addr. classify_v4 or classify_v6
 * then asks the range tests, and the LUMIVANE_PUBLIC_ADDRESSES list may overrule a private
 * verdict. That list is parsed once, on first use, into 16-byte IPv6 form with IPv4 entries mapped
 * to ::ffff:a.b.c.d, so one byte comparison serves both families.
 */
#include "host/http/private_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace lv {
namespace {

bool is_private_v4(uint32_t host_order) {
  struct Range {
    uint32_t base;
    int bits;
  };
  static constexpr Range kRanges[] = {
      {0x00000000, 8},   // 0.0.0.0/8: "this network"; 0.0.0.0 itself reaches this machine
      {0x0A000000, 8},   // 10.0.0.0/8
      {0x7F000000, 8},   // 127.0.0.0/8 loopback
      {0xA9FE0000, 16},  // 169.254.0.0/16 link-local
      {0xAC100000, 12},  // 172.16.0.0/12
      {0xC0A80000, 16},  // 192.168.0.0/16
  };
  for (const Range& range : kRanges) {
    const uint32_t mask = ~uint32_t{0} << (32 - range.bits);
    if ((host_order & mask) == range.base) return true;
  }
  return false;
}

bool is_private_v6(const in6_addr& address) {
  const uint8_t* b = address.s6_addr;
  static constexpr uint8_t kZero[16] = {};
  // The first 15 bytes zero and the last 0 or 1 gives exactly :: and ::1; ::2 falls through.
  if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  if ((b[0] & 0xfe) == 0xfc) return true;                                         // fc00::/7
  // Together with fec0::/10 below, every address with first byte 0xfe and second byte 0x80 or
  // above counts; fe7f::1 does not.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;                         // fe80::/10
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;                         // fec0::/10
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(b, kMapped, 12) == 0) {  // ::ffff:a.b.c.d reaches a.b.c.d
    // Bytes 12 to 15 are in network order, so shifting them together yields the host-order value
    // is_private_v4 expects.
    return is_private_v4((uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) |
                         (uint32_t{b[14]} << 8) | b[15]);
  }
  return false;
}

// The addresses LUMIVANE_PUBLIC_ADDRESSES names, in binary form (16 bytes; IPv4 mapped).
const std::vector<in6_addr>& treated_as_public() {
  // A function-local static, so the environment is read once, thread-safely, and later changes to
  // it are never seen.
  static const std::vector<in6_addr> addresses = [] {
    std::vector<in6_addr> found;
    const char* list = std::getenv("LUMIVANE_PUBLIC_ADDRESSES");
    std::string rest = list != nullptr ? list : "";
    size_t start = 0;
    // The <= lets the text after the last comma (or the whole text when there is none) be parsed
    // too. An empty or unparsable item fails both inet_pton calls and is skipped.
    while (start <= rest.size()) {
      size_t end = rest.find(',', start);
      if (end == std::string::npos) end = rest.size();
      const std::string item = rest.substr(start, end - start);
      in6_addr v6{};
      in_addr v4{};
      if (inet_pton(AF_INET6, item.c_str(), &v6) == 1) {
        found.push_back(v6);
      } else if (inet_pton(AF_INET, item.c_str(), &v4) == 1) {
        v6.s6_addr[10] = v6.s6_addr[11] = 0xff;
        std::memcpy(&v6.s6_addr[12], &v4, 4);
        found.push_back(v6);
      }
      start = end + 1;
    }
    return found;
  }();
  return addresses;
}

bool named_public(const in6_addr& address) {
  for (const in6_addr& listed : treated_as_public()) {
    if (std::memcmp(&listed, &address, sizeof address) == 0) return true;
  }
  return false;
}

bool classify_v4(const in_addr& address) {
  in6_addr mapped{};
  mapped.s6_addr[10] = mapped.s6_addr[11] = 0xff;
  std::memcpy(&mapped.s6_addr[12], &address, 4);
  // ntohl is needed because s_addr is in network order. The list only turns private into public;
  // it never makes a public address private.
  return is_private_v4(ntohl(address.s_addr)) && !named_public(mapped);
}

bool classify_v6(const in6_addr& address) {
  return is_private_v6(address) && !named_public(address);
}

}  // namespace

bool is_private_address(const sockaddr* address) {
  // A missing or non-IP address counts as private, so callers refuse what cannot be classified.
  if (address == nullptr) return true;
  if (address->sa_family == AF_INET) {
    return classify_v4(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
  }
  if (address->sa_family == AF_INET6) {
    return classify_v6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  }
  return true;
}

std::optional<bool> is_private_address_literal(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // inet_pton needs a NUL-terminated string, which string_view does not promise. IPv4 is tried
  // first; "::ffff:7f00:1" parses only as IPv6 and reaches the v4 ranges through the mapped check.
  const std::string literal(text);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) return classify_v4(v4);
  if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) return classify_v6(v6);
  return std::nullopt;
}

bool is_private_origin(std::string_view origin) {
  const size_t scheme_end = origin.find("://");
  // An origin with no "://", such as "null" or an empty text, is taken as public.
  if (scheme_end == std::string_view::npos) return false;
  std::string_view host = origin.substr(scheme_end + 3);
  host = host.substr(0, host.find('/'));
  if (host.starts_with('[')) {
    // Keeps the brackets, which is_private_address_literal strips. Without a ']', npos + 1 wraps
    // to 0 and the host becomes empty: no literal and no localhost name, so the result is false.
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (std::optional<bool> literal = is_private_address_literal(host)) return *literal;
  std::string name(host);
  // The unsigned char cast keeps tolower defined for bytes above 127.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // One trailing dot is dropped, so "localhost." counts as "localhost"; "mylocalhost" and
  // "localhost.example.com" still do not match.
  if (name.ends_with('.')) name.pop_back();
  return name == "localhost" || name.ends_with(".localhost");
}

}  // namespace lv
