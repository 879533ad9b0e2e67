#include "shell/command_message.h"

#include <gtest/gtest.h>

#include <string>

namespace lv::shell {
namespace {

TEST(ReadCommandMessageTest, ReadsIdsModuleAndArguments) {
  std::string err;
  auto message = read_command_message(
      R"({"url":"u","error":18,"cmd":"get_wallpaper","callback":17,"extra":[1,{"a":null}]})", &err);
  ASSERT_TRUE(message) << err;
  EXPECT_EQ(message->cmd, "get_wallpaper");
  EXPECT_EQ(message->callback, 17u);
  EXPECT_EQ(message->error, 18u);
  EXPECT_FALSE(message->module);
  EXPECT_EQ(message->args, nlohmann::json::parse(R"({"url":"u","extra":[1,{"a":null}]})"));

  message = read_command_message(
      R"({"cmd":"module","callback":0,"error":4294967295,"__module":"Fs","message":{"cmd":"readDir"}})",
      &err);
  ASSERT_TRUE(message) << err;
  EXPECT_EQ(message->module, "Fs");
  EXPECT_EQ(message->error, 4294967295u);
  EXPECT_EQ(message->args, nlohmann::json::parse(R"({"message":{"cmd":"readDir"}})"));
}

TEST(ReadCommandMessageTest, RefusesMalformedTexts) {
  const std::string deep(200, '[');
  const char* cases[] = {
      "",
      "not json",
      "{\"cmd\":\"a\",\"callback\":1,\"error\":2",  // cut short
      "[\"cmd\",1,2]",
      "\"text\"",
      "null",
      R"({"callback":1,"error":2})",
      R"({"cmd":5,"callback":1,"error":2})",
      R"({"cmd":null,"callback":1,"error":2})",
      R"({"cmd":"a","error":2})",
      R"({"cmd":"a","callback":-1,"error":2})",
      R"({"cmd":"a","callback":1.5,"error":2})",
      R"({"cmd":"a","callback":1.0,"error":2})",
      R"({"cmd":"a","callback":1e2,"error":2})",
      R"({"cmd":"a","callback":"1","error":2})",
      R"({"cmd":"a","callback":1,"error":18446744073709551616})",
      R"({"cmd":"a","callback":1,"error":true})",
      R"({"cmd":"a","callback":1,"error":2,"__module":7})",
      "{\"cmd\":\"a\xff\",\"callback\":1,\"error\":2}",
      "{\"cmd\":\"a\",\"callback\":1,\"error\":2} trailing",
  };
  for (const char* text : cases) {
    std::string err;
    EXPECT_FALSE(read_command_message(text, &err)) << text;
    EXPECT_FALSE(err.empty()) << text;
  }
  std::string err;
  EXPECT_FALSE(read_command_message(R"({"cmd":"a","callback":1,"error":2,"x":)" + deep, &err));
  EXPECT_NE(err.find("deeper"), std::string::npos) << err;
}

TEST(ReadCommandMessageTest, NestingUpToTheLimitIsRead) {
  // The message object itself is the first level.
  std::string text = R"({"cmd":"a","callback":1,"error":2,"x":)" +
                     std::string(kMaxMessageDepth - 1, '[') +
                     std::string(kMaxMessageDepth - 1, ']') + "}";
  std::string err;
  EXPECT_TRUE(read_command_message(text, &err)) << err;
  text = R"({"cmd":"a","callback":1,"error":2,"x":)" + std::string(kMaxMessageDepth, '[') +
         std::string(kMaxMessageDepth, ']') + "}";
  EXPECT_FALSE(read_command_message(text, &err));
}

TEST(ReadCommandMessageTest, ATooDeepMessageGivesTheIdsToAnswerItThrough) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string text;
    std::optional<uint64_t> error_id;  // nullopt: nothing to answer through
  };
  const Case cases[] = {
      {R"({"cmd":"a","callback":7,"error":8,"x":)" + deep + "}", 8},
      {R"({"x":)" + deep + R"(,"error":8,"callback":7,"cmd":"a"})", 8},  // ids after the depth
      {R"({"cmd":"a","callback":7,"error":1,"error":8,"x":)" + deep + "}", 8},  // last one counts
      {R"({"cmd":"a","callback":7,"error":8,"x":)" + deep, std::nullopt},       // not JSON
      {R"({"cmd":"a","callback":7,"error":-8,"x":)" + deep + "}", std::nullopt},
      {R"({"cmd":"a","callback":7,"error":[8],"x":)" + deep + "}", std::nullopt},
      {R"({"cmd":1,"callback":7,"error":8,"x":)" + deep + "}", std::nullopt},
      {R"({"callback":7,"error":8,"x":{"cmd":"a"},"y":)" + deep + "}", std::nullopt},
      {"[" + deep + "]", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string err;
    std::optional<MessageIds> ids;
    EXPECT_FALSE(read_command_message(c.text, &err, &ids));
    EXPECT_EQ(err, "the message nests deeper than 128 levels");
    ASSERT_EQ(ids.has_value(), c.error_id.has_value()) << c.text.substr(0, 60);
    if (ids) {
      EXPECT_EQ(ids->error, *c.error_id);
      EXPECT_EQ(ids->callback, 7u);
    }
  }
  // Other refusals give no ids: they are not answered.
  std::optional<MessageIds> ids;
  std::string err;
  EXPECT_FALSE(read_command_message(R"({"cmd":"a","callback":7,"error":-8})", &err, &ids));
  EXPECT_FALSE(ids);
}

TEST(ReadCommandMessageTest, LargeTextIsRead) {
  std::string data(10 * 1024 * 1024, 'x');
  std::string err;
  auto message = read_command_message(
      R"({"cmd":"save2db","callback":1,"error":2,"data":")" + data + "\"}", &err);
  ASSERT_TRUE(message) << err;
  EXPECT_EQ(message->args["data"].get<std::string>().size(), data.size());
}

