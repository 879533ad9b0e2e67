// The "Shell" module's open: a path or a web address, opened with the system's default handler.
#include "platform/open_with/open_with.h"
#include "shell/modules/modules.h"

namespace lv::shell {

void handle_open_request(App&, const nlohmann::json& message, InvokeCall& call) {
  std::optional<std::string> cmd = require_text(message, "cmd", call);
  if (!cmd) return;
  if (*cmd != "open") return reply_error_text(call, "Shell: unknown operation `" + *cmd + "`");
  std::optional<std::string> target = require_text(message, "path", call);
  if (!target) return;
  std::string err;
  if (!platform::open_with_system(*target, &err)) return reply_error_text(call, err);
  reply_null(call);
}

}  // namespace lv::shell
