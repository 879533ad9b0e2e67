#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lv::shell {

void fatal(std::string_view message, SourceLocation location) {
  std::fflush(stdout);
  const std::string text = std::string(message) + " at " + location.file_name() + ":" +
                           std::to_string(location.line()) + ":" +
                           std::to_string(location.column()) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  // No destructors: other threads may still be running tasks.
  std::_Exit(kFatalExitStatus);
}

}  // namespace lv::shell
