/*
 * Builds one window's webview step by step on the main thread, and the first failing engine call
 * ends the creation with its error, written through check. create_webview_environment and
 * create_controller wait on asynchronous completions while pumping the message loop. The later
 * steps configure settings, register page scripts and event handlers, and make the first
 * navigation. A window hook is then installed that keeps the controller sized, shown and focused
 * with its window. navigation_address and the per-protocol resource filters work as a pair:
 * custom-scheme addresses are rewritten to https hosts, and the filters match those hosts.
 */
#include "addon/open_webview.h"

#include <utility>

#include "addon/webview_environment.h"
#include "addon/webview_handlers.h"

namespace lv::embedded {
extern const std::string_view IPC_PRELUDE_SCRIPT;
extern const std::string_view PAGE_ADD_ON_SCRIPT;
}  // namespace lv::embedded

namespace lv::addon {

using platform::Capability;
using platform::Status;
using platform::WebviewError;

namespace {

// Ends a step: a failing Status becomes the creation's error.
bool check(Status status, WebviewError* err) {
  // Writes *err only on failure, so steps can be chained with short-circuit operators and the
  // first failure's error is the one kept.
  if (status.ok()) return true;
  *err = WebviewError::from_status(status);
  return false;
}

std::shared_ptr<platform::WebviewController> create_controller(
    platform::WebviewEnvironment& environment, const platform::NativeHandle& parent,
    WebviewError* err) {
  // The slot and the controller holder live on the heap and are shared with the completion. A
  // completion that arrives after a cancelled wait therefore still writes into live objects, not
  // into this frame.
  auto slot = std::make_shared<WaitSlot>();
  auto controller = std::make_shared<std::shared_ptr<platform::WebviewController>>();
  auto completed = [slot, controller](Status status,
                                      std::shared_ptr<platform::WebviewController> made) {
    // A success that hands back no controller is treated as a protocol error, so callers never get
    // a null controller without an error.
    if (status.ok() && !made) status = Status::error(EPROTO);
    if (status.ok()) *controller = std::move(made);
    slot->complete(status);
  };
  auto error = wait_with_message_pump(
      [&] { return environment.create_controller(parent, completed); }, slot);
  if (error) {
    *err = *error;
    return nullptr;
  }
  return *controller;
}

bool set_background(platform::WebviewController& controller, const shell::WebviewSetup& setup,
                    WebviewError* err) {
  std::optional<platform::BackgroundColor> color;
  if (setup.transparent) {
    color = platform::BackgroundColor{0, 0, 0, 0};
  } else if (setup.background_color) {
    color = *setup.background_color;
    // Any nonzero alpha becomes fully opaque and zero stays fully transparent: {1,2,3,4} is set as
    // {1,2,3,255} and {1,2,3,0} stays {1,2,3,0}. Transparency takes precedence over a given
    // colour.
    color->a = color->a == 0 ? 0 : 255;
  }
  // When neither transparency nor a colour is asked for, the engine's default background is left
  // alone and the step succeeds.
  if (!color) return true;
  // Setting a background needs kController2; without it the creation fails with ENOTSUP, but only
  // when a colour was asked for.
  if (!controller.has(Capability::kController2)) return check(Status::error(ENOTSUP), err);
  return check(controller.set_default_background_color(*color), err);
}

bool apply_settings(platform::Webview& webview, const shell::WebviewSetup& setup,
                    WebviewError* err) {
  std::shared_ptr<platform::WebviewSettings> settings;
  if (!check(webview.get_settings(&settings), err)) return false;
  if (!settings) return check(Status::error(EPROTO), err);
  // The four calls short-circuit: the first failure stops the rest and leaves its error in *err.
  if (!check(settings->set_is_status_bar_enabled(false), err) ||
      !check(settings->set_are_default_context_menus_enabled(true), err) ||
      !check(settings->set_is_zoom_control_enabled(setup.zoom_hotkeys), err) ||
      !check(settings->set_are_dev_tools_enabled(false), err))
    return false;
  // Dev tools are always switched off first and turned back on only when the setup asks, so a
  // devtools setup records a false call followed by a true one.
  if (setup.devtools && !check(settings->set_are_dev_tools_enabled(true), err)) return false;
  // The capability check comes after the four base settings, so a runtime without kSettings5 fails
  // the creation with those settings already applied.
  if (!settings->has(Capability::kSettings5)) return check(Status::error(ENOTSUP), err);
  settings->set_is_pinch_zoom_enabled(setup.zoom_hotkeys);  // not examined
  return true;
}

bool set_user_agent(platform::Webview& webview, const std::string& user_agent, WebviewError* err) {
  std::shared_ptr<platform::WebviewSettings> settings;
  if (!check(webview.get_settings(&settings), err)) return false;
  if (!settings) return check(Status::error(EPROTO), err);
  if (!settings->has(Capability::kSettings2)) return check(Status::error(ENOTSUP), err);
  return check(settings->set_user_agent(user_agent), err);
}

bool first_navigation(platform::Webview& webview, const shell::WebviewSetup& setup,
                      WebviewError* err) {
  if (setup.address) {
    const std::string& text = setup.address->text;
    size_t colon = setup.address->scheme.size();
    bool can_be_base = colon < text.size() && text.compare(colon, 2, ":/") == 0;
    if (!can_be_base) {
      // A data address shows what follows its first comma, exactly as written.
      size_t comma = text.find(',');
      // With no comma, as in "about:blank", nothing is shown and the step succeeds; setup.html is
      // not used because an address was given.
      if (comma == std::string::npos) return true;
      return check(webview.navigate_to_string(text.substr(comma + 1)), err);
    }
    return check(webview.navigate(navigation_address(*setup.address, setup.protocols)), err);
  }
  // An html document is shown only when no address was given.
  if (setup.html) return check(webview.navigate_to_string(*setup.html), err);
  return true;
}

}  // namespace

std::string navigation_address(const shell::Address& address,
                               const std::vector<shell::Protocol>& protocols) {
  for (const auto& protocol : protocols) {
    if (protocol.name == address.scheme)
      return replace_all(address.text, protocol.name + "://", "https://" + protocol.name + ".");
  }
  // A scheme not among the protocols, such as https, leaves the address unchanged even when its
  // query carries a protocol's prefix.
  return address.text;
}

std::optional<WebviewError> add_page_script(platform::Webview& webview, const std::string& text) {
  auto slot = std::make_shared<WaitSlot>();
  // The completion ignores its status and only marks the slot done. The slot's error therefore
  // stays empty, and only a failing registration call becomes an error.
  return wait_with_message_pump(
      [&] {
        return webview.add_script_to_execute_on_document_created(
            text, [slot](Status, const std::string&) { slot->done = true; });
      },
      slot);
}

void webview_window_hook(platform::WebviewController& controller,
                         const platform::WindowHookMessage& message) {
  using Kind = platform::WindowHookMessage::Kind;
  using SizeState = platform::WindowHookMessage::SizeState;
  switch (message.kind) {
    case Kind::kSize:
      // The webview fills the client area from its origin; a minimized size of 0x0 is applied as
      // well.
      controller.set_bounds({0, 0, message.client_width, message.client_height});
      // kOther leaves visibility as it is; minimized hides the webview and any other state shows
      // it.
      if (message.size_state != SizeState::kOther)
        controller.set_is_visible(message.size_state != SizeState::kMinimized);
      break;
    case Kind::kSetFocus:
    // Entering a size or move loop takes the focus the same way a focus message does.
    case Kind::kEnterSizeMove:
      controller.move_focus();
      break;
    case Kind::kPositionChanged:
      controller.notify_parent_window_position_changed();
      break;
    // Nothing to do here; the hook lambda in open_webview releases its controller after this
    // message.
    case Kind::kDestroy:
      break;
  }
}

std::optional<shell::WindowWebview> open_webview(const shell::WindowPtr& window,
                                                 shell::WebviewSetup setup,
                                                 const shell::WebviewContext& context,
                                                 WebviewError* err) {
  // 1.
  shell::FileDropHandler file_drop_handler = std::move(setup.file_drop_handler);
  // The holder exists from the start so the returned WindowWebview always carries it; its pointer
  // stays null when there is no file drop handler.
  auto drop_registration = std::make_shared<std::shared_ptr<platform::DropRegistration>>();
  const platform::NativeHandle handle = window->native_handle();

  // 2-4.
  auto environment = create_webview_environment(context.data_folder, err);
  if (!environment) return std::nullopt;
  auto controller = create_controller(*environment, handle, err);
  if (!controller) return std::nullopt;
  std::shared_ptr<platform::Webview> webview;
  if (!check(controller->get_webview(&webview), err)) return std::nullopt;
  // A success that yields no webview counts as EPROTO.
  if (!webview && !check(Status::error(EPROTO), err)) return std::nullopt;

  // 5-8.
  if (!set_background(*controller, setup, err)) return std::nullopt;
  if (!check(webview->add_window_close_requested(on_window_close_requested(window)), err))
    return std::nullopt;
  if (!apply_settings(*webview, setup, err)) return std::nullopt;
  // The first bounds come from the window's current client rectangle; later size changes reach the
  // controller through the window hook.
  if (!check(controller->set_bounds(platform::client_rect(handle)), err)) return std::nullopt;

  // 9.
  std::vector<std::string> scripts;
  // The IPC prelude always runs first and the page add-on last, with the shell's page scripts
  // between them in their given order.
  scripts.emplace_back(embedded::IPC_PRELUDE_SCRIPT);
  for (auto& script : setup.page_scripts) scripts.push_back(std::move(script));
  scripts.emplace_back(embedded::PAGE_ADD_ON_SCRIPT);
  // Scripts are registered one at a time, each awaited; the first failure stops the loop and
  // leaves the later scripts unregistered.
  for (const auto& script : scripts) {
    if (auto error = add_page_script(*webview, script)) {
      *err = *error;
      return std::nullopt;
    }
  }

  // 10-16.
  if (!check(webview->add_web_message_received(on_web_message(setup.message_handler, window)), err))
    return std::nullopt;
  if (setup.navigation_handler &&
      !check(webview->add_navigation_starting(on_navigation_starting(setup.navigation_handler)),
             err))
    return std::nullopt;
  // Either download handler alone enables this step; it needs kWebview4 and fails with ENOTSUP
  // without it.
  if (setup.download_started_handler || setup.download_completed_handler) {
    if (!webview->has(Capability::kWebview4) && !check(Status::error(ENOTSUP), err))
      return std::nullopt;
    if (!check(webview->add_download_starting(on_download_starting(
                   setup.download_started_handler, setup.download_completed_handler)),
               err))
      return std::nullopt;
  }
  if (setup.new_window_handler &&
      !check(webview->add_new_window_requested(on_new_window_requested(setup.new_window_handler)),
             err))
    return std::nullopt;
  if (!setup.protocols.empty()) {
    for (const auto& protocol : setup.protocols) {
      if (!check(webview->add_web_resource_requested_filter("https://" + protocol.name + ".*",
                                                            platform::WebResourceContext::kAll),
                 err))
        return std::nullopt;
    }
    if (!check(webview->add_web_resource_requested(
                   on_web_resource_requested(setup.protocols, environment, webview)),
               err))
      return std::nullopt;
  }
  // The permission handler is added only when clipboard is set.
  if (setup.clipboard && !check(webview->add_permission_requested(on_permission_requested()), err))
    return std::nullopt;
  // The user agent goes through a second get_settings call and needs kSettings2.
  if (setup.user_agent && !set_user_agent(*webview, *setup.user_agent, err)) return std::nullopt;

  // 17.
  if (!first_navigation(*webview, setup, err)) return std::nullopt;

  // 18. The hook keeps the controller until the window is destroyed; its result is not examined.
  platform::set_window_subclass(
      handle, kWebviewWindowHookId,
      [hooked = controller](const platform::WindowHookMessage& message) mutable {
        // After a destroy the pointer is empty, so any later message is ignored.
        if (!hooked) return;
        webview_window_hook(*hooked, message);
        // Resetting after the destroy message releases the hook's share of the controller.
        if (message.kind == platform::WindowHookMessage::Kind::kDestroy) hooked.reset();
      });

  // 19-21.
  if (!check(controller->set_is_visible(true), err)) return std::nullopt;
  if (!check(controller->move_focus(), err)) return std::nullopt;
  // The registration goes into the holder already shared with the result; no failure is checked
  // here.
  if (file_drop_handler) *drop_registration = register_file_drop(window, file_drop_handler);

  // 22.
  return shell::WindowWebview{controller, webview, drop_registration};
}

std::optional<shell::WindowWebview> open_webview(const shell::WindowPtr& window,
                                                 shell::WebviewSetup setup,
                                                 const shell::WebviewContext& context,
                                                 std::string* err) {
  WebviewError error;
  auto made = open_webview(window, std::move(setup), context, &error);
  // The text is written only on failure; a success leaves *err as it was.
  if (!made) *err = error.to_string();
  return made;
}

}  // namespace lv::addon
