/*
 * Drives tray_service with a FakeTrayHost passed in as the TrayMaker. The tests check the options
 * and menu handed to the host and how each reported activation becomes a TrayEvent. They also
 * check that events arriving during the handler are queued, that windows are hidden or minimised
 * as a tray host comes and goes, and that the process exits when the tray cannot be made.
 */
#include "shell/tray_service.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/tray/tray_fake.h"
#include "shell/fatal.h"

namespace lv::shell {
namespace {

using platform::FakeTrayHost;
using platform::TrayActivation;

TrayMenu sample_menu() {
  using Entry = TrayMenuEntry;
  return TrayMenu{{{Entry::Kind::kItem, "next", "Next Wallpaper"},
                   {Entry::Kind::kSeparator, "", ""},
                   {Entry::Kind::kItem, "quit", "Quit"}}};
}

AppContext sample_context(const std::string& icon) {
  AppContext context;
  context.identifier = "org.example.traytest";
  context.icon_rgba = icon;
  return context;
}

// The host is captured by reference, so it must outlive the service; each test declares it first,
// so the service is destroyed before it.
TrayMaker maker_of(FakeTrayHost& host) {
  return [&host](const platform::TrayOptions& options, platform::TrayCallback callback,
                 std::string* err) { return host.create(options, std::move(callback), err); };
}

TEST(TrayService, ShowsTheIconWithTheMenuAndReportsChoicesById) {
  const std::string icon(32 * 32 * 4, '\x7f');
  App app(sample_context(icon), {});
  FakeTrayHost host;
  std::vector<TrayEvent> seen;
  std::vector<App*> apps;
  Service service = tray_service(
      sample_menu(),
      [&](App& with, const TrayEvent& event) {
        apps.push_back(&with);
        seen.push_back(event);
      },
      maker_of(host));
  // Running the service is what creates the tray; before this call the host shows nothing.
  service(app);

  ASSERT_TRUE(host.shown());
  EXPECT_EQ(host.options().id, "org.example.traytest");
  EXPECT_EQ(host.options().icon_rgba, icon);
  // The application identifier serves as both the tray id and the icon name.
  EXPECT_EQ(host.options().icon_name, "org.example.traytest");
  const auto& menu = host.options().menu;
  // A separator entry becomes a line with separator set and an empty id and title, so three
  // entries give three lines.
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_FALSE(menu[0].separator);
  EXPECT_EQ(menu[0].id, "next");
  EXPECT_EQ(menu[0].title, "Next Wallpaper");
  EXPECT_TRUE(menu[1].separator);
  EXPECT_EQ(menu[2].id, "quit");
  EXPECT_EQ(menu[2].title, "Quit");

  // The fake chooses by title, while the handler receives the item's id, "quit".
  ASSERT_TRUE(host.choose("Quit"));
  // The fields are the kind, the item id, x, y, and the icon's width and height.
  TrayActivation double_click{TrayActivation::Kind::kDoubleClick, "", 10, 20, 32, 32};
  ASSERT_TRUE(host.report(double_click));

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, TrayEvent::Kind::kMenuItem);
  EXPECT_EQ(seen[0].item_id, "quit");
  EXPECT_EQ(seen[0].tray_id, "org.example.traytest");
  EXPECT_EQ(seen[1].kind, TrayEvent::Kind::kDoubleClick);
  EXPECT_EQ(seen[1].item_id, "");
  EXPECT_EQ(seen[1].x, 10);
  EXPECT_EQ(seen[1].icon_height, 32);
  // The handler receives the App the service was run with, for every event.
  EXPECT_EQ(apps, (std::vector<App*>{&app, &app}));

  service = nullptr;  // the shell releases its services when the application ends
  // Releasing the last copy of the service frees the runtime that owns the platform tray, and the
  // icon goes with it.
  EXPECT_FALSE(host.shown());
}

// A StatusNotifier host's single click is the only way it has to bring the window back, and its
// request for the menu is the right click; an XEmbed tray's buttons pass through as they are.
TEST(TrayService, EachGestureReachesTheHandlerAsThePartsKind) {
  using PKind = TrayActivation::Kind;
  struct Case {
    PKind reported;
    TrayEvent::Kind seen;
  };
  // Activate becomes a double click and ContextMenu a right click; the other kinds keep their
  // meaning.
  const std::vector<Case> cases = {
      {PKind::kActivate, TrayEvent::Kind::kDoubleClick},
      {PKind::kContextMenu, TrayEvent::Kind::kRightClick},
      {PKind::kDoubleClick, TrayEvent::Kind::kDoubleClick},
      {PKind::kLeftClick, TrayEvent::Kind::kLeftClick},
      {PKind::kRightClick, TrayEvent::Kind::kRightClick},
  };
  const std::string icon(32 * 32 * 4, '\0');
  App app(sample_context(icon), {});
  FakeTrayHost host;
  std::vector<TrayEvent> seen;
  Service service = tray_service(
      sample_menu(), [&](App&, const TrayEvent& event) { seen.push_back(event); }, maker_of(host));
  service(app);

  for (const Case& c : cases) {
    // A click carries no item, whatever the activation held.
    ASSERT_TRUE(host.report(TrayActivation{c.reported, "quit", 640, 12, 0, 0}));
  }
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].kind, cases[i].seen);
    // The item id is copied only for menu choices, so the "quit" carried by these activations is
    // dropped.
    EXPECT_EQ(seen[i].item_id, "");
    EXPECT_EQ(seen[i].x, 640);
    EXPECT_EQ(seen[i].y, 12);
    EXPECT_EQ(seen[i].tray_id, "org.example.traytest");
  }
}

