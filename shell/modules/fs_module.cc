// The "Fs" module: readTextFile, writeFile, readDir, removeFile. Requests are checked on the main
// thread and done on the worker pool; writes and removals in the order the requests arrive, so that
// a page's successive writes of one file land in the order it sent them.
#include <memory>

#include "shell/modules/fs.h"
#include "shell/modules/modules.h"
#include "shell/tasks.h"

namespace lv::shell {
namespace {

namespace stdfs = std::filesystem;

// Never destroyed: queued changes may still run while the process ends.
TaskLane& g_change_lane = *new TaskLane;

}  // namespace

void handle_fs_request(App& app, const nlohmann::json& message, InvokeCall& call) {
  std::optional<std::string> cmd = require_text(message, "cmd", call);
  if (!cmd) return;
  std::optional<std::string> path_text = require_text(message, "path", call);
  if (!path_text) return;
  std::optional<std::string> dir;
  bool missing_ok = false;
  auto options = message.find("options");
  if (options != message.end() && !options->is_null()) {
    if (!options->is_object()) return reply_error_text(call, "`options` must be an object");
    if (!optional_text(*options, "dir", &dir, call)) return;
    auto member = options->find("missingOk");
    if (member != options->end() && !member->is_null()) {
      if (!member->is_boolean()) return reply_error_text(call, "`missingOk` must be true or false");
      missing_ok = member->get<bool>();
    }
  }
  std::string err;
  std::optional<std::filesystem::path> path =
      resolve_fs_path(*path_text, dir, app.app_data_folder(), app.context().fs_scope, &err);
  if (!path) return reply_error_text(call, err);

  // The file work runs on the worker pool, so no file (a slow disk, a network mount) can hold the
  // windows. Writes and removals keep the order the page sent them in; reads need no order.
  auto run = [&](bool ordered, std::function<void(InvokeCall&)> work) {
    auto owned = std::make_shared<InvokeCall>(std::move(call));
    auto task = [owned, work = std::move(work)] { work(*owned); };
    ordered ? g_change_lane.push(std::move(task)) : spawn_task(std::move(task));
  };
  const stdfs::path target = *path;
  if (*cmd == "readTextFile") {
    return run(false, [target](InvokeCall& call) {
      std::string err;
      std::optional<std::string> text = read_text_file(target, &err);
      text ? reply_string(call, std::move(*text)) : reply_error_text(call, err);
    });
  }
  if (*cmd == "writeFile") {
    // The contents come as bytes attached to the message, never inside its text: a file of tens
    // of MiB as JSON text cost many times its size between the page and the disk.
    if (!call.attached_bytes) return reply_error_text(call, "writeFile: the contents are missing");
    return run(true, [target](InvokeCall& call) {
      std::string err;
      std::string bytes = std::move(*call.attached_bytes);
      call.attached_bytes.reset();
      write_file(target, bytes, &err) ? reply_null(call) : reply_error_text(call, err);
    });
  }
  if (*cmd == "readDir") {
    return run(false, [target](InvokeCall& call) {
      std::string err;
      std::optional<nlohmann::json> entries = read_dir(target, &err);
      entries ? reply_json(call, std::move(*entries)) : reply_error_text(call, err);
    });
  }
  if (*cmd == "removeFile") {
    return run(true, [target, missing_ok](InvokeCall& call) {
      std::string err;
      remove_file(target, missing_ok, &err) ? reply_null(call) : reply_error_text(call, err);
    });
  }
  reply_error_text(call, "Fs: unknown operation `" + *cmd + "`");
}

}  // namespace lv::shell
