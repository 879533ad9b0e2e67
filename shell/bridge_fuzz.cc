// Fuzz target for the command-message reader: any text must be read or refused, never crash, and
// a message that is read must be one the bridge can route.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/command_message.h"
#include "shell/invoke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string err;
  auto message = lv::shell::read_command_message(text, &err);
  if (!message) {
    if (err.empty()) std::abort();  // every refusal names its reason
    return 0;
  }
  if (!message->args.is_object() || message->args.contains("cmd") ||
      message->args.contains("callback") || message->args.contains("error")) {
    std::abort();
  }
  // Answers and error texts are built from read messages; neither may fail.
  (void)lv::shell::reply_script(message->callback, message->args);
  lv::shell::InvokeCall call;
  call.args = message->args;
  lv::shell::ArgError arg_error;
  if (!lv::shell::command_string_arg(call, message->cmd, "data", &arg_error)) {
    (void)lv::shell::to_invoke_error(arg_error);
  }
  lv::shell::is_app_page(message->cmd);
  return 0;
}
