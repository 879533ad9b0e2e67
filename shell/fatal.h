// Fatal errors: a start-up step (or a window operation that is not expected to fail) that fails
// ends the process with a message naming where it failed.
#pragma once

#include <string_view>
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace lv::shell {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang before 15 lacks the builtin that the standard library's std::source_location needs; these
// builtins give the file, line and column of the call all the same.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return SourceLocation(file, line, column);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  constexpr SourceLocation(const char* file, unsigned line, unsigned column)
      : file_(file), line_(line), column_(column) {}
  const char* file_;
  unsigned line_;
  unsigned column_;
};
#endif

// The exit status of a fatal error.
inline constexpr int kFatalExitStatus = 101;

// Writes "<message>" and the source location (file, line and column) to standard error, flushes
// standard output, and ends the process with kFatalExitStatus. Callable from any thread.
[[noreturn]] void fatal(std::string_view message,
                        SourceLocation location = SourceLocation::current());

}  // namespace lv::shell
