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

TEST(WebviewAddress, FilterPatternNamesItsProtocol) {
  EXPECT_EQ(filter_scheme("https://lumivane.*"), "lumivane");
  EXPECT_EQ(filter_scheme("https://asset.*"), "asset");
  for (std::string bad : {"https://.*", "http://asset.*", "https://asset*", "https://a b.*",
                          "https://1x.*", "*", "https://asset.localhost/*"})
    EXPECT_EQ(filter_scheme(bad), "") << bad;
}

}  // namespace
}  // namespace lv::platform
