/*
 * Keeps the application's windows by label in creation order: it creates each native window, opens
 * its webview through the injected opener, and drops it again when the native window reports
 * destruction. Each webview gets per-window page scripts, including a JSON list of labels, and a
 * copy of the registered protocols. Page messages go through a weak handle to the router. Hiding
 * uses the tray when a host shows it, and minimising otherwise. AppBuilder::run fixes the start
 * order: preparations, then configured windows, then services, the setup hook and the event loop.
 */
#include "shell/app.h"

#include <glib.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/folders/known_folders.h"
#include "shell/command_message.h"
#include "shell/page_protocol.h"

namespace lv::embedded {
extern const std::string_view shell_script_metadata;
extern const std::string_view shell_script_drag;
extern const std::string_view shell_script_links;
extern const std::string_view shell_script_alert;
}  // namespace lv::embedded

namespace lv::shell {
namespace {

// The window metadata script carries the window's label and the labels of all windows.
std::string metadata_script(std::string_view label, const std::vector<std::string>& labels) {
  // For example, label "main" with labels {"main", "about"} dumps
  // {"currentWindow":{"label":"main"},"windows":[{"label":"main"},{"label":"about"}]}. Only the
  // first placeholder is replaced, and a script without one is returned unchanged.
  nlohmann::json metadata = {{"currentWindow", {{"label", label}}},
                             {"windows", nlohmann::json::array()}};
  for (const std::string& other : labels) metadata["windows"].push_back({{"label", other}});
  std::string script(embedded::shell_script_metadata);
  const std::string placeholder = "__LV_METADATA_JSON__";
  if (const size_t at = script.find(placeholder); at != std::string::npos) {
    script.replace(at, placeholder.size(), metadata.dump());
  }
  return script;
}

std::vector<std::string> shell_scripts(std::string_view label,
                                       const std::vector<std::string>& labels) {
  std::vector<std::string> scripts;
  // The metadata script always comes first, followed by drag, links and alert. It is left out only
  // when its text is empty.
  if (std::string metadata = metadata_script(label, labels); !metadata.empty()) {
    scripts.push_back(std::move(metadata));
  }
  scripts.emplace_back(embedded::shell_script_drag);
  scripts.emplace_back(embedded::shell_script_links);
  scripts.emplace_back(embedded::shell_script_alert);
  return scripts;
}

// A character of a window label: ASCII letters and digits, '-', '/', ':', '_', or any character
// outside ASCII that Unicode counts as a letter or digit.
bool valid_label_char(gunichar c) {
  // ASCII is tested on its own so that only the four listed punctuation marks pass. For example,
  // U+00E9 passes through g_unichar_isalnum, while a space fails.
  if (c < 0x80) {
    return g_ascii_isalnum(static_cast<gchar>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  }
  return g_unichar_isalnum(c);
}

// The first navigation of a window: "index.html" stands for the application origin itself.
Address window_address(const std::string& url) {
  if (url == "index.html" || url.empty()) {
    return Address{"https", std::string(kAppHttpsOrigin) + "/"};
  }
  const size_t colon = url.find("://");
  if (colon != std::string::npos) return Address{url.substr(0, colon), url};
  std::string path = url.front() == '/' ? url : "/" + url;
  return Address{"https", std::string(kAppHttpsOrigin) + path};
}

}  // namespace

bool is_valid_window_label(std::string_view label) {
  // The UTF-8 is validated before walking, because g_utf8_next_char and g_utf8_get_char assume
  // valid input.
  if (label.empty() || !g_utf8_validate(label.data(), static_cast<gssize>(label.size()), nullptr)) {
    return false;
  }
  for (const char* p = label.data(); p < label.data() + label.size(); p = g_utf8_next_char(p)) {
    if (!valid_label_char(g_utf8_get_char(p))) return false;
  }
  return true;
}

App::App(AppContext context, std::vector<std::string> args)
    : context_(std::move(context)), args_(std::move(args)) {
  // The built-in page protocol is registered first, so it precedes every protocol added later in
  // each window's setup.
  protocols_.emplace_back(std::string(kPageProtocol), [this](const ProtocolRequest& request) {
    PageResponse page = serve_page(context_, request.address, request.document_address);
    return std::optional<ProtocolResponse>(
        ProtocolResponse{page.status, std::move(page.headers), std::move(page.body)});
  });
}

// A linear search; create_window keeps labels unique, so at most one window matches.
WindowHandle App::get_window(std::string_view label) const {
  for (const WindowHandle& window : windows_) {
    if (window->label == label) return window;
  }
  return nullptr;
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> labels;
  for (const WindowHandle& window : windows_) labels.push_back(window->label);
  return labels;
}

std::optional<std::filesystem::path> App::webview_data_folder() const {
  std::optional<std::filesystem::path> local = platform::local_app_data();
  if (!local) return std::nullopt;
  return *local / context_.identifier;
}

std::optional<std::filesystem::path> App::app_data_folder() const {
  std::optional<std::filesystem::path> roaming = platform::roaming_app_data();
  if (!roaming) return std::nullopt;
  return *roaming / context_.identifier;
}

// Applies only to windows created afterwards, since make_setup copies protocols_ when a window is
// made. A duplicate name is appended, not replaced.
void App::add_protocol(std::string name, ProtocolHandler handler) {
  protocols_.emplace_back(std::move(name), std::move(handler));
}

WebviewSetup App::make_setup(const WindowConfig& config, const WindowHandle& window) {
  WebviewSetup setup;
  // A weak handle keeps the webview's message handler from holding the window that owns the
  // webview. Messages arriving after the window is gone, or with no router set, are dropped.
  std::weak_ptr<ShellWindow> weak = window;
  setup.message_handler = [this, weak](const WindowPtr&, const std::string& sender,
                                       const std::string& text,
                                       const platform::UserActivation& activation,
                                       std::optional<std::string> attached_bytes) {
    WindowHandle target = weak.lock();
    if (target && router_)
      router_(*this, target, sender, text, activation, std::move(attached_bytes));
  };
  if (config.file_drop_enabled) {
    // The program registers nothing for dropped files; the shell only accepts the drop.
    setup.file_drop_handler = [](const WindowPtr&, const FileDropEvent&) { return true; };
  }
  setup.user_agent = config.user_agent;
  setup.address = window_address(config.url);
  // A window sent to a site never shows the application's pages (their protocols serve only a
  // view the program sent to them), so its documents learn no label but their own.
  const bool shows_app_pages = is_app_page(setup.address->text);
  setup.page_scripts =
      shell_scripts(config.label, shows_app_pages ? window_labels() : std::vector<std::string>{});
  for (const auto& [name, handler] : protocols_) setup.protocols.push_back(Protocol{name, handler});
  setup.transparent = config.transparent;
  return setup;
}

WindowHandle App::create_window(const WindowConfig& config, std::string* err) {
  // The checks run in order: label rule, uniqueness, then opener. err must point to a string.
  if (!is_valid_window_label(config.label)) {
    *err = "window label `" + config.label +
           "` is invalid: only letters, digits, '-', '/', ':' and '_' are allowed";
    return nullptr;
  }
  if (get_window(config.label)) {
    *err = "a window with label `" + config.label + "` already exists";
    return nullptr;
  }
  if (!open_webview_) {
    *err = "no webview engine";
    return nullptr;
  }
  platform::WindowOptions options;
  options.title = config.title;
  options.width = config.width;
  options.height = config.height;
  options.min_width = config.min_width;
  options.min_height = config.min_height;
  options.center = config.center;
  options.decorations = config.decorations;
  options.resizable = config.resizable;
  options.visible = config.visible;
  options.focus = config.focus;
  options.maximized = config.maximized;
  options.icon_rgba = std::string(context_.icon_rgba);
  // The installed icons are named after the application identifier.
  options.icon_name = context_.identifier;
  std::shared_ptr<platform::Window> native = platform::create_window(options);
  if (!native) {
    *err = "the window could not be created";
    return nullptr;
  }
  auto window = std::make_shared<ShellWindow>();
  window->label = config.label;
  window->native = native;
  // The label is taken from here on, also while the webview is made and the pump runs.
  windows_.push_back(window);

  WebviewContext webview_context;
  // Creating the folder is best effort, and its error is ignored. Without a known folder,
  // data_folder keeps its default.
  if (std::optional<std::filesystem::path> folder = webview_data_folder()) {
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    webview_context.data_folder = folder->string();
  }
  std::optional<WindowWebview> webview =
      open_webview_(native, make_setup(config, window), webview_context, err);
  // The destroy callback is not registered yet, so destroying the native window here reaches
  // neither on_window_destroyed nor the listeners, which were never told of a creation. err is
  // left as the opener set it.
  if (!webview) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    native->destroy();
    return nullptr;
  }
  window->webview = std::make_shared<WindowWebview>(std::move(*webview));
  std::weak_ptr<ShellWindow> weak = window;
  // Registered only once the webview exists, and held weakly because the native window keeps this
  // callback while the ShellWindow keeps the native window.
  native->on_destroyed([this, weak] {
    if (WindowHandle gone = weak.lock()) on_window_destroyed(gone);
  });
  // If the user closed the window while the webview was being opened, its "destroy" fired before
  // the callback above existed, so the removal is done here.
  if (native->is_destroyed()) {
    on_window_destroyed(window);
    *err = "the window was closed while it was created";
    return nullptr;
  }
  for (const WindowListener& listener : window_listeners_) listener(*this, window, true);
  return window;
}

// Does nothing for a window already removed, so a second call is harmless. Listeners run after the
// erase, when window_labels() no longer lists the window, but before the webview is released.
void App::on_window_destroyed(const WindowHandle& window) {
  auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it == windows_.end()) return;
  windows_.erase(it);
  for (const WindowListener& listener : window_listeners_) listener(*this, window, false);
  // The webview goes with its window; handles held elsewhere see an empty one.
  window->webview.reset();
}

