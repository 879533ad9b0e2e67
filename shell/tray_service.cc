#include "shell/tray_service.h"

#include <deque>
#include <utility>

#include "shell/fatal.h"

namespace lv::shell {
namespace {

// A StatusNotifier host has no double click: its primary gesture, a single click, is the one that
// brings the window back, as the double click does on a tray that reports the buttons. Its request
// for the menu is the right click, which the menu answers.
TrayEvent::Kind event_kind(platform::TrayActivation::Kind kind) {
  switch (kind) {
    case platform::TrayActivation::Kind::kMenuItem:
      return TrayEvent::Kind::kMenuItem;
    case platform::TrayActivation::Kind::kLeftClick:
      return TrayEvent::Kind::kLeftClick;
    case platform::TrayActivation::Kind::kRightClick:
    case platform::TrayActivation::Kind::kContextMenu:
      return TrayEvent::Kind::kRightClick;
    case platform::TrayActivation::Kind::kDoubleClick:
    case platform::TrayActivation::Kind::kActivate:
      return TrayEvent::Kind::kDoubleClick;
  }
  return TrayEvent::Kind::kMenuItem;
}

// Everything the shown tray needs; lives as long as the service that made it.
struct TrayRuntime {
  TrayMenu menu;
  TrayEventHandler handler;
  TrayMaker make_tray;
  App* app = nullptr;
  std::string tray_id;
  std::unique_ptr<platform::Tray> tray;
  std::deque<TrayEvent> pending;
  bool dispatching = false;

  void deliver(const platform::TrayActivation& activation) {
    TrayEvent event;
    event.kind = event_kind(activation.kind);
    event.tray_id = tray_id;
    if (event.kind == TrayEvent::Kind::kMenuItem) event.item_id = activation.item_id;
    event.x = activation.x;
    event.y = activation.y;
    event.icon_width = activation.icon_width;
    event.icon_height = activation.icon_height;
    pending.push_back(std::move(event));
    if (dispatching) return;
    dispatching = true;
    while (!pending.empty()) {
      TrayEvent next = std::move(pending.front());
      pending.pop_front();
      handler(*app, next);
    }
    dispatching = false;
  }
};

std::vector<platform::TrayMenuLine> platform_menu(const TrayMenu& menu) {
  std::vector<platform::TrayMenuLine> lines;
  for (const TrayMenuEntry& entry : menu.entries) {
    if (entry.kind == TrayMenuEntry::Kind::kSeparator) {
      lines.push_back(platform::TrayMenuLine{true, "", ""});
    } else {
      lines.push_back(platform::TrayMenuLine{false, entry.id, entry.title});
    }
  }
  return lines;
}

}  // namespace

Service tray_service(TrayMenu menu, TrayEventHandler handler, TrayMaker make_tray) {
  auto runtime = std::make_shared<TrayRuntime>();
  runtime->menu = std::move(menu);
  runtime->handler = std::move(handler);
  runtime->make_tray = std::move(make_tray);
  return [runtime](App& app) {
    runtime->app = &app;
    runtime->tray_id = app.context().identifier;
    platform::TrayOptions options{runtime->tray_id, app.context().icon_rgba,
                                  platform_menu(runtime->menu), app.context().identifier};
    std::string err;
    // The platform tray is owned by the runtime, so a raw pointer back to it cannot dangle.
    TrayRuntime* self = runtime.get();
    runtime->tray = runtime->make_tray(
        options, [self](const platform::TrayActivation& activation) { self->deliver(activation); },
        &err);
    if (!runtime->tray) fatal("error while running the application: system tray: " + err);
    app.set_tray_shown(runtime->tray->shown_by_host());
    runtime->tray->on_host_change([self](bool shown) { self->app->set_tray_shown(shown); });
  };
}

}  // namespace lv::shell
