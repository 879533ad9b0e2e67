/*
 * Tests open_webview against a fake engine and window that record every call as text. The fakes
 * can inject failures by call name and can withhold capabilities or completions. Each test opens a
 * webview from main_window_setup and varies one part of the setup. It then checks the recorded
 * calls, their order, the resulting error, or what the fake webview holds.
 */
#include "addon/open_webview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/fake/webview_fake.h"

namespace lv::embedded {
extern const std::string_view IPC_PRELUDE_SCRIPT;
extern const std::string_view PAGE_ADD_ON_SCRIPT;
}  // namespace lv::embedded

namespace lv::addon {
namespace {

using platform::fake::engine;
using platform::fake::FakeWebview;
using platform::fake::FakeWindow;
using Kind = platform::WindowHookMessage::Kind;
using SizeState = platform::WindowHookMessage::SizeState;

// A protocol handler that answers any request with an empty response, which is enough for the
// protocol's filter and resource handler to be registered.
shell::ProtocolHandler ok_handler() {
  return [](const shell::ProtocolRequest&) { return std::optional<shell::ProtocolResponse>({}); };
}

// What the shell passes for the main window.
shell::WebviewSetup main_window_setup() {
  shell::WebviewSetup setup;
  setup.message_handler = [](const shell::WindowPtr&, const std::string&, const std::string&,
                             const platform::UserActivation&, std::optional<std::string>) {};
  setup.page_scripts = {"/* metadata */", "/* drag */"};
  // Two protocols give two filters, and their order here is the order the filters are expected in.
  setup.protocols = {{"lumivane", ok_handler()}, {"asset", ok_handler()}};
  setup.address = shell::Address{"lumivane", "lumivane://localhost/"};
  return setup;
}

class OpenWebviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the fake engine's recorded calls, failures and webviews so each test starts from
    // nothing.
    platform::fake::reset();
    window_ = std::make_shared<FakeWindow>();
    // This client rectangle is what makes the creation record "set_bounds 900x600".
    engine().client_rects[window_.get()] = {0, 0, 900, 600};
  }
  void TearDown() override {
    // Dispatches up to 100 queued main-thread events without blocking, so completions left behind
    // by a failed or cancelled creation run before the next test.
    for (int i = 0; i < 100; ++i) platform::pump_once(false);
  }

  std::optional<shell::WindowWebview> open(shell::WebviewSetup setup) {
    return open_webview(window_, std::move(setup), shell::WebviewContext{"/tmp/Lumivane"}, &err_);
  }
  // The first webview the fake engine created; at throws when none was created.
  FakeWebview& webview() { return *engine().webviews.at(0); }

  std::shared_ptr<FakeWindow> window_;
  platform::WebviewError err_;
};

TEST_F(OpenWebviewTest, CreatesAWebviewSetUpAsThePartsSay) {
  auto setup = main_window_setup();
  setup.file_drop_handler = [](const shell::WindowPtr&, const shell::FileDropEvent&) {
    return true;
  };
  setup.user_agent = "Lumivane/1";
  auto made = open(setup);
  ASSERT_TRUE(made) << err_.to_string();
  ASSERT_EQ(engine().webviews.size(), 1u);

  // The page's settings, its scripts, the handlers it needs and where it went.
  EXPECT_EQ(webview().settings, (std::map<std::string, bool>{
                                    {"set_is_status_bar_enabled", false},
                                    {"set_are_default_context_menus_enabled", true},
                                    {"set_is_zoom_control_enabled", false},
                                    {"set_are_dev_tools_enabled", false},
                                    {"set_is_pinch_zoom_enabled", false},
                                }));
  // Four scripts: the prelude, the two shell scripts of main_window_setup and the page add-on.
  // Zoom, pinch zoom and dev tools are recorded false above because main_window_setup sets neither
  // zoom_hotkeys nor devtools.
  EXPECT_EQ(webview().scripts.size(), 4u);
  EXPECT_EQ(webview().message_handlers.size(), 1u);
  EXPECT_EQ(webview().close_handlers.size(), 1u);
  EXPECT_EQ(webview().resource_handlers.size(), 1u);
  EXPECT_EQ(webview().filters, (std::vector<std::string>{"https://lumivane.*", "https://asset.*"}));
  EXPECT_EQ(webview().navigations, std::vector<std::string>{"https://lumivane.localhost/"});
  EXPECT_EQ(webview().user_agent, "Lumivane/1");
  EXPECT_NE(*made->drop_registration, nullptr);

  // The controller fills the window, shows and takes the focus; the window's hook is in place.
  auto& calls = engine().calls;
  auto has = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  };
  // "set_window_subclass 8080" is the hook installed with kWebviewWindowHookId.
  for (const char* call : {"set_bounds 900x600", "set_is_visible true", "move_focus",
                           "set_window_subclass 8080", "register_drop_targets"}) {
    EXPECT_TRUE(has(call)) << call;
  }

  // The one order that matters: the first document must find its scripts, its message handler,
  // its protocols and its user agent in place, so all of them come before the navigation.
  const auto navigation = std::find(calls.begin(), calls.end(), "navigate");
  ASSERT_NE(navigation, calls.end());
  for (const char* before :
       {"add_script", "add_web_message_received", "add_web_resource_requested_filter",
        "add_web_resource_requested", "set_user_agent"}) {
    // The search starts at the navigation, so finding none of these calls from there on proves
    // each came before it.
    EXPECT_EQ(std::find(navigation, calls.end(), before), calls.end()) << before;
  }
}