namespace {

bool window_alive(const WindowHandle& window) {
  return window && window->native && !window->native->is_destroyed();
}

// Mapped, but as an icon: the desktop lists it and the user brings it back from there.
void minimize_in_view(ShellWindow& window) {
  // Minimising before showing maps a hidden window straight as an icon.
  window.native->minimize();
  window.native->show();
  window.put_away = ShellWindow::PutAway::kMinimized;
}

}  // namespace

bool App::hide_window(const WindowHandle& window) {
  if (!window_alive(window)) return false;
  // With a tray the window is hidden. Without one, only a visible window is minimised, and a
  // window that is already invisible keeps its state.
  if (tray_shown_) {
    window->native->hide();
    window->put_away = ShellWindow::PutAway::kHidden;
  } else if (window->native->is_visible()) {
    minimize_in_view(*window);
  }
  return true;
}

bool App::show_window(const WindowHandle& window) {
  if (!window_alive(window)) return false;
  window->native->show();
  // Restores only a window that hide_window minimised.
  if (window->put_away == ShellWindow::PutAway::kMinimized) window->native->restore();
  window->put_away = ShellWindow::PutAway::kNo;
  return true;
}

void App::set_tray_shown(bool shown) {
  tray_shown_ = shown;
  // A tray appearing changes nothing. When it goes away, windows hidden by hide_window and still
  // invisible become minimised.
  if (shown) return;
  for (const WindowHandle& window : windows_) {
    if (window_alive(window) && window->put_away == ShellWindow::PutAway::kHidden &&
        !window->native->is_visible()) {
      minimize_in_view(*window);
    }
  }
}

