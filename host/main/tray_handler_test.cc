/*
 * Tests handle_tray_event against fakes of the tray interfaces. FakeApp keeps a label-to-window
 * map and records printed lines and exit codes instead of ending the process. FakeWindow flips a
 * visibility flag, records every emit and can be set to fail. A table test runs each event with
 * and without "main" next to a site window that must stay untouched. A further test shows that a
 * failing emit is ignored, and a death test checks that a failed show or hide is fatal.
 */
#include "host/main/tray_handler.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/fatal.h"

namespace lv::host {
namespace {

using Kind = shell::TrayEvent::Kind;

// A window that only remembers its visibility and what was emitted from it.
class FakeWindow final : public TrayWindow {
 public:
  explicit FakeWindow(bool visible) : visible_(visible) {}

  // Show and hide share one path, so fail_visibility makes both fail alike.
  bool show(std::string* err) override { return set_visible(true, err); }
  bool hide(std::string* err) override { return set_visible(false, err); }
  bool emit(const std::string& event, const nlohmann::json& payload) override {
    emitted.emplace_back(event, payload);
    // The emit is recorded even when it reports failure, so tests can count the attempts.
    return emit_succeeds;
  }

  bool visible() const { return visible_; }

  std::vector<std::pair<std::string, nlohmann::json>> emitted;
  bool emit_succeeds = true;
  bool fail_visibility = false;

 private:
  // On failure the visibility stays unchanged and err gets the fixed text that the death test
  // matches.
  bool set_visible(bool visible, std::string* err) {
    if (fail_visibility) {
      *err = "the window manager refused";
      return false;
    }
    visible_ = visible;
    return true;
  }

