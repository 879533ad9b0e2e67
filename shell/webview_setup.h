// What the shell passes to open_webview for one window, and what it gets back.
//
// Protocol handlers, message handlers and the file-drop handler run on the main thread, from
// within the engine's event dispatch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview.h"
#include "platform/window/window.h"

namespace lv::shell {

// A request on a custom protocol.
struct ProtocolRequest {
  std::string method;
  // In the protocol's own form: "NAME://rest" (e.g. "lumivane://localhost/index.html").
  std::string address;
  // In the order the engine gave them.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The address of the document the requesting webview shows, https form
  // ("https://lumivane.localhost/"); empty when it shows none.
  std::string document_address;
};

struct ProtocolResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Gives the response, or nullopt for a failure (the page's request then fails).
using ProtocolHandler = std::function<std::optional<ProtocolResponse>(const ProtocolRequest&)>;

struct Protocol {
  std::string name;  // "lumivane", "asset"
  ProtocolHandler handler;
};

// Files dragged over a window's webview.
struct FileDropEvent {
  enum class Kind { kHovered, kDropped, kCancelled };
  Kind kind = Kind::kHovered;
  std::vector<std::string> paths;  // empty for kCancelled
};

using WindowPtr = std::shared_ptr<platform::Window>;

// Every page message except the two mouse messages: the window, the origin of the document that
// posted it (from the engine, https form), the text, which is untrusted input, that document's
// user activation when it posted, and the bytes it attached to the message (untrusted too).
using MessageHandler = std::function<void(
    const WindowPtr& window, const std::string& sender, const std::string& text,
    const platform::UserActivation& activation, std::optional<std::string> attached_bytes)>;
// The answer is not used.
using FileDropHandler = std::function<bool(const WindowPtr& window, const FileDropEvent& event)>;
// Answers true to allow the navigation or new window.
using NavigationHandler = std::function<bool(const std::string& address)>;
using NewWindowHandler = std::function<bool(const std::string& address)>;
// A download starts: the address and the suggested file path, which the handler may change.
// Answers true to let it go on.
using DownloadStartedHandler = std::function<bool(const std::string& address, std::string* path)>;
// A download ended: the address, the file path (when saved) and whether it succeeded.
using DownloadCompletedHandler = std::function<void(
    const std::string& address, const std::optional<std::string>& path, bool success)>;

// A parsed address: its scheme ("lumivane", "https", "data") and its whole text.
struct Address {
  std::string scheme;
  std::string text;
};

struct WebviewSetup {
  MessageHandler message_handler;
  FileDropHandler file_drop_handler;
  NavigationHandler navigation_handler;
  DownloadStartedHandler download_started_handler;
  DownloadCompletedHandler download_completed_handler;
  NewWindowHandler new_window_handler;
  std::optional<std::string> user_agent;
  // Page content when there is no address.
  std::optional<std::string> html;
  // Run on every new document after the ipc prelude and before the page add-on, in order.
  std::vector<std::string> page_scripts;
  std::vector<Protocol> protocols;
  std::optional<Address> address;
  bool transparent = false;
  std::optional<platform::BackgroundColor> background_color;
  bool zoom_hotkeys = false;
  bool clipboard = false;
  bool devtools = false;
};

struct WebviewContext {
  // Holds every webview's local storage; the same folder for every window. Used only when it is
  // valid UTF-8 text.
  std::optional<std::string> data_folder;
};

// The webview of one window.
struct WindowWebview {
  std::shared_ptr<platform::WebviewController> controller;
  std::shared_ptr<platform::Webview> webview;
  // Filled after creation when a file-drop handler was given.
  std::shared_ptr<std::shared_ptr<platform::DropRegistration>> drop_registration;
};

// Runs `script` in the window's current document (answers and events to the page). False when
// the webview is gone.
inline bool evaluate_script(const WindowWebview& webview, const std::string& script) {
  return webview.webview && webview.webview->execute_script(script).ok();
}

// The address of the document the window's webview shows, https form; empty when unknown.
inline std::string current_address(const WindowWebview& webview) {
  std::string source;
  if (!webview.webview || webview.webview->get_source(&source).failed()) return {};
  return source;
}

}  // namespace lv::shell