bool App::evaluate_script(const WindowHandle& window, const std::string& script) {
  if (!window || !window->webview || window->native->is_destroyed()) return false;
  return shell::evaluate_script(*window->webview, script);
}

bool App::evaluate_script_with_text(const WindowHandle& window, const std::string& script,
                                    std::string text) {
  // Also requires the inner webview object, which execute_script_with_text is called on.
  if (!window || !window->webview || !window->webview->webview || window->native->is_destroyed())
    return false;
  return window->webview->webview->execute_script_with_text(script, std::move(text)).ok();
}

void App::post(std::function<void()> task) { platform::post_to_main_thread(std::move(task)); }

void App::flush_webviews(int timeout_ms) { platform::shutdown_webviews(timeout_ms); }

// context_ and args are moved into the App, so this builder can run only once meaningfully. The
// first configured window that fails stops the start before the services run, with err prefixed,
// for example "window `main`: a window with label `main` already exists".
bool AppBuilder::run(std::vector<std::string> args, std::string* err) {
  App app(std::move(context_), std::move(args));
  app.set_message_router(std::move(router_));
  app.set_webview_opener(std::move(opener_));
  for (Service& preparation : preparations_) preparation(app);
  for (const WindowConfig& config : app.context().windows) {
    if (!app.create_window(config, err)) {
      *err = "window `" + config.label + "`: " + *err;
      return false;
    }
  }
  for (Service& service : services_) service(app);
  if (setup_) setup_(app);
  // Returns only after a quit was requested.
  platform::run();
  return true;
}

}  // namespace lv::shell