TEST(OriginTest, OnlyTheWholeApplicationOriginIsAnApplicationPage) {
  struct Case {
    const char* address;
    bool app;
  };
  const Case cases[] = {
      {"https://lumivane.localhost/", true},
      {"https://lumivane.localhost/index.html?x=1#top", true},
      {"https://lumivane.localhost", true},
      {"https://lumivane.localhost:443/playlist", true},
      {"HTTPS://Lumivane.LocalHost/", true},
      {"https://lumivane.localhost:8443/", false},       // another port
      {"http://lumivane.localhost/", false},             // another scheme
      {"lumivane://localhost/", false},                  // the engine form is not the https form
      {"https://lumivane.localhost.evil.test/", false},  // application host as a prefix
      {"https://evil-lumivane.localhost/", false},       // ... and as a suffix
      {"https://xlumivane.localhost/", false},
      {"https://lumivane.localhost.:443/", false},
      {"https://lumivane.localhost@evil.test/", false},  // userinfo tricks
      {"https://lumivane.localhost:443@evil.test/", false},
      {"https://lumivane.localhost\\@evil.test/", false},
      {"https://evil.test/https://lumivane.localhost/", false},
      {"https://evil.test/?https://lumivane.localhost", false},
      {"https://127.0.0.1:8080/", false},
      {"https://lumivane.localhost:99999/", false},
      {"https://lumivane.localhost:-443/", false},
      {"https://lumivane.localhost:4a3/", false},
      {"https:lumivane.localhost/", false},
      {"https:///lumivane.localhost/", false},
      {"https://lumi vane.localhost/", false},
      {"about:blank", false},
      {"", false},
      {"data:text/html,https://lumivane.localhost/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_app_page(c.address), c.app) << c.address;
}

TEST(OriginTest, ParsesPortsAndIpv6Hosts) {
  auto origin = parse_origin("http://[::1]:8080/x");
  ASSERT_TRUE(origin);
  EXPECT_EQ(*origin, (Origin{"http", "[::1]", 8080}));
  EXPECT_EQ(parse_origin("http://user:pw@127.0.0.1/"), (Origin{"http", "127.0.0.1", 80}));
  EXPECT_EQ(parse_origin("https://a.test:/"), (Origin{"https", "a.test", 443}));
  EXPECT_FALSE(parse_origin("http://[::1/"));
}

}  // namespace
}  // namespace lv::shell