TEST(TrayService, AnEventDuringTheHandlerWaitsForItToReturn) {
  const std::string icon(32 * 32 * 4, '\0');
  App app(sample_context(icon), {});
  FakeTrayHost host;
  std::vector<std::string> log;
  Service service = tray_service(
      sample_menu(),
      [&](App&, const TrayEvent& event) {
        log.push_back("begin " + event.item_id);
        // A nested message loop inside the handler lets the next choice through.
        if (event.item_id == "next") host.choose("Quit");
        log.push_back("end " + event.item_id);
      },
      maker_of(host));
  service(app);

  // The nested choice is queued while the outer handler runs and is delivered once it returns, so
  // the log never interleaves.
  ASSERT_TRUE(host.choose("Next Wallpaper"));
  EXPECT_EQ(log, (std::vector<std::string>{"begin next", "end next", "begin quit", "end quit"}));
}

// A real (unmanaged) window: whether it is mapped is what the user sees; the window manager's
// minimised state is for the e2e tests.
TEST(TrayService, WithoutATrayHostWindowsAreMinimisedWhereTheyWouldHide) {
  // A real window needs GTK; gtk_init_check returns false when no display can be opened.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const std::string icon(32 * 32 * 4, '\0');
  App app(sample_context(icon), {});
  // The opener answers with an empty WindowWebview at once, so create_window makes the native
  // window without loading a page.
  app.set_webview_opener(
      [](std::shared_ptr<platform::Window>, WebviewSetup, const WebviewContext&, std::string*) {
        return std::optional<WindowWebview>(WindowWebview{});
      });
  std::string err;
  WindowConfig config;
  config.label = "main";
  WindowHandle main = app.create_window(config, &err);
  ASSERT_TRUE(main) << err;
  platform::Window& native = *main->native;

  FakeTrayHost host;
  // With no host showing the icon, hide_window leaves the window mapped and records it as
  // minimised, as the checks below expect.
  host.set_tray_host(false);
  Service service = tray_service(
      sample_menu(), [](App&, const TrayEvent&) {}, maker_of(host));
  service(app);

  ASSERT_TRUE(app.hide_window(main));
  EXPECT_TRUE(native.is_visible()) << "no host: minimised, still in the window list";
  EXPECT_EQ(main->put_away, ShellWindow::PutAway::kMinimized);
  ASSERT_TRUE(app.show_window(main));
  EXPECT_EQ(main->put_away, ShellWindow::PutAway::kNo);

  // The change reaches App::set_tray_shown through the callback the service registered with
  // on_host_change.
  host.set_tray_host(true);
  ASSERT_TRUE(app.hide_window(main));
  EXPECT_FALSE(native.is_visible()) << "a host came: hidden";

  // The host goes while the window is hidden: it comes back, minimised.
  host.set_tray_host(false);
  EXPECT_TRUE(native.is_visible());
  EXPECT_EQ(main->put_away, ShellWindow::PutAway::kMinimized);

  // Once the native window is gone, both hide and show report false.
  native.destroy();
  EXPECT_FALSE(app.hide_window(main));
  EXPECT_FALSE(app.show_window(main));
}

TEST(TrayServiceDeathTest, AnIconThatCannotBeShownIsFatal) {
  const std::string icon(32 * 32 * 4, '\0');
  App app(sample_context(icon), {});
  FakeTrayHost host;
  // The fake makes creation fail with this text, which the fatal message carries after "system
  // tray: ".
  host.fail_with("no place for the picture");
  Service service = tray_service(
      sample_menu(), [](App&, const TrayEvent&) {}, maker_of(host));
  // The process must exit with kFatalExitStatus, and the pattern expects the message to be
  // followed by a location in tray_service.cc.
  EXPECT_EXIT(service(app), testing::ExitedWithCode(kFatalExitStatus),
              "system tray: no place for the picture at .*tray_service.cc");
}

}  // namespace
}  // namespace lv::shell
