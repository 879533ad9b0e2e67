/*
 * Runs asynchronous engine calls to completion on the main thread by pumping its events, and
 * builds the engine's environment from the user's locale and data folder.
 * create_webview_environment starts make_environment_options through wait_with_message_pump, and
 * the completion fills a shared WaitSlot that the wait polls.
 */
#include "addon/webview_environment.h"

#include <cstdlib>

#include "platform/window/window.h"

namespace lv::addon {

using platform::Status;
using platform::WebviewError;

std::optional<WebviewError> wait_with_message_pump(const std::function<Status()>& start,
                                                   const std::shared_ptr<WaitSlot>& slot) {
  Status status = start();
  if (status.failed()) return WebviewError::from_status(status);
  // Each pump call blocks until one event is dispatched; pump_once returns false on a quit
  // request, which ends the wait as cancelled.
  while (!slot->done) {
    if (!platform::pump_once(/*block=*/true)) return WebviewError::cancelled_wait();
  }
  return slot->error;
}

std::string user_interface_language(const std::function<const char*(const char*)>& getenv) {
  auto read = [&](const char* name) -> std::string {
    const char* value = getenv ? getenv(name) : std::getenv(name);
    return value ? value : "";
  };
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = read(name);
    // A variable that is set but empty is skipped like an unset one.
    if (!locale.empty()) break;
  }
  // "zh_CN.UTF-8@euro": the encoding and the modifier say nothing about the language.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "";
  // The engine's buffer holds 31 characters; a longer name yields none.
  if (locale.size() > 31) return "";
  for (char& c : locale) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    // Any other character rejects the whole name: "en US" yields "".
    if (!ok) return "";
    if (c == '_') c = '-';
  }
  return locale;
}

Status make_environment_options(const std::optional<std::string>& data_folder,
                                const platform::EnvironmentCompletion& completed) {
  platform::EnvironmentOptions options;
  options.language = user_interface_language();
  // Only valid UTF-8 is passed; otherwise the engine gets no folder.
  const std::string* folder = data_folder && is_valid_utf8(*data_folder) ? &*data_folder : nullptr;
  return platform::create_environment_with_options(folder, options, completed);
}

std::shared_ptr<platform::WebviewEnvironment> create_webview_environment(
    const std::optional<std::string>& data_folder, WebviewError* err) {
  auto slot = std::make_shared<WaitSlot>();
  auto environment = std::make_shared<std::shared_ptr<platform::WebviewEnvironment>>();
  auto completed = [slot, environment](Status status,
                                       std::shared_ptr<platform::WebviewEnvironment> made) {
    // As in create_controller, a success without an environment becomes EPROTO.
    if (status.ok() && !made) status = Status::error(EPROTO);
    if (status.ok()) *environment = std::move(made);
    slot->complete(status);
  };
  auto error = wait_with_message_pump(
      [&] { return make_environment_options(data_folder, completed); }, slot);
  if (error) {
    *err = *error;
    return nullptr;
  }
  return *environment;
}

}  // namespace lv::addon
