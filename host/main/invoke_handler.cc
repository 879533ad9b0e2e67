#include "host/main/invoke_handler.h"

#include <cstdio>
#include <memory>

#include "host/commands/save2db.h"
#include "host/commands/wallpaper_commands.h"
#include "host/http/private_address.h"
#include "host/main/app_state.h"
#include "host/settings/settings_file.h"
#include "platform/dialogs/dialogs.h"
#include "platform/folders/known_folders.h"
#include "shell/command_message.h"
#include "shell/events.h"
#include "shell/fatal.h"
#include "shell/tasks.h"

namespace lv::host {
namespace {

using shell::InvokeCall;

// The wallpaper commands' view of the running program. Their event is emitted from the main
// window, on the main thread, whichever thread the command ends on.
WallpaperCommandContext command_context(shell::App& app, const AppState& state) {
  WallpaperCommandContext context;
  context.conf_path = state.conf_path;
  std::optional<shell::WindowHandle> main_window = state.main_window;
  context.emit = [app = &app, main_window](const std::string& event,
                                           const nlohmann::json& payload) {
    if (!main_window) return;
    shell::App::post([app, window = *main_window, event, payload] {
      shell::emit_event(*app, window, event, payload);
    });
  };
  context.executor = [](std::function<void()> task) { shell::spawn_task(std::move(task)); };
  return context;
}

// The task body of update_wallpaper and download_wallpaper. `notice` is empty for the
// application's own pages, which show their failures themselves.
void run_wallpaper_task(shell::App& app, InvokeCall call, const FailureNotice& notice) {
  const AppState* state = shell::fetch_state<AppState>(call);
  if (!state) {
    std::fprintf(stderr, "%s\n", state_fault_text(call.command).c_str());
    return;  // the task ends unanswered
  }
  shell::ArgError arg_error;
  std::optional<std::string> url = shell::command_string_arg(call, call.command, "url", &arg_error);
  if (!url) return shell::reply_error_text(call, shell::to_invoke_error(arg_error));
  const std::string command = call.command;
  shell::WindowHandle window = call.window;
  auto tell = [notice, command, window](const std::string& reason) {
    if (notice) notice(window, failure_text(command, reason));
  };
  // A site names pictures on the web only: a local path from it would set any file of the disk
  // as the wallpaper, and the answer would tell the site whether that file exists. The box says
  // the same for every such address, and only the user sees it.
  if (!shell::is_app_page(call.sender) && !starts_with_web_scheme(*url)) {
    tell("only pictures on the web (http or https addresses) can be used from a site");
    return shell::reply_json(call, false);
  }
  WallpaperCommandContext context = command_context(app, *state);
  // A site must not use the program to reach into the user's own network, nor learn from the
  // answer what lives there; a site that is itself on that network may.
  context.download.http.public_addresses_only =
      !shell::is_app_page(call.sender) && !is_private_origin(call.sender);
  auto owned = std::make_shared<InvokeCall>(std::move(call));
  auto done = [owned, tell](CommandOutcome outcome) {
    if (!outcome.ok) tell(outcome.reason);
    shell::reply_json(*owned, outcome.ok);
  };
  if (owned->command == "update_wallpaper") {
    update_wallpaper(*url, context, done);
  } else {
    download_wallpaper(*url, context, done);
  }
}

// The task body of read_settings and set_setting: the settings file as the pages see it, before
// or after the one change.
void run_settings_task(InvokeCall call) {
  const AppState* state = shell::fetch_state<AppState>(call);
  if (!state) {
    std::fprintf(stderr, "%s\n", state_fault_text(call.command).c_str());
    return;  // the task ends unanswered
  }
  if (call.command == "read_settings") {
    return shell::reply_json(call, settings_view(read_settings_file(state->conf_path)));
  }
  shell::ArgError arg_error;
  std::optional<std::string> key = shell::command_string_arg(call, call.command, "key", &arg_error);
  std::optional<std::string> value =
      key ? shell::command_string_arg(call, call.command, "value", &arg_error) : std::nullopt;
  if (!value) return shell::reply_error_text(call, shell::to_invoke_error(arg_error));
  std::string err;
  std::optional<SettingsFile> changed = set_setting(state->conf_path, *key, *value, &err);
  if (!changed) return shell::reply_error_text(call, err);
  shell::reply_json(call, settings_view(*changed));
}

// Site pages change the wallpaper and fill the picture folder only on the user's word: the posting
// document must have the engine's transient activation (a click, key press or touch in it within
// the engine's few seconds), and its window a real press that no earlier act of the window's pages
// has used. The window counts, not the document: one click activates a page and all its
// same-origin frames at once, each with an activation of its own, and a page can make as many
// frames as it likes.
bool spend_user_input(const platform::UserActivation& activation) {
  return activation.active && activation.input && activation.input->spend(activation.presses);
}

// A box over the window that asked, while it is open: a window closed meanwhile takes its
// requests' outcomes with it.
void show_failure_box(const shell::WindowHandle& window, const std::string& text) {
  shell::App::post([window, text] {
    if (!window || !window->native || window->native->is_destroyed()) return;
    platform::show_message_box(window->native.get(), "Lumivane", text,
                               platform::MessageKind::kError, nullptr);
  });
}

}  // namespace

std::string refusal_text(const std::string& command) {
  return "command " + command + " is not allowed from pages outside the application";
}

std::string state_fault_text(const std::string& command) {
  return "state not managed for field `appState` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

std::string failure_text(const std::string& command, const std::string& reason) {
  const char* item = command == "update_wallpaper" ? "设为壁纸失败" : "加入下载队列失败";
  return std::string(item) + "\n\n" + reason;
}

void invoke_handler(shell::App& app, InvokeCall call) {
  handle_invoke(app, std::move(call), show_failure_box);
}

void handle_invoke(shell::App& app, InvokeCall call, FailureNotice notice) {
  const std::string name = call.command;
  const bool wallpaper_task = name == "update_wallpaper" || name == "download_wallpaper";
  const bool app_page = shell::is_app_page(call.sender);
  if (!wallpaper_task && !app_page) return shell::reply_error_text(call, refusal_text(name));
  if (wallpaper_task && !app_page && !spend_user_input(call.activation)) {
    return shell::reply_json(call, false);
  }
  if (name == "save2db") {
    shell::ArgError arg_error;
    std::optional<std::string> data = shell::command_string_arg(call, name, "data", &arg_error);
    if (!data) return shell::reply_error_text(call, shell::to_invoke_error(arg_error));
    // The application folder as start-up computes it: the temporary folder when it is unknown.
    std::optional<std::filesystem::path> app_dir = app.app_data_folder();
    save2db(db_file_path(app_dir.value_or(platform::temp_dir())), *data);
    return shell::reply_null(call);
  }
  if (name == "get_wallpaper") {
    if (!shell::fetch_state<AppState>(call)) shell::fatal(state_fault_text(name));
    return shell::reply_string(call, get_wallpaper(platform::system_wallpaper()));
  }
  if (name == "read_settings" || name == "set_setting") {
    return shell::spawn_async_command(std::move(call), run_settings_task);
  }
  if (wallpaper_task) {
    if (app_page) notice = nullptr;
    return shell::spawn_async_command(std::move(call),
                                      [&app, notice = std::move(notice)](InvokeCall task_call) {
                                        run_wallpaper_task(app, std::move(task_call), notice);
                                      });
  }
  shell::reply_error_text(call, "command " + name + " not found");
}

}  // namespace lv::host
