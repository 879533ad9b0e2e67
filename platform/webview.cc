#include "platform/webview.h"

#include <cstring>
#include <ostream>

namespace lv::platform {

std::string Status::message() const {
  char buffer[256];
  // The GNU form returns a pointer that may or may not be the buffer.
  return strerror_r(code_, buffer, sizeof buffer);
}

void PrintTo(Status status, std::ostream* os) {
  if (status.ok()) {
    *os << "success";
  } else {
    *os << "errno " << status.code() << " (" << status.message() << ")";
  }
}

std::string WebviewError::description() const {
  if (cancelled) return "the wait for the webview was cancelled";
  // A success handed in as a creation's failure still reads as one.
  return status.failed() ? status.message() : Status::error(EIO).message();
}

std::string WebviewError::to_string() const { return "WebView2 error: " + description(); }

}  // namespace lv::platform
