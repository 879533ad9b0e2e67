/*
 * Turns tray events into actions on the window labelled "main" through two small adapters, so that
 * tests can drive the dispatch with fakes. on_tray_event wraps the shell App in a ShellTrayApp for
 * a single event and hands it to handle_tray_event. That function looks "main" up again on each
 * event through get_window, which wraps a found shell window in a ShellTrayWindow. A failed show
 * or hide ends the process through shell::fatal, while the result of an emit is not looked at.
 */
#include "host/main/tray_handler.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "shell/events.h"
#include "shell/fatal.h"

namespace lv::host {
namespace {

constexpr std::string_view kMainLabel = "main";
constexpr char kNextEvent[] = "backend:nextlv";

class ShellTrayWindow final : public TrayWindow {
 public:
  ShellTrayWindow(shell::App& app, shell::WindowHandle window)
      : app_(app), window_(std::move(window)) {}

  // A false from the shell is reported as the window being gone; err is written only on failure,
  // and it must not be null.
  bool show(std::string* err) override { return app_.show_window(window_) || gone(err); }
  bool hide(std::string* err) override { return app_.hide_window(window_) || gone(err); }
  bool emit(const std::string& event, const nlohmann::json& payload) override {
    return shell::emit_event(app_, window_, event, payload);
  }

 private:
  static bool gone(std::string* err) {
    *err = "the native window is gone";
    return false;
  }

  shell::App& app_;
  shell::WindowHandle window_;
};

class ShellTrayApp final : public TrayApp {
 public:
  explicit ShellTrayApp(shell::App& app) : app_(app) {}

  void print_line(std::string_view line) override { std::cout << line << std::endl; }
  std::shared_ptr<TrayWindow> get_window(std::string_view label) override {
    shell::WindowHandle window = app_.get_window(label);
    if (!window) return nullptr;
    return std::make_shared<ShellTrayWindow>(app_, std::move(window));
  }
  // Output is flushed both before and after the webview flush because std::_Exit does not flush
  // the streams, so a line printed during the wait would otherwise be lost.
  void exit_process(int code) override {
    std::cout.flush();
    std::fflush(stdout);
    // The engine writes local storage asynchronously; a value a page stored just before "Quit"
    // would otherwise be lost.
    app_.flush_webviews(kQuitFlushTimeoutMs);
    std::cout.flush();
    std::fflush(stdout);
    // No destructors: command tasks may still be running on other threads and end with the
    // process.
    std::_Exit(code);
  }

 private:
  shell::App& app_;
};

// A missing "main" is skipped quietly, while a failed show is fatal.
void show_main(TrayApp& app) {
  std::shared_ptr<TrayWindow> main = app.get_window(kMainLabel);
  if (!main) return;
  std::string err;
  if (!main->show(&err)) shell::fatal("failed to show the window \"main\": " + err);
}

}  // namespace

void handle_tray_event(TrayApp& app, const shell::TrayEvent& event) {
  // Clicks are handled and return here; only menu items fall through to the id comparison below.
  switch (event.kind) {
    case shell::TrayEvent::Kind::kDoubleClick:
      app.print_line("system tray received a double click");
      show_main(app);
      return;
    case shell::TrayEvent::Kind::kLeftClick:
    case shell::TrayEvent::Kind::kRightClick:
      return;
    case shell::TrayEvent::Kind::kMenuItem:
      break;
  }

  const std::string& id = event.item_id;
  // Quit needs no window, so it is checked before any lookup; the return matters only for an
  // exit_process that comes back, as the test fake does.
  if (id == "quit") {
    app.exit_process(0);
    return;
  }
  if (id == "next") {
    if (std::shared_ptr<TrayWindow> main = app.get_window(kMainLabel)) {
      main->emit(kNextEvent, nullptr);  // the page may not listen yet; nothing to do about it
    }
  } else if (id == "show") {
    show_main(app);
  } else if (id == "hide") {
    std::shared_ptr<TrayWindow> main = app.get_window(kMainLabel);
    if (!main) return;
    std::string err;
    if (!main->hide(&err)) shell::fatal("failed to hide the window \"main\": " + err);
  }
}

void on_tray_event(shell::App& app, const shell::TrayEvent& event) {
  ShellTrayApp tray_app(app);
  handle_tray_event(tray_app, event);
}

}  // namespace lv::host
