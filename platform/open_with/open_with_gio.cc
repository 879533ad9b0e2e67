// Opening with the system through GIO's default handlers: GIO starts the handler's program
// itself, with the target as one argument, and no command shell is involved.
#include <gio/gio.h>

#include <memory>

#include "platform/open_with/open_with.h"

namespace lv::platform {
namespace {

// Whether `target` starts with a scheme ("https:", "mailto:"); a Linux path never does.
bool has_scheme(const std::string& target) {
  char* scheme = g_uri_parse_scheme(target.c_str());
  bool found = scheme != nullptr;
  g_free(scheme);
  return found;
}

}  // namespace

bool open_with_system(const std::string& target, std::string* err) {
  if (target.empty()) {
    *err = "nothing to open: the path is empty";
    return false;
  }
  std::string uri = target;
  if (!has_scheme(target)) {
    if (!g_path_is_absolute(target.c_str())) {
      *err = "not an absolute path or an address: " + target;
      return false;
    }
    if (!g_file_test(target.c_str(), G_FILE_TEST_EXISTS)) {
      *err = "no such file or folder: " + target;
      return false;
    }
    GFile* file = g_file_new_for_path(target.c_str());
    char* file_uri = g_file_get_uri(file);
    uri = file_uri;
    g_free(file_uri);
    g_object_unref(file);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    *err = error ? error->message : "no program could open " + target;
    if (error) g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace lv::platform
