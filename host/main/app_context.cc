/*
 * Builds the program's fixed configuration from the name, version and identifier constants: one
 * main window, the content security policy, the icon, the scopes and the embedded web assets.
 */
#include "host/main/app_context.h"

#include "shell/embedded_assets.h"

namespace lv::embedded {
// Declared here and defined with the embedded assets; generate_context hands it to the context as
// icon_rgba.
extern const std::string_view icon_32x32_rgba;
}

namespace lv::host {
namespace {

// The label "main" is the window that AppState's main_window refers to once the setup hook fills
// it.
shell::WindowConfig main_window_config() {
  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.file_drop_enabled = true;
  main.center = true;
  main.width = 900;
  main.height = 600;
  main.min_width = 400;
  main.resizable = true;
  // The title follows kPackageName, so renaming the package renames the window.
  main.title = std::string(kPackageName);
  main.fullscreen = false;
  main.focus = true;
  main.transparent = false;
  main.maximized = false;
  main.visible = true;
  main.decorations = false;
  main.always_on_top = false;
  main.skip_taskbar = false;
  return main;
}

}  // namespace

shell::AppContext generate_context() {
  shell::AppContext context;
  context.package_name = std::string(kPackageName);
  context.version = std::string(kVersion);
  context.authors = "you";
  context.description =
      "A desktop program that turns pictures from picture sites into the wallpaper";
  context.identifier = std::string(kIdentifier);
  // The context's only window.
  context.windows.push_back(main_window_config());
  // One directive on purpose: "img-src:" is one more source of default-src, so images from the
  // picture sites and from the local-file protocol load like everything else.
  context.csp =
      "default-src blob: data: filesystem: ws: wss: http: https: lumivane: 'unsafe-eval' "
      "'unsafe-inline' 'self' img-src: 'self' asset: asset://localhost";
  context.icon_rgba = embedded::icon_32x32_rgba;
  context.tray_icon_as_template = true;
  context.menu_on_left_click = true;
  context.fs_scope = {"*"};
  context.asset_scope = {"*"};
  context.assets = embedded::web_assets();
  return context;
}

}  // namespace lv::host