  bool visible_;
};

class FakeApp final : public TrayApp {
 public:
  void print_line(std::string_view line) override { lines.emplace_back(line); }
  std::shared_ptr<TrayWindow> get_window(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second;
  }
  // Records the code and returns, so unlike the program's version the handler's code after
  // exit_process still runs here.
  void exit_process(int code) override { exit_codes.push_back(code); }

  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::vector<std::string> lines;
  std::vector<int> exit_codes;
};

// Menu events carry only an item id; the tray id is not read by the handler.
shell::TrayEvent menu_item(std::string id) {
  shell::TrayEvent event;
  event.kind = Kind::kMenuItem;
  event.tray_id = "tray";
  event.item_id = std::move(id);
  return event;
}

// Position and icon size are filled in but ignored by the handler; only the kind decides.
shell::TrayEvent click(Kind kind) {
  shell::TrayEvent event;
  event.kind = kind;
  event.tray_id = "tray";
  event.x = 100;
  event.y = 5;
  event.icon_width = event.icon_height = 24;
  return event;
}

constexpr char kDoubleClickLine[] = "system tray received a double click";

struct Case {
  std::string name;
  shell::TrayEvent event;
  std::optional<bool> main_visible;  // nullopt: no window "main"
  // Expected afterwards:
  std::vector<std::string> lines;
  // Checked only when the case created "main".
  std::optional<bool> main_visible_after;
  // True when exactly one "backend:nextlv" with a null payload is expected from "main".
  bool emits_next;
  std::vector<int> exit_codes;
};

// Fields in order are name, event, main's visibility before, printed lines, visibility after,
// whether next is emitted, and exit codes. The last six rows check that ids are compared whole and
// case-sensitive, so a title, a prefix, a trailing blank or NUL, and the empty id all do nothing.
TEST(TrayHandler, ActsOnEachEventAsTheTableSays) {
  // clang-format off
  const std::vector<Case> cases = {
      {"double click on a hidden main", click(Kind::kDoubleClick), false, {kDoubleClickLine}, true, false, {}},
      {"double click on a visible main", click(Kind::kDoubleClick), true, {kDoubleClickLine}, true, false, {}},
      {"double click without main", click(Kind::kDoubleClick), std::nullopt, {kDoubleClickLine}, std::nullopt, false, {}},
      {"next while hidden", menu_item("next"), false, {}, false, true, {}},
      {"next while visible", menu_item("next"), true, {}, true, true, {}},
      {"next without main", menu_item("next"), std::nullopt, {}, std::nullopt, false, {}},
      {"show a hidden main", menu_item("show"), false, {}, true, false, {}},
      {"show a visible main", menu_item("show"), true, {}, true, false, {}},
      {"show without main", menu_item("show"), std::nullopt, {}, std::nullopt, false, {}},
      {"hide a visible main", menu_item("hide"), true, {}, false, false, {}},
      {"hide a hidden main", menu_item("hide"), false, {}, false, false, {}},
      {"hide without main", menu_item("hide"), std::nullopt, {}, std::nullopt, false, {}},
      {"quit", menu_item("quit"), false, {}, false, false, {0}},
      {"quit without main", menu_item("quit"), std::nullopt, {}, std::nullopt, false, {0}},
      {"left click", click(Kind::kLeftClick), false, {}, false, false, {}},
      {"right click", click(Kind::kRightClick), true, {}, true, false, {}},
      {"id in other case", menu_item("Show"), false, {}, false, false, {}},
      {"title instead of id", menu_item("Quit"), true, {}, true, false, {}},
      {"id with a trailing blank", menu_item("hide "), true, {}, true, false, {}},
      {"prefix of an id", menu_item("nex"), true, {}, true, false, {}},
      {"id with a trailing NUL", menu_item(std::string("quit\0", 5)), true, {}, true, false, {}},
      {"empty id", menu_item(""), false, {}, false, false, {}},
  };
  // clang-format on

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    // A site window keeps the process running in every case; nothing may touch it.
    auto site = std::make_shared<FakeWindow>(true);
    app.windows["site-1"] = site;
    std::shared_ptr<FakeWindow> main;
    if (c.main_visible) {
      main = std::make_shared<FakeWindow>(*c.main_visible);
      app.windows["main"] = main;
    }

    handle_tray_event(app, c.event);

    EXPECT_EQ(app.lines, c.lines);
    EXPECT_EQ(app.exit_codes, c.exit_codes);
    // The site window must stay visible and receive no event, which shows that the handler
    // addresses only "main".
    EXPECT_TRUE(site->visible());
    EXPECT_TRUE(site->emitted.empty());
    // Without "main" the visibility and emit checks are skipped; lines and exit codes are still
    // compared.
    if (main) {
      EXPECT_EQ(main->visible(), *c.main_visible_after);
      if (c.emits_next) {
        ASSERT_EQ(main->emitted.size(), 1u);
        EXPECT_EQ(main->emitted[0].first, "backend:nextlv");
        EXPECT_TRUE(main->emitted[0].second.is_null());
      } else {
        EXPECT_TRUE(main->emitted.empty());
      }
    }
  }
}

// Two "next" items with a failing emit: each is tried once, and nothing is printed, exits or
// changes visibility.
TEST(TrayHandler, AFailedEmitIsIgnored) {
  FakeApp app;
  auto main = std::make_shared<FakeWindow>(false);
  main->emit_succeeds = false;
  app.windows["main"] = main;

  handle_tray_event(app, menu_item("next"));
  handle_tray_event(app, menu_item("next"));

  EXPECT_EQ(main->emitted.size(), 2u);  // no retry within one event, and the handler goes on
  EXPECT_TRUE(app.lines.empty());
  EXPECT_TRUE(app.exit_codes.empty());
  EXPECT_FALSE(main->visible());
}

TEST(TrayHandlerDeathTest, AFailedShowOrHideIsFatal) {
  // The double click goes through show_main, so it fails the same way as the "show" item.
  for (const shell::TrayEvent& event :
       {menu_item("show"), menu_item("hide"), click(Kind::kDoubleClick)}) {
    FakeApp app;
    auto main = std::make_shared<FakeWindow>(true);
    main->fail_visibility = true;
    app.windows["main"] = main;
    // The pattern expects the fake's error text after the handler's prefix, followed by a source
    // location in tray_handler.cc.
    EXPECT_EXIT(
        handle_tray_event(app, event), testing::ExitedWithCode(shell::kFatalExitStatus),
        "the window \"main\": the window manager refused at .*tray_handler.cc:[0-9]+:[0-9]+");
  }
}

}  // namespace
}  // namespace lv::host
