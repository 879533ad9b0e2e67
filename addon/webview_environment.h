// The webview environment of one webview's creation, the interface language it carries, and
// the wait that keeps the main thread's message pump going while the engine answers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/text/utf8.h"
#include "platform/webview.h"

namespace lv::addon {

// The slot a completion fills and a wait reads. `error` is meaningful once `done`.
struct WaitSlot {
  bool done = false;
  std::optional<platform::WebviewError> error;

  // Records a completion code: a failure becomes a system error with that code.
  void complete(platform::Status status) {
    done = true;
    if (status.failed()) error = platform::WebviewError::from_status(status);
  }
};

// Runs `start`; a failing start is returned at once, without waiting. Otherwise dispatches the
// main thread's events (platform::pump_once) until `slot` is done and returns its error. A quit
// request seen meanwhile ends the wait as cancelled; the request is consumed. The completion may
// still arrive after a cancelled wait, so it must hold `slot` by shared ownership.
std::optional<platform::WebviewError> wait_with_message_pump(
    const std::function<platform::Status()>& start, const std::shared_ptr<WaitSlot>& slot);

// The user's interface language as a locale name ("zh-CN", "en-US", "de"), from the first set
// of LC_ALL, LC_MESSAGES and LANG; empty for "C", "POSIX", nothing, or a name longer than 31
// characters. `getenv` is the environment to read (std::getenv by default).
std::string user_interface_language(const std::function<const char*(const char*)>& getenv = {});

// Starts the engine's environment creation with the language option and the data folder (only
// when it is valid UTF-8 text; otherwise none). Failures are the engine's own.
platform::Status make_environment_options(const std::optional<std::string>& data_folder,
                                          const platform::EnvironmentCompletion& completed);

// Creates the environment for one webview, waiting with the message pump. On failure gives
// nullptr and sets *err: the engine's code, EPROTO for a success without an environment, or
// a cancelled wait.
std::shared_ptr<platform::WebviewEnvironment> create_webview_environment(
    const std::optional<std::string>& data_folder, platform::WebviewError* err);

}  // namespace lv::addon
