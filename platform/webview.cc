#include "platform/webview.h"

#include <cstdio>

namespace lv::platform {

namespace {

const char* hresult_text(HResult hr) {
  switch (hr) {
    case S_OK:
      return "The operation completed successfully.";
    case E_NOTIMPL:
      return "Not implemented";
    case E_NOINTERFACE:
      return "No such interface supported";
    case E_POINTER:
      return "Invalid pointer";
    case E_ABORT:
      return "Operation aborted";
    case E_FAIL:
      return "Unspecified error";
    case E_UNEXPECTED:
      return "Catastrophic failure";
    case E_OUTOFMEMORY:
      return "Not enough memory resources are available to complete this operation.";
    case E_INVALIDARG:
      return "The parameter is incorrect.";
    case kErrorFileNotFound:
      return "The system cannot find the file specified.";
    case kErrorInvalidState:
      return "The group or resource is not in the correct state to perform the requested "
             "operation.";
    default:
      return nullptr;
  }
}

}  // namespace

std::string WebviewError::description() const {
  if (cancelled) return "the wait for the webview was cancelled";
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hresult));
  const char* text = hresult_text(hresult);
  return std::string("Windows error ") + code + (text != nullptr ? std::string(": ") + text : "");
}

std::string WebviewError::to_string() const { return "WebView2 error: " + description(); }

}  // namespace lv::platform
