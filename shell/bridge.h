// The command bridge: routes each page message to the page-load notice, the built-in modules,
// the login-start facility or the program's command handler, and delivers every answer back to
// the calling window.
//
// Start-up wiring:
//   builder.prepare(shell::prepare_bridge)
//          .message_router(shell::make_bridge(host::invoke_handler,
//                                             shell::AutostartSettings{"autostart",
//                                             {"--autostart"}}));
#pragma once

#include <functional>
#include <string>

#include "shell/app.h"
#include "shell/autostart.h"
#include "shell/command_message.h"
#include "shell/invoke.h"

namespace lv::shell {

// The program's command handler: gets every message that the shell does not answer itself, on
// the main thread, one at a time, and owns the call from then on.
using InvokeHandler = std::function<void(App& app, InvokeCall call)>;

// The message router of the application. For each text: a text that is not a CommandMessage is
// dropped with its reading error on the page's console; "__initialized" is taken as the page-load
// notice; a module request goes to the built-in modules and "plugin:<name>|<op>" to the login-start
// facility, both for the application's own pages only (a site page gets an error text); every
// other message goes to `handler`.
MessageRouter make_bridge(InvokeHandler handler, AutostartSettings autostart);

// Prepares the application for the bridge before any window exists: registers the local-file
// protocol "asset", and keeps every application page's list of window labels current
// (window.__LUMIVANE__.setWindows) and the event listeners of closed windows dropped.
void prepare_bridge(App& app);

// Delivers answers for a call from `window`: the reply script is evaluated on the main thread, in
// that window only, and only while it still shows a document of the sender's origin; an answer for
// a window that is gone is dropped. Callable from any thread.
Responder window_responder(App& app, const WindowHandle& window, uint64_t callback, uint64_t error,
                           std::string sender);

// Answers "plugin:<name>|is_enabled", "|enable" and "|disable" for the facility `settings.name`
// with the entry of the application `app_name` and the running executable.
void handle_autostart_request(const AutostartSettings& settings, const std::string& app_name,
                              InvokeCall call);

}  // namespace lv::shell
