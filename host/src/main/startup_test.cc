/*
 * Tests the startup helpers: the data folder with and without a roaming folder, and that the
 * autostart flag matches only as a whole, case-sensitive argument.
 */
#include "host/src/main/startup.h"

#include <gtest/gtest.h>

namespace lv::host {
namespace {

TEST(Startup, AppFolderIsRoamingJoinedWithIdentifier) {
  EXPECT_EQ(resolve_app_folder(std::filesystem::path("/home/zoë/.config"), "org.lumivane.desktop",
                               "/tmp"),
            std::filesystem::path("/home/zoë/.config/org.lumivane.desktop"));
}

TEST(Startup, AppFolderIsTheTempFolderItselfWithoutRoaming) {
  EXPECT_EQ(resolve_app_folder(std::nullopt, "org.lumivane.desktop", "/var/tmp"),
            std::filesystem::path("/var/tmp"));
}

TEST(Startup, AutostartFlagMatchesWholeAndCaseSensitive) {
  struct Case {
    std::vector<std::string> args;
    bool hidden;
  };
  // Each case pairs the arguments with the expected answer. A match at any position counts, the
  // first argument included. A change of case, an extra character, a prefix, a space or a trailing
  // NUL byte does not count.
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
    // Brackets each argument in the failure message, so leading or trailing spaces and empty
    // arguments stay visible.
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(has_autostart_flag(c.args), c.hidden) << joined;
  }
}

}  // namespace
}  // namespace lv::host
