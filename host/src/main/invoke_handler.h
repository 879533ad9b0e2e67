// The program's command handler: every page command that the shell does not answer itself.
//
// Site pages may send only "update_wallpaper" and "download_wallpaper"; every other name from
// them is refused. The application's own pages (the whole origin https://lumivane.localhost) may
// send the four commands; any other name is "command <name> not found". save2db and get_wallpaper
// run at once on the main thread; the two wallpaper commands run as tasks on the worker pool and
// answer true or false when their work ends.
#pragma once

#include <string>

#include "shell/app.h"
#include "shell/invoke.h"

namespace lv::host {

// Handles one call; called by the shell on the main thread. When it returns the call has been
// answered, or handed to a task that will answer it.
void invoke_handler(shell::App& app, shell::InvokeCall call);

// The answer to a site page that sends a command other than the two wallpaper commands.
std::string refusal_text(const std::string& command);

// The fault when the application state has not been registered: fatal on the main thread, the end
// of the task (unanswered) inside a task.
std::string state_fault_text(const std::string& command);

}  // namespace lv::host
