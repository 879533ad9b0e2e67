// Fatal errors: a start-up step (or a window operation that is not expected to fail) that fails
// ends the process with a message naming where it failed.
#pragma once

#include <source_location>
#include <string_view>

namespace lv::shell {

// The exit status of a fatal error.
inline constexpr int kFatalExitStatus = 101;

// Writes "<message>" and the source location (file, line and column) to standard error, flushes
// standard output, and ends the process with kFatalExitStatus. Callable from any thread.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location location = std::source_location::current());

}  // namespace lv::shell
