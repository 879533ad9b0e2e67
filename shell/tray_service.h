// The shell's system tray: the application's icon with the program's menu, shown for the life of
// the application, and the program's handler called for every interaction with it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/tray/tray.h"
#include "shell/app.h"
#include "shell/tray.h"

namespace lv::shell {

// The program's handler of tray events. Runs on the main thread.
using TrayEventHandler = std::function<void(App& app, const TrayEvent& event)>;

// Makes a tray the way platform::create_tray does; tests pass a fake.
using TrayMaker = std::function<std::unique_ptr<platform::Tray>(
    const platform::TrayOptions& options, platform::TrayCallback callback, std::string* err)>;

// A service (AppBuilder::service) that shows AppContext::icon_rgba with `menu`, under the
// application identifier as the tray's id, until the service itself is released. `handler` is
// called on the main thread for every event, one at a time and in the order they occur: an event
// that arrives while the handler runs (say, from a nested message loop) waits until it returns.
// Menu choices carry the item's id exactly as `menu` gives it. The application learns, now and on
// every change, whether a tray host shows the icon (App::set_tray_shown). When the icon cannot be
// made the application cannot run: fatal.
Service tray_service(TrayMenu menu, TrayEventHandler handler,
                     TrayMaker make_tray = platform::create_tray);

}  // namespace lv::shell
