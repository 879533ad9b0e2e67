// The "Dialog" module: the open dialog (folders or files) and the message box. Both answer when
// the user has closed them, without holding the main thread meanwhile.
#include <memory>

#include "platform/dialogs/dialogs.h"
#include "shell/modules/modules.h"

namespace lv::shell {
namespace {

// Returns the calling window's platform window, or nullptr when the call has no window or that
// window has no native part; the result is passed on as the dialog's parent.
platform::Window* native_of(const InvokeCall& call) {
  return call.window && call.window->native ? call.window->native.get() : nullptr;
}

// Reads the optional `options` object; members other than directory, multiple, title and
// defaultPath are ignored. The first bad member answers an error and nothing is shown. Example:
// {"options": {"directory": true}} sets directory and leaves multiple at its default.
void open_dialog(const nlohmann::json& message, InvokeCall& call) {
  platform::OpenDialogOptions options;
  auto given = message.find("options");
  if (given != message.end() && !given->is_null()) {
    if (!given->is_object()) return reply_error_text(call, "`options` must be an object");
    // One loop serves both flags; the conditional picks which field receives the value, so adding
    // a flag means extending both the list and that choice.
    for (const char* flag : {"directory", "multiple"}) {
      auto member = given->find(flag);
      if (member == given->end() || member->is_null()) continue;
      if (!member->is_boolean()) {
        return reply_error_text(call, std::string("`") + flag + "` must be true or false");
      }
      (std::string_view(flag) == "directory" ? options.directory : options.multiple) =
          member->get<bool>();
    }
    // options.title is a plain string, so the title is staged in an optional and an absent or null
    // title becomes "".
    std::optional<std::string> title;
    if (!optional_text(*given, "title", &title, call)) return;
    options.title = title.value_or("");
    if (!optional_text(*given, "defaultPath", &options.default_path, call)) return;
  }
  // The call moves into the dialog's answer; std::function needs a copyable holder.
  auto owned = std::make_shared<InvokeCall>(std::move(call));
  // The flag is copied into the answer so that the answer does not depend on `options` still
  // existing when the dialog closes.
  bool multiple = options.multiple;
  platform::show_open_dialog(native_of(*owned), options,
                             [owned, multiple](std::optional<std::vector<std::string>> chosen) {
                               // No choice answers null.
                               if (!chosen) return reply_null(*owned);
                               // With multiple the whole list goes back as a JSON array, for
                               // example ["/a", "/b"]; otherwise only the first path goes back, as
                               // a text.
                               if (multiple) return reply_json(*owned, *chosen);
                               reply_string(*owned, chosen->front());
                             });
}

void message_dialog(const nlohmann::json& message, InvokeCall& call) {
  std::optional<std::string> text, title, type;
  if (!optional_text(message, "message", &text, call) ||
      !optional_text(message, "title", &title, call) ||
      !optional_text(message, "type", &type, call)) {
    return;
  }
  // A missing type compares unequal to both texts, as does any other value such as "question", so
  // both give kInfo.
  platform::MessageKind kind = platform::MessageKind::kInfo;
  if (type == "warning") kind = platform::MessageKind::kWarning;
  if (type == "error") kind = platform::MessageKind::kError;
  auto owned = std::make_shared<InvokeCall>(std::move(call));
  // The message box answers null once it closes, whatever the user pressed.
  platform::show_message_box(native_of(*owned), title.value_or(""), text.value_or(""), kind,
                             [owned] { reply_null(*owned); });
}

}  // namespace

void handle_dialog_request(App&, const nlohmann::json& message, InvokeCall& call) {
  std::optional<std::string> cmd = require_text(message, "cmd", call);
  if (!cmd) return;
  if (*cmd == "openDialog") return open_dialog(message, call);
  if (*cmd == "messageDialog") return message_dialog(message, call);
  reply_error_text(call, "Dialog: unknown operation `" + *cmd + "`");
}

}  // namespace lv::shell
