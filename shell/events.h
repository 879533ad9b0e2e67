// Host events: pages listen for a name (from any window or from one window's label); the host or a
// page emits a name with a JSON payload from a window, and every matching listener in every page
// receives an EventMessage {event, windowLabel, payload, id} through its page function
// window["_<id>"], which stays defined for as long as the page listens.
//
// Threads: every function here runs on the main thread. Code on another thread posts its emit with
// App::post.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace lv::shell {

// Emitted from a window each time it becomes maximised or stops being so, by whatever means, with
// the payload {"maximized": true or false}; its title bar follows it.
inline constexpr char kWindowStateEvent[] = "lumivane://window-state";

class App;
struct ShellWindow;
using WindowHandle = std::shared_ptr<ShellWindow>;

// Emits `event` with `payload` from the window `source`: every listener registered for that name
// whose window label is empty (any window) or equal to `source`'s label is called in the page that
// registered it. True when `source` is a window (the event was emitted, even to no listener);
// false when `source` is null.
bool emit_event(App& app, const WindowHandle& source, const std::string& event,
                const nlohmann::json& payload);

// Registers a listener of the page in `window` for `event`, from the window labelled
// `window_label` or, when empty, from any window. `handler` is the page function id that receives
// the EventMessage; it is also the listener id. A later listen with the same id in the same window
// replaces the earlier one.
void listen_event(const WindowHandle& window, const std::string& event,
                  const std::string& window_label, uint64_t handler);

// Removes the listener `id` of the page in `window` for `event`; nothing when there is none.
void unlisten_event(const WindowHandle& window, const std::string& event, uint64_t id);

// Drops every listener of `window`; called when it is destroyed or loads a new document.
void forget_window_listeners(const WindowHandle& window);

}  // namespace lv::shell
