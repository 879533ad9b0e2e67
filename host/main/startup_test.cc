/*
 * Table tests for the start-up helpers: the folder join with and without a roaming folder,
 * whole-argument and case-sensitive matching of the autostart flag, and decimal parsing of byte
 * settings with their fallback.
 */
#include "host/main/startup.h"

#include <gtest/gtest.h>

namespace lv::host {
namespace {

TEST(Startup, AppFolderIsRoamingJoinedWithIdentifier) {
  EXPECT_EQ(resolve_app_folder(std::filesystem::path("/home/zoë/.config"), "org.lumivane.desktop",
                               "/tmp"),
            std::filesystem::path("/home/zoë/.config/org.lumivane.desktop"));
}

// Without a roaming folder the identifier is not appended; the temp path comes back unchanged.
TEST(Startup, AppFolderIsTheTempFolderItselfWithoutRoaming) {
  EXPECT_EQ(resolve_app_folder(std::nullopt, "org.lumivane.desktop", "/var/tmp"),
            std::filesystem::path("/var/tmp"));
}

TEST(Startup, AutostartFlagMatchesWholeAndCaseSensitive) {
  struct Case {
    std::vector<std::string> args;
    bool hidden;
  };
  // Each false case differs from the flag by case, a suffix, a prefix, a blank or an extra byte; a
  // true case needs one exact element, at any position including the first.
  const Case cases[] = {
      {{"/usr/bin/lumivane"}, false},
      {{"/usr/bin/lumivane", "--autostart"}, true},
      {{"/usr/bin/lumivane", "--autostart", "--autostart"}, true},
      {{"/usr/bin/lumivane", "x", "--autostart", "y"}, true},
      {{"--autostart"}, true},  // even as the program's own path
      {{"/usr/bin/lumivane", "--AUTOSTART"}, false},
      {{"/usr/bin/lumivane", "--autostart=1"}, false},
      {{"/usr/bin/lumivane", "-autostart"}, false},
      {{"/usr/bin/lumivane", "--autostart "}, false},
      {{"/usr/bin/lumivane", " --autostart"}, false},
      {{"/usr/bin/lumivane", "--autostartx"}, false},
      {{"/usr/bin/lumivane", std::string("--autostart\0", 12)}, false},
      {{"/usr/bin/lumivane", "\xff--autostart"}, false},
  };
  for (const Case& c : cases) {
    std::string joined;
    // Brackets around each argument make leading and trailing blanks visible in a failure message.
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(has_autostart_flag(c.args), c.hidden) << joined;
  }
}

// 7 is the fallback; the two 20-digit texts sit on either side of UINT64_MAX, and signs, blanks,
// exponents and hex prefixes all fall back because only digits are accepted.
TEST(StartupTest, ByteSettings) {
  struct Case {
    const char* text;
    uint64_t value;
  } cases[] = {
      {nullptr, 7},
      {"", 7},
      {"0", 0},
      {"1048576", 1048576},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 7},
      {"-1", 7},
      {" 5", 7},
      {"5 ", 7},
      {"1e9", 7},
      {"0x10", 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(byte_setting(c.text, 7), c.value) << (c.text ? c.text : "null");
}

}  // namespace
}  // namespace lv::host