TEST_F(OpenWebviewTest, ScriptsArePreludeThenShellScriptsThenPageAddOn) {
  ASSERT_TRUE(open(main_window_setup()));
  const std::vector<std::string> expected = {std::string(embedded::IPC_PRELUDE_SCRIPT),
                                             "/* metadata */", "/* drag */",
                                             std::string(embedded::PAGE_ADD_ON_SCRIPT)};
  EXPECT_EQ(webview().scripts, expected);
  // The first script is checked to be the embedded prelude's text by a substring it contains.
  EXPECT_NE(expected.front().find("Object.freeze"), std::string::npos);
  EXPECT_FALSE(expected.back().empty());
}

TEST_F(OpenWebviewTest, OptionalHandlersAndDevtoolsFollowTheSetup) {
  auto setup = main_window_setup();
  setup.navigation_handler = [](const std::string&) { return true; };
  setup.new_window_handler = [](const std::string&) { return true; };
  setup.download_started_handler = [](const std::string&, std::string*) { return true; };
  setup.clipboard = true;
  setup.devtools = true;
  setup.zoom_hotkeys = true;
  ASSERT_TRUE(open(setup));
  auto& calls = engine().calls;
  auto has = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  };
  EXPECT_TRUE(has("add_navigation_starting"));
  EXPECT_TRUE(has("add_new_window_requested"));
  EXPECT_TRUE(has("add_download_starting"));
  EXPECT_TRUE(has("add_permission_requested"));
  EXPECT_TRUE(has("set_are_dev_tools_enabled true"));
  EXPECT_TRUE(has("set_is_zoom_control_enabled true"));
  EXPECT_TRUE(has("set_is_pinch_zoom_enabled true"));
}

TEST_F(OpenWebviewTest, BackgroundColour) {
  struct Case {
    bool transparent;
    std::optional<platform::BackgroundColor> color;
    std::string call;  // empty: none
  } cases[] = {
      {true, std::nullopt, "set_default_background_color 0,0,0,0"},
      {true, platform::BackgroundColor{1, 2, 3, 4}, "set_default_background_color 0,0,0,0"},
      {false, platform::BackgroundColor{1, 2, 3, 0}, "set_default_background_color 1,2,3,0"},
      {false, platform::BackgroundColor{1, 2, 3, 4}, "set_default_background_color 1,2,3,255"},
      {false, std::nullopt, ""},
  };
  // Transparency wins over a colour and gives 0,0,0,0. Alpha 0 stays 0, alpha 4 becomes 255, and
  // no transparency with no colour makes no call at all.
  for (const auto& c : cases) {
    // Reset per case, so each case finds only its own background call.
    platform::fake::reset();
    auto setup = main_window_setup();
    setup.transparent = c.transparent;
    setup.background_color = c.color;
    ASSERT_TRUE(open(setup));
    auto& calls = engine().calls;
    auto it = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
      // rfind from position 0 can only match at the start, so this tests for a prefix.
      return call.rfind("set_default_background_color", 0) == 0;
    });
    EXPECT_EQ(it == calls.end() ? "" : *it, c.call);
  }
}

