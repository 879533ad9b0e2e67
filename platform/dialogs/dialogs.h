// The system's open dialog (folders or files) and message box, as the page modules need them.
//
// Both are shown without blocking: the call returns at once and `done` runs later on the main
// thread, exactly once, when the user has answered. Every call is made on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace lv::platform {

struct OpenDialogOptions {
  bool directory = false;  // choose folders instead of files
  bool multiple = false;
  std::string title;                        // empty: the system's own title
  std::optional<std::string> default_path;  // the folder (or file) the dialog starts at
};

// The chosen paths, or nullopt when the user cancelled.
using OpenDialogDone = std::function<void(std::optional<std::vector<std::string>> chosen)>;

// Shows the open dialog over `parent` (nullable).
void show_open_dialog(Window* parent, const OpenDialogOptions& options, OpenDialogDone done);

enum class MessageKind { kInfo, kWarning, kError };

// Shows a message box with an OK button over `parent` (nullable); `done` runs once it is closed.
void show_message_box(Window* parent, const std::string& title, const std::string& message,
                      MessageKind kind, std::function<void()> done);

}  // namespace lv::platform
