// The "Fs" module: readTextFile, writeFile, readDir, removeFile. The work is done on the main
// thread, in the order the requests arrive, so that a page's successive writes of one file land
// in the order it sent them.
#include "shell/modules/fs.h"
#include "shell/modules/modules.h"

namespace lv::shell {

void handle_fs_request(App& app, const nlohmann::json& message, InvokeCall& call) {
  std::optional<std::string> cmd = require_text(message, "cmd", call);
  if (!cmd) return;
  std::optional<std::string> path_text = require_text(message, "path", call);
  if (!path_text) return;
  std::optional<std::string> dir;
  auto options = message.find("options");
  if (options != message.end() && !options->is_null()) {
    if (!options->is_object()) return reply_error_text(call, "`options` must be an object");
    if (!optional_text(*options, "dir", &dir, call)) return;
  }
  std::string err;
  std::optional<std::filesystem::path> path =
      resolve_fs_path(*path_text, dir, app.app_data_folder(), app.context().fs_scope, &err);
  if (!path) return reply_error_text(call, err);

  if (*cmd == "readTextFile") {
    std::optional<std::string> text = read_text_file(*path, &err);
    return text ? reply_string(call, std::move(*text)) : reply_error_text(call, err);
  }
  if (*cmd == "writeFile") {
    auto contents = message.find("contents");
    std::optional<std::string> bytes =
        bytes_from_json(contents == message.end() ? nlohmann::json() : *contents, &err);
    if (bytes && write_file(*path, *bytes, &err)) return reply_null(call);
    return reply_error_text(call, err);
  }
  if (*cmd == "readDir") {
    std::optional<nlohmann::json> entries = read_dir(*path, &err);
    return entries ? reply_json(call, std::move(*entries)) : reply_error_text(call, err);
  }
  if (*cmd == "removeFile") {
    return remove_file(*path, &err) ? reply_null(call) : reply_error_text(call, err);
  }
  reply_error_text(call, "Fs: unknown operation `" + *cmd + "`");
}

}  // namespace lv::shell
