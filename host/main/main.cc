// Lumivane's entry point: prepares the application folder and state, configures the shell and hands
// it the main thread.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "addon/open_webview.h"
#include "host/http/http.h"
#include "host/main/app_context.h"
#include "host/main/app_state.h"
#include "host/main/invoke_handler.h"
#include "host/main/setup_hook.h"
#include "host/main/startup.h"
#include "host/main/tray_handler.h"
#include "host/pictures/wallpaper_picture.h"
#include "host/settings/settings_file.h"
#include "platform/folders/known_folders.h"
#include "platform/webview.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/fatal.h"
#include "shell/file_io.h"
#include "shell/tasks.h"
#include "shell/tray.h"
#include "shell/tray_service.h"

namespace {

lv::shell::TrayMenu tray_menu() {
  using Entry = lv::shell::TrayMenuEntry;
  lv::shell::TrayMenu menu;
  menu.entries = {
      {Entry::Kind::kItem, "next", "Next Wallpaper"},
      {Entry::Kind::kSeparator, "", ""},
      {Entry::Kind::kItem, "show", "Show"},
      {Entry::Kind::kItem, "hide", "Hide"},
      {Entry::Kind::kSeparator, "", ""},
      {Entry::Kind::kItem, "quit", "Quit"},
  };
  return menu;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lv;
  // The setup hook reads every argument as given, before the toolkit takes its own options out.
  std::vector<std::string> args(argv, argv + argc);

  shell::AppContext context = host::generate_context();
  const std::filesystem::path app_dir = host::resolve_app_folder(
      platform::roaming_app_data(), context.identifier, platform::temp_dir());
  host::AppState state{app_dir, app_dir / "appconf", std::nullopt};

  std::error_code error;
  std::filesystem::create_directories(app_dir, error);
  if (error || !std::filesystem::is_directory(app_dir)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    shell::fatal("failed to create the application folder \"" + app_dir.string() +
                 "\": " + error.message() + " (os error " + std::to_string(error.value()) + ")");
  }

  // Writers killed mid-write (a crash, a power cut) leave their temporary files, which nothing
  // else would ever remove. Off the main thread: the picture folder may be slow or far away.
  shell::spawn_task([conf_path = state.conf_path, app_dir] {
    shell::remove_abandoned_temp_files(app_dir);
    const std::filesystem::path pictures = picture_folder_of(read_settings_file(conf_path)).path;
    shell::remove_abandoned_temp_files(pictures);
    shell::remove_abandoned_temp_files(pictures / "thumbnail");
  });

  platform::configure_system_wallpaper(app_dir, read_wallpaper_picture);

  // Downloads that pages start stall out like the program's own, within a size limit that
  // LUMIVANE_PAGE_DOWNLOAD_MAX_BYTES may change.
  platform::PageDownloadLimits page_downloads;
  page_downloads.stall_timeout = HttpLimits{}.stall_timeout;
  page_downloads.max_bytes =
      host::byte_setting(std::getenv("LUMIVANE_PAGE_DOWNLOAD_MAX_BYTES"), page_downloads.max_bytes);
  platform::set_page_download_limits(page_downloads);

  const shell::TrayMenu menu = tray_menu();
  // The desktop entry is named after the identifier.
  if (!platform::init(&argc, &argv, context.identifier))
    shell::fatal("error while running the application: no display");

  shell::AppBuilder builder(std::move(context));
  builder.setup([state](shell::App& app) mutable { host::setup_hook(app, std::move(state)); })
      .service(shell::tray_service(menu, host::on_tray_event))
      .prepare(shell::prepare_bridge)
      .message_router(shell::make_bridge(
          host::invoke_handler,
          shell::AutostartSettings{"autostart", {std::string(host::kAutostartFlag)}}))
      .webview_opener([](std::shared_ptr<platform::Window> window, shell::WebviewSetup setup,
                         const shell::WebviewContext& webview_context, std::string* err) {
        platform::WebviewError webview_error;
        std::optional<shell::WindowWebview> webview =
            addon::open_webview(window, std::move(setup), webview_context, &webview_error);
        if (!webview) *err = webview_error.to_string();
        return webview;
      });

  std::string run_error;
  if (!builder.run(std::move(args), &run_error)) {
    shell::fatal("error while running the application: " + run_error);
  }
  std::fflush(stdout);
  return 0;
}
