// The built-in page modules: files ("Fs"), dialogs ("Dialog"), opening with the system ("Shell"),
// windows ("Window") and events ("Event").
//
// Each request comes from an application page (the bridge refuses every other sender before it
// gets here) as a call whose "message" argument holds the operation in "cmd" and its arguments.
// Each answers its call once: a value through "callback", or an error text through "error".
// Requests arrive on the main thread; the file module does its file work on the worker pool.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "shell/app.h"
#include "shell/invoke.h"

namespace lv::shell {

// Routes a request to the module `module`; an unknown module or operation is answered with an
// error text.
void handle_module_request(App& app, const std::string& module, InvokeCall call);

// The modules, each given the request's "message" object.
void handle_fs_request(App& app, const nlohmann::json& message, InvokeCall& call);
void handle_dialog_request(App& app, const nlohmann::json& message, InvokeCall& call);
void handle_open_request(App& app, const nlohmann::json& message, InvokeCall& call);
void handle_window_request(App& app, const nlohmann::json& message, InvokeCall& call);
void handle_event_request(App& app, const nlohmann::json& message, InvokeCall& call);

// A member of `message` that must be a text: its value, or nullopt with the error text answered.
std::optional<std::string> require_text(const nlohmann::json& message, const char* key,
                                        InvokeCall& call);
// A member that may be absent or null: its text, an empty optional for absent/null, or false
// returned (with the error text answered) when it is another type.
bool optional_text(const nlohmann::json& message, const char* key, std::optional<std::string>* out,
                   InvokeCall& call);

}  // namespace lv::shell
