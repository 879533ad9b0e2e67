#include "host/main/setup_hook.h"

#include "host/main/startup.h"
#include "shell/fatal.h"

namespace lv::host {

ShadowResult apply_window_shadow(const shell::WindowHandle& window) {
  const platform::NativeHandle handle = window->native->native_handle();
  switch (handle.kind) {
    case platform::NativeHandleKind::kGtk:
    case platform::NativeHandleKind::kWin32:
      platform::extend_frame(*window->native, 1, 1, 1, 1);
      return ShadowResult::kOk;
  }
  return ShadowResult::kUnsupportedPlatform;
}

void setup_hook(shell::App& app, AppState state) {
  shell::WindowHandle main = app.get_window("main");
  if (!main) shell::fatal("the window \"main\" does not exist");

  if (has_autostart_flag(app.args())) {
    if (!app.hide_window(main)) shell::fatal("failed to hide the window \"main\"");
  }

  if (main->native->is_destroyed() || main->native->native_handle().handle == nullptr) {
    shell::fatal("failed to get the native handle of the window \"main\"");
  }
  if (apply_window_shadow(main) == ShadowResult::kUnsupportedPlatform) {
    shell::fatal("Unsupported platform!: UnsupportedPlatform");
  }

  // The desktop's own close (Alt+F4, a taskbar's or an overview's close) would destroy the window
  // while the process runs on, with no window left to bring back: it puts the window away as the
  // title bar's close does.
  std::weak_ptr<shell::ShellWindow> weak = main;
  main->native->set_close_requested([&app, weak] {
    if (shell::WindowHandle window = weak.lock()) app.hide_window(window);
    return true;
  });

  state.main_window = main;  // a further handle to the same window
  app.state().manage(std::move(state));
}

}  // namespace lv::host
