/*
 * Tests the webview environment setup against the fake engine. user_interface_language is driven
 * through an injected lookup, so the real process environment never reaches it.
 * create_webview_environment is checked for the language it passes, the data folder, how failures
 * map to WebviewError, and cancellation by a quit during its wait. The fixture resets the fake
 * engine and sets LC_ALL before each test. TearDown drains main-thread work, so a task posted in
 * one test cannot run in the next.
 */
#include "addon/webview_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/fake/webview_fake.h"
#include "platform/window/window.h"

namespace lv::addon {
namespace {

using platform::fake::engine;

class WebviewEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::fake::reset();
    // The overwrite flag 1 replaces any value already set, so the "zh-CN" expected in the creation
    // test comes from here.
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
  }
  void TearDown() override {
    // This removes the variable rather than restoring an earlier value.
    unsetenv("LC_ALL");
    // Nothing a test left behind may reach the next one.
    for (int i = 0; i < 100; ++i) platform::pump_once(false);
  }
};

// Each case lists its environment as a map that the lambda below serves in place of getenv. For
// example, "sr_RS.UTF-8@latin" expects "sr-RS": the encoding and modifier are dropped and the
// underscore becomes a hyphen.
TEST(UserInterfaceLanguage, LocaleNamesFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string language;
  } cases[] = {
      {{{"LANG", "zh_CN.UTF-8"}}, "zh-CN"},
      {{{"LANG", "en_US"}}, "en-US"},
      {{{"LANG", "de"}}, "de"},
      {{{"LANG", "C"}}, ""},
      {{{"LANG", "POSIX"}}, ""},
      {{{"LANG", "C.UTF-8"}}, ""},
      {{}, ""},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, "sr-RS"},
      // LC_ALL wins over LC_MESSAGES, which wins over LANG; an empty one counts as unset.
      {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, "fr-FR"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, "de-DE"},
      // Not a locale name, or longer than the 31 characters a name may have.
      {{{"LANG", "en US"}}, ""},
      {{{"LANG", std::string(32, 'a')}}, ""},
      {{{"LANG", std::string(31, 'a')}}, std::string(31, 'a')},
  };
  for (const auto& c : cases) {
    // Like getenv, it answers nullptr for an absent name; it reads the current case by reference.
    auto getenv = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    // The failure message names the case by its LANG value, or "(none)" when the case has no LANG.
    EXPECT_EQ(user_interface_language(getenv), c.language)
        << (c.env.count("LANG") ? c.env.at("LANG") : "(none)");
  }
}

// The task is posted before the call, so seeing it ran shows that creation waits by dispatching
// main-thread work rather than blocking.
TEST_F(WebviewEnvironmentTest, CreatesWithLanguageAndDataFolderWhileDispatching) {
  bool other_work_ran = false;
  platform::post_to_main_thread([&] { other_work_ran = true; });
  platform::WebviewError err;
  auto environment = create_webview_environment(std::string("/tmp/data/Lumivane"), &err);
  ASSERT_NE(environment, nullptr) << err.to_string();
  EXPECT_TRUE(other_work_ran);
  EXPECT_EQ(engine().options.language, "zh-CN");
  EXPECT_EQ(engine().data_folder, "/tmp/data/Lumivane");
}

TEST_F(WebviewEnvironmentTest, DataFolderIsLeftOutWhenMissingOrNotUnicode) {
  platform::WebviewError err;
  // "\xff\xfe" is not valid UTF-8, so the folder is dropped just as if none had been given;
  // creation still succeeds.
  ASSERT_NE(create_webview_environment(std::string("/tmp/\xff\xfe"), &err), nullptr);
  EXPECT_EQ(engine().data_folder, std::nullopt);
  ASSERT_NE(create_webview_environment(std::nullopt, &err), nullptr);
  EXPECT_EQ(engine().data_folder, std::nullopt);
}

// Each case injects one failure point: the start call fails at once, the completion reports an
// error, or the completion succeeds with no object, which is expected to map to EPROTO. None of
// them counts as cancelled.
TEST_F(WebviewEnvironmentTest, FailuresBecomeWebviewErrors) {
  struct Case {
    const char* what;
    void (*arrange)();
    platform::Status status;
  } cases[] = {
      {"start fails at once",
       [] { engine().failures["create_environment"] = platform::Status::error(ENOENT); },
       platform::Status::error(ENOENT)},
      {"completion reports a failure",
       [] { engine().completion_failures["environment"] = platform::Status::error(ENOMEM); },
       platform::Status::error(ENOMEM)},
      {"success without an environment",
       [] { engine().completes_without_object.insert("environment"); },
       platform::Status::error(EPROTO)},
  };
  for (const auto& c : cases) {
    // Resetting inside the loop keeps one case's arranged failure from reaching the next.
    platform::fake::reset();
    c.arrange();
    platform::WebviewError err;
    EXPECT_EQ(create_webview_environment(std::nullopt, &err), nullptr) << c.what;
    EXPECT_FALSE(err.cancelled) << c.what;
    EXPECT_EQ(err.status, c.status) << c.what;
  }
  // The error is built directly here, to pin the text prefix and the system message for ENOENT.
  platform::WebviewError runtime_missing{false, platform::Status::error(ENOENT)};
  EXPECT_EQ(runtime_missing.to_string(), "WebView2 error: No such file or directory");
}

// What a user reads of a failed creation is the system's own text, never a code.
TEST(WebviewErrorText, NoFailureReadsAsACode) {
  // The success Status() is included too. Every description must be non-empty and must hold no
  // digit, no "Windows" and no "Unknown error".
  for (platform::Status code :
       {platform::Status::error(ENOSYS), platform::Status::error(ENOTSUP),
        platform::Status::error(EPROTO), platform::Status::error(ECANCELED),
        platform::Status::error(EIO), platform::Status::error(ENOTRECOVERABLE),
        platform::Status::error(ENOMEM), platform::Status::error(EINVAL),
        platform::Status::error(ENOENT), platform::Status::error(ENODEV), platform::Status()}) {
    const std::string text = platform::WebviewError::from_status(code).description();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << text;
    EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
  }
}

TEST_F(WebviewEnvironmentTest, QuitDuringTheWaitCancelsItAndIsConsumed) {
  // never_complete keeps the wait open, so only the posted quit request, dispatched during the
  // wait, can end it.
  engine().never_complete = true;
  platform::post_to_main_thread([] { platform::request_quit(); });
  platform::WebviewError err;
  EXPECT_EQ(create_webview_environment(std::nullopt, &err), nullptr);
  EXPECT_TRUE(err.cancelled);
  // rfind with position 0 tests for a prefix, so the cancelled error still reads as a webview
  // error.
  EXPECT_EQ(err.to_string().rfind("WebView2 error: ", 0), 0u);
  // The event loop never sees that quit.
  platform::post_to_main_thread([] {});
  EXPECT_TRUE(platform::pump_once(false));
}

TEST_F(WebviewEnvironmentTest, WaitReturnsAFailingStartWithoutWaiting) {
  auto slot = std::make_shared<WaitSlot>();
  int dispatched = 0;
  platform::post_to_main_thread([&] { ++dispatched; });
  // The start function fails with EIO at once, and dispatched staying 0 shows that no pumping
  // happened.
  auto error = wait_with_message_pump([] { return platform::Status::error(EIO); }, slot);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->status, platform::Status::error(EIO));
  EXPECT_EQ(dispatched, 0);
  // This runs the task left posted at the start of the test.
  platform::pump_once(false);
}

}  // namespace
}  // namespace lv::addon
