// The application state every command receives as `appState`.
#pragma once

#include <filesystem>
#include <optional>

#include "shell/app.h"

namespace lv::host {

// Built by start-up, completed (main_window) and registered by the setup hook, read-only after.
struct AppState {
  // The application folder: roaming application data joined with the identifier, or the
  // temporary folder itself when the former cannot be determined.
  std::filesystem::path app_dir;
  // The settings file: app_dir joined with "appconf".
  std::filesystem::path conf_path;
  // The main window "main"; empty until the setup hook fills it.
  std::optional<shell::WindowHandle> main_window;
};

}  // namespace lv::host
