#include "shell/events.h"

#include <algorithm>
#include <map>
#include <vector>

#include "shell/app.h"
#include "shell/command_message.h"
#include "shell/invoke.h"

namespace lv::shell {
namespace {

struct Listener {
  std::string event;
  std::string window_label;  // empty: from any window
  uint64_t id = 0;
};

struct WindowListeners {
  std::weak_ptr<ShellWindow> window;
  std::vector<Listener> listeners;
};

// Main thread only, like every function of this file.
std::map<const ShellWindow*, WindowListeners>& registry() {
  static auto* listeners = new std::map<const ShellWindow*, WindowListeners>();
  return *listeners;
}

// The listeners of `window`, or nullptr; an entry left by a freed window whose address was
// reused is dropped.
std::vector<Listener>* listeners_of(const WindowHandle& window) {
  auto it = registry().find(window.get());
  if (it == registry().end()) return nullptr;
  if (it->second.window.lock() != window) {
    registry().erase(it);
    return nullptr;
  }
  return &it->second.listeners;
}

}  // namespace

bool emit_event(App& app, const WindowHandle& source, const std::string& event,
                const nlohmann::json& payload) {
  if (!source) return false;
  for (const std::string& label : app.window_labels()) {
    WindowHandle target = app.get_window(label);
    std::vector<Listener>* listeners = target ? listeners_of(target) : nullptr;
    if (!listeners || listeners->empty()) continue;
    // Only an application page listens; a window that has since gone to a site gets nothing.
    if (!target->webview || !is_app_page(current_address(*target->webview))) continue;
    // Copied: a delivered script cannot change the list while it is walked, but stay safe.
    const std::vector<Listener> matching = *listeners;
    for (const Listener& listener : matching) {
      if (listener.event != event) continue;
      if (!listener.window_label.empty() && listener.window_label != source->label) continue;
      nlohmann::json message = {{"event", event},
                                {"windowLabel", source->label},
                                {"payload", payload},
                                {"id", listener.id}};
      app.evaluate_script(target, reply_script(listener.id, message));
    }
  }
  return true;
}

void listen_event(const WindowHandle& window, const std::string& event,
                  const std::string& window_label, uint64_t handler) {
  if (!window) return;
  std::vector<Listener>* listeners = listeners_of(window);
  if (!listeners) {
    WindowListeners& entry = registry()[window.get()];
    entry.window = window;
    listeners = &entry.listeners;
  }
  std::erase_if(*listeners, [&](const Listener& l) { return l.id == handler; });
  listeners->push_back(Listener{event, window_label, handler});
}

void unlisten_event(const WindowHandle& window, const std::string& event, uint64_t id) {
  if (!window) return;
  if (std::vector<Listener>* listeners = listeners_of(window)) {
    std::erase_if(*listeners, [&](const Listener& l) { return l.id == id && l.event == event; });
  }
}

void forget_window_listeners(const WindowHandle& window) {
  if (window) registry().erase(window.get());
}

}  // namespace lv::shell
