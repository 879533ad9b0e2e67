/*
 * Checks the address helpers against two protocol names: the round trip between the https and
 * engine forms, addresses that must pass through unchanged, which addresses count as either form,
 * what each origin becomes as a sender address, and which filter patterns name a protocol.
 */
#include "platform/linux/webview_address.h"

#include <gtest/gtest.h>

namespace lv::platform {
namespace {

const std::set<std::string> kSchemes = {"lumivane", "asset"};

TEST(WebviewAddress, HttpsFormOfCustomProtocolsGoesToTheEngineFormAndBack) {
  struct Case {
    std::string https, engine;
  } cases[] = {
      {"https://lumivane.localhost/", "lumivane://localhost/"},
      {"https://lumivane.localhost/assets/x.js?a=1#f", "lumivane://localhost/assets/x.js?a=1#f"},
      {"https://asset.localhost/%2Ftmp%2Fa.jpg", "asset://localhost/%2Ftmp%2Fa.jpg"},
      // Only the address's own scheme is the engine's business; the query is left as written.
      {"https://lumivane.localhost/?next=https://asset.localhost/",
       "lumivane://localhost/?next=https://asset.localhost/"},
  };
  // Each case is checked in both directions, so a conversion that touched the nested https address
  // in the last case's query would fail.
  for (const auto& c : cases) {
    EXPECT_EQ(engine_address(c.https, kSchemes), c.engine);
    EXPECT_EQ(https_address(c.engine, kSchemes), c.https);
  }
}

TEST(WebviewAddress, OtherAddressesStayAsTheyAre) {
  for (std::string address : {"https://example.com/", "about:blank", "data:text/html,x",
                              "https://lumivanex.localhost/", "http://lumivane.localhost/", ""}) {
    EXPECT_EQ(engine_address(address, kSchemes), address);
    EXPECT_EQ(https_address(address, kSchemes), address);
  }
  EXPECT_EQ(https_address("lumivane:/x", kSchemes), "lumivane:/x");
}

TEST(WebviewAddress, AddressesOfTheProtocolsInEitherForm) {
  struct Case {
    std::string address;
    bool engine_form, web_form;
  } cases[] = {
      {"lumivane://localhost/", true, false},
      {"LUMIVANE://localhost/x", true, false},
      {"asset:x", true, false},
      {"https://lumivane.localhost/", false, true},
      {"http://lumivane.localhost:8080/x", false, true},
      {"HTTPS://Asset.localhost/a", false, true},
      {"https://lumivane.localhost.evil.test/", false, true},
      {"https://lumivanex.localhost/", false, false},
      {"https://evil.test/lumivane.localhost", false, false},
      {"lumivanex://localhost/", false, false},
      {"about:blank", false, false},
      {"null", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_protocol_address(c.address, kSchemes), c.engine_form) << c.address;
    EXPECT_EQ(is_protocol_web_form(c.address, kSchemes), c.web_form) << c.address;
  }
}

// Only an origin that the engine gave a document of our own protocol becomes the https form the
// application code trusts; the same https text from the network is nobody's.
TEST(WebviewAddress, SenderAddressOfAnOrigin) {
  struct Case {
    std::string origin, sender;
  } cases[] = {
      {"lumivane://localhost", "https://lumivane.localhost"},
      {"https://lumivane.localhost", "null"},
      {"http://lumivane.localhost", "null"},
      {"https://lumivane.localhost:8443", "null"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"null", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(sender_address(c.origin, kSchemes), c.sender) << c.origin;
}

TEST(WebviewAddress, FilterPatternNamesItsProtocol) {
  EXPECT_EQ(filter_scheme("https://lumivane.*"), "lumivane");
  EXPECT_EQ(filter_scheme("https://asset.*"), "asset");
  for (std::string bad : {"https://.*", "http://asset.*", "https://asset*", "https://a b.*",
                          "https://1x.*", "*", "https://asset.localhost/*"})
    EXPECT_EQ(filter_scheme(bad), "") << bad;
}

}  // namespace
}  // namespace lv::platform
