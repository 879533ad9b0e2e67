// The program's command handler: every page command that the shell does not answer itself.
//
// Site pages may send only "update_wallpaper" and "download_wallpaper"; every other name from
// them is refused. The application's own pages (the whole origin https://lumivane.localhost) may
// send the four commands; any other name is "command <name> not found". save2db and get_wallpaper
// run at once on the main thread; the two wallpaper commands run as tasks on the worker pool and
// answer true or false when their work ends.
//
// A site page hears only false when a command fails, and the add-on ignores even that: so when a
// command that the user asked for in a site window fails, the host itself tells them why, in a
// message box over that window. Only a command that went on (one user activation spent on it)
// can fail this way, so a page can raise no box beyond its own failed request.
#pragma once

#include <functional>
#include <string>

#include "shell/app.h"
#include "shell/invoke.h"

namespace lv::host {

// Tells the user, over the site window `window`, that a command failed; `text` names the command
// and the reason. May be called from any thread.
using FailureNotice =
    std::function<void(const shell::WindowHandle& window, const std::string& text)>;

// Handles one call; called by the shell on the main thread. When it returns the call has been
// answered, or handed to a task that will answer it. Failures in site windows are shown with a
// native message box over the window.
void invoke_handler(shell::App& app, shell::InvokeCall call);

// invoke_handler with the failures of site windows told to `notice`.
void handle_invoke(shell::App& app, shell::InvokeCall call, FailureNotice notice);

// What the notice says: the menu item that failed, then the reason.
std::string failure_text(const std::string& command, const std::string& reason);

// The answer to a site page that sends a command other than the two wallpaper commands.
std::string refusal_text(const std::string& command);

// The fault when the application state has not been registered: fatal on the main thread, the end
// of the task (unanswered) inside a task.
std::string state_fault_text(const std::string& command);

}  // namespace lv::host