TEST_F(OpenWebviewTest, EachFailingStepAbandonsTheWindowWithItsError) {
  // The steps are listed in the order the creation makes them; "get_settings#2" names the second
  // get_settings call, the one made for the user agent.
  const std::string steps[] = {"create_environment",
                               "create_controller",
                               "get_webview",
                               "set_default_background_color",
                               "add_window_close_requested",
                               "get_settings",
                               "set_is_status_bar_enabled",
                               "set_are_default_context_menus_enabled",
                               "set_is_zoom_control_enabled",
                               "set_are_dev_tools_enabled",
                               "set_bounds",
                               "add_script",
                               "add_web_message_received",
                               "add_navigation_starting",
                               "add_download_starting",
                               "add_new_window_requested",
                               "add_web_resource_requested_filter",
                               "add_web_resource_requested",
                               "add_permission_requested",
                               "get_settings#2",
                               "set_user_agent",
                               "navigate",
                               "set_is_visible",
                               "move_focus"};
  for (const std::string& step : steps) {
    platform::fake::reset();
    engine().failures[step] = platform::Status::error(EACCES);
    auto setup = main_window_setup();
    // Every optional step is switched on so each listed step is reached. Transparency reaches the
    // background step, a completed-download handler alone reaches the download step, clipboard
    // reaches permissions, and a user agent reaches the second settings read.
    setup.transparent = true;
    setup.navigation_handler = [](const std::string&) { return true; };
    setup.new_window_handler = [](const std::string&) { return true; };
    setup.download_completed_handler = [](const std::string&, const std::optional<std::string>&,
                                          bool) {};
    setup.clipboard = true;
    setup.user_agent = "ua";
    EXPECT_FALSE(open(setup)) << step;
    // An injected failure is a system error, never a cancelled wait.
    EXPECT_FALSE(err_.cancelled) << step;
    EXPECT_EQ(err_.status, platform::Status::error(EACCES)) << step;
    EXPECT_EQ(err_.to_string(), "WebView2 error: Permission denied")
        << step << ": " << err_.to_string();
    // Nothing after the failing step happened.
    EXPECT_EQ(engine().calls.back().rfind(step.substr(0, step.find('#')), 0), 0u)
        << step << " then " << engine().calls.back();
  }
}

TEST_F(OpenWebviewTest, FailingScriptRegistrationLeavesTheLaterScriptsUnregistered) {
  // The second add_script call fails, so the prelude stays registered, the shell scripts and
  // add-on never are, and no navigation happens.
  engine().failures["add_script#2"] = platform::Status::error(EIO);
  EXPECT_FALSE(open(main_window_setup()));
  EXPECT_EQ(err_.status, platform::Status::error(EIO));
  ASSERT_EQ(webview().scripts.size(), 1u);
  EXPECT_EQ(webview().scripts[0], embedded::IPC_PRELUDE_SCRIPT);
  EXPECT_TRUE(webview().navigations.empty());
}

TEST_F(OpenWebviewTest, ScriptCompletionCodeIsNotExamined) {
  // The failure arrives in the script's completion, which add_page_script does not look at, so the
  // creation still succeeds.
  engine().completion_failures["script"] = platform::Status::error(EIO);
  EXPECT_TRUE(open(main_window_setup())) << err_.to_string();
}

TEST_F(OpenWebviewTest, RuntimeWithoutSettings5CreatesNoWebview) {
  engine().missing.insert(platform::Capability::kSettings5);
  EXPECT_FALSE(open(main_window_setup()));
  EXPECT_EQ(err_.status, platform::Status::error(ENOTSUP));
  // Settings are applied before scripts, so failing on kSettings5 leaves no script registered.
  EXPECT_TRUE(webview().scripts.empty());
}

TEST_F(OpenWebviewTest, MissingCapabilitiesFailTheStepsThatNeedThem) {
  struct Case {
    platform::Capability missing;
    void (*arrange)(shell::WebviewSetup&);
  } cases[] = {
      {platform::Capability::kController2, [](shell::WebviewSetup& s) { s.transparent = true; }},
      {platform::Capability::kSettings2, [](shell::WebviewSetup& s) { s.user_agent = "ua"; }},
      {platform::Capability::kWebview4,
       [](shell::WebviewSetup& s) {
         s.download_started_handler = [](const std::string&, std::string*) { return true; };
       }},
  };
  // Each missing capability is paired with the setup that reaches the step needing it; without
  // that setup the step would not run and the creation would succeed.
  for (const auto& c : cases) {
    platform::fake::reset();
    engine().missing.insert(c.missing);
    auto setup = main_window_setup();
    c.arrange(setup);
    EXPECT_FALSE(open(setup));
    EXPECT_EQ(err_.status, platform::Status::error(ENOTSUP));
  }
}

TEST_F(OpenWebviewTest, QuitWhileWaitingForTheControllerCancels) {
  engine().completion_failures.clear();
  // The environment arrives; then nothing more does, and a quit comes in.
  platform::post_to_main_thread([] {
    platform::post_to_main_thread([] {
      engine().never_complete = true;
      platform::request_quit();
    });
  });
  EXPECT_FALSE(open(main_window_setup()));
  EXPECT_TRUE(err_.cancelled);
  // The wait consumed the quit request, so the next pump reports no quit.
  EXPECT_TRUE(platform::pump_once(false));
}

