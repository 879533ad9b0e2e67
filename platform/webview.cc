#include "platform/webview.h"

#include <cstring>

namespace lv::platform {

std::string WebviewError::description() const {
  if (cancelled) return "the wait for the webview was cancelled";
  // A code that is no errno value (a success, or the engine's own) still reads as a failure.
  const int code = hresult < 0 ? -hresult : EIO;
  char buffer[256];
  // The GNU form returns a pointer that may or may not be the buffer.
  return strerror_r(code, buffer, sizeof buffer);
}

std::string WebviewError::to_string() const { return "WebView2 error: " + description(); }

}  // namespace lv::platform
