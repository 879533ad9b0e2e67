/*
 * Checks the classifier against literals on both sides of each range, the socket-address form
 * against the same table, and origin texts against the literal and localhost rules.
 */
#include "host/http/private_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>

namespace lv {
namespace {

TEST(PrivateAddressTest, RangesOfTheUsersOwnNetworks) {
  // The public-address list is read once per process, so a set variable would turn some private
  // cases public for the whole run.
  ASSERT_EQ(std::getenv("LUMIVANE_PUBLIC_ADDRESSES"), nullptr);
  struct Case {
    const char* text;
    bool is_private;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"0.0.0.0", true},
      {"0.1.2.3", true},
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"192.168.1.1", true},
      {"169.254.169.254", true},
      {"::1", true},
      {"::", true},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", true},
      {"fc00::1", true},
      {"fd12:3456::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.1.2.3", true},
      {"::ffff:192.168.0.1", true},
      {"[::1]", true},
      {"[::ffff:7f00:1]", true},
      // Just outside each range.
      {"9.255.255.255", false},
      {"11.0.0.0", false},
      {"128.0.0.1", false},
      {"172.15.255.255", false},
      {"172.32.0.0", false},
      {"192.167.255.255", false},
      {"192.169.0.0", false},
      {"169.253.255.255", false},
      {"169.255.0.0", false},
      {"1.1.1.1", false},
      {"93.184.216.34", false},
      {"::2", false},
      {"fe7f::1", false},
      {"fb00::1", false},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"2606:4700::1111", false},
      {"::ffff:8.8.8.8", false},
      {"[2001:db8::1]", false},
  };
  for (const Case& c : cases) {
    // Comparing optionals also checks that each case is read as a literal and not as a name.
    EXPECT_EQ(is_private_address_literal(c.text), std::optional<bool>(c.is_private)) << c.text;
    // The socket address form agrees with the text form.
    std::string bare = c.text;
    // inet_pton takes no brackets, so "[::1]" is passed as "::1". No case text is empty, so
    // front() is defined.
    if (bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    // Texts that parse as IPv4 go in as sockaddr_in; every other case must parse as IPv6, which
    // the ASSERT enforces.
    if (inet_pton(AF_INET, bare.c_str(), &v4.sin_addr) == 1) {
      v4.sin_family = AF_INET;
      EXPECT_EQ(is_private_address(reinterpret_cast<sockaddr*>(&v4)), c.is_private) << c.text;
    } else {
      ASSERT_EQ(inet_pton(AF_INET6, bare.c_str(), &v6.sin6_addr), 1) << c.text;
      v6.sin6_family = AF_INET6;
      EXPECT_EQ(is_private_address(reinterpret_cast<sockaddr*>(&v6)), c.is_private) << c.text;
    }
  }
  sockaddr local{};
  local.sa_family = AF_UNIX;
  // A socket family other than IPv4 and IPv6 counts as private.
  EXPECT_TRUE(is_private_address(&local));
  // Host names, the empty text and an unclosed bracket are not literals.
  for (const char* name : {"localhost", "example.com", "127.0.0.1.nip.io", "", "[::1"}) {
    EXPECT_EQ(is_private_address_literal(name), std::nullopt) << name;
  }
}

TEST(PrivateAddressTest, OriginsOnTheUsersOwnNetworks) {
  struct Case {
    const char* origin;
    bool is_private;
  } cases[] = {
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1", true},
      {"https://192.168.1.20", true},
      {"http://[::1]:8080", true},
      {"http://[fd00::5]", true},
      {"http://localhost:3000", true},
      {"http://LocalHost", true},
      {"http://pictures.localhost", true},
      {"http://localhost.:80", true},
      {"https://example.com", false},
      {"https://localhost.example.com", false},
      {"https://mylocalhost", false},
      {"http://8.8.8.8:80", false},
      {"http://[2001:db8::1]:80", false},
      // Names are taken as public whatever they resolve to now: that may change at any moment.
      {"http://intranet", false},
      {"null", false},
      {"", false},
  };
  // "null" and the empty text have no "://" and come out public.
  for (const Case& c : cases) EXPECT_EQ(is_private_origin(c.origin), c.is_private) << c.origin;
}

}  // namespace
}  // namespace lv