TEST_F(OpenWebviewTest, ControllerSuccessWithoutAControllerIsAPointerError) {
  // The controller's completion reports success with no object, which create_controller turns into
  // EPROTO.
  engine().completes_without_object.insert("controller");
  EXPECT_FALSE(open(main_window_setup()));
  EXPECT_EQ(err_.status, platform::Status::error(EPROTO));
}

TEST_F(OpenWebviewTest, FirstNavigation) {
  struct Case {
    std::optional<shell::Address> address;
    std::optional<std::string> html;
    std::vector<std::string> navigated;
    std::vector<std::string> shown;
  } cases[] = {
      {shell::Address{"lumivane", "lumivane://localhost/"},
       std::nullopt,
       {"https://lumivane.localhost/"},
       {}},
      // Every occurrence, also inside the query.
      {shell::Address{"lumivane", "lumivane://localhost/a?next=lumivane://localhost/b&c=asset://x"},
       std::nullopt,
       {"https://lumivane.localhost/a?next=https://lumivane.localhost/b&c=asset://x"},
       {}},
      {shell::Address{"https", "https://example.com/?u=lumivane://localhost/"},
       std::nullopt,
       {"https://example.com/?u=lumivane://localhost/"},
       {}},
      // Cannot be a base: what follows the first comma, undecoded.
      {shell::Address{"data", "data:text/html,<b>a%20b</b>,c"},
       std::nullopt,
       {},
       {"<b>a%20b</b>,c"}},
      {shell::Address{"about", "about:blank"}, std::string("<p>unused</p>"), {}, {}},
      {std::nullopt, std::string("<p>hi</p>"), {}, {"<p>hi</p>"}},
      {std::nullopt, std::nullopt, {}, {}},
  };
  // Lumivane addresses are rewritten, and an https address keeps a lumivane prefix in its query. A
  // data address shows "<b>a%20b</b>,c", taken after its first comma. about:blank has no comma, so
  // neither it nor the html is shown. Html alone is shown only without an address.
  for (const auto& c : cases) {
    platform::fake::reset();
    auto setup = main_window_setup();
    setup.address = c.address;
    setup.html = c.html;
    ASSERT_TRUE(open(setup));
    EXPECT_EQ(webview().navigations, c.navigated);
    EXPECT_EQ(webview().html_documents, c.shown);
  }
}

TEST_F(OpenWebviewTest, WindowHookFollowsSizeStateFocusAndReleasesTheControllerOnDestroy) {
  auto made = open(main_window_setup());
  ASSERT_TRUE(made);
  std::weak_ptr<platform::WebviewController> controller = made->controller;
  // Dropping the result leaves the hook as the controller's only holder, which the expiry checks
  // below rely on.
  made.reset();
  // Cleared so that only the calls made by the hook are compared.
  engine().calls.clear();

  auto send = [&](platform::WindowHookMessage message) {
    platform::fake::send_window_message(window_->native_handle(), message);
  };
  send({Kind::kSize, SizeState::kMinimized, 0, 0});
  send({Kind::kSize, SizeState::kRestored, 800, 500});
  send({Kind::kSize, SizeState::kMaximized, 1280, 770});
  // kOther sets bounds but leaves visibility alone, which is why "set_bounds 640x480" is followed
  // directly by "move_focus".
  send({Kind::kSize, SizeState::kOther, 640, 480});
  send({Kind::kSetFocus});
  send({Kind::kEnterSizeMove});
  send({Kind::kPositionChanged});
  const std::vector<std::string> expected = {
      "set_bounds 0x0",      "set_is_visible false",
      "set_bounds 800x500",  "set_is_visible true",
      "set_bounds 1280x770", "set_is_visible true",
      "set_bounds 640x480",  "move_focus",
      "move_focus",          "notify_parent_window_position_changed"};
  EXPECT_EQ(engine().calls, expected);

  ASSERT_FALSE(controller.expired());  // the hook holds it
  // Destroying the window sends kDestroy, after which the hook drops the controller and the weak
  // pointer expires.
  window_->destroy();
  EXPECT_TRUE(controller.expired());
}

TEST_F(OpenWebviewTest, StringErrorOverloadGivesTheErrorText) {
  engine().failures["create_controller"] = platform::Status::error(EIO);
  std::string err;
  // The default context carries no data folder; the error text comes from the failing controller
  // creation.
  EXPECT_FALSE(open_webview(window_, main_window_setup(), {}, &err));
  EXPECT_EQ(err, "WebView2 error: Input/output error");
}

}  // namespace
}  // namespace lv::addon
