/*
 * Opens libcurl with dlopen at first need and resolves every function the program calls into a
 * CurlLibrary table. curl_library keeps one process-wide outcome in a function-local static, so
 * loading and curl_global_init run once, guarded by C++ static initialisation, and a failure's
 * text is kept and handed to every later caller. load_curl_library does only the opening and
 * resolving, which lets tests try other files; set_curl_library_file_for_testing changes the file
 * name and only matters before the first curl_library call.
 */
#include "host/http/curl_library.h"

#include <dlfcn.h>

namespace lv {
namespace {

// The library's name with its ABI version: the one the header was written for, never an
// unversioned development link.
const char* library_file = "libcurl.so.4";

template <typename Function>
bool resolve(void* handle, const char* name, Function* function, std::string* error) {
  // Clears any earlier loader error, so the message read after a failed lookup belongs to this
  // symbol.
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : std::string(name) + " is missing";
    return false;
  }
  *function = reinterpret_cast<Function>(symbol);
  return true;
}

// The single stored outcome; `library` is meaningful only when `ok` is true.
struct Loaded {
  CurlLibrary library;
  bool ok = false;
  std::string error;
};

Loaded load_and_init() {
  Loaded loaded;
  // The two failures get distinct prefixes, "could not be loaded" and "could not be set up", so
  // callers can tell which step broke.
  if (!load_curl_library(library_file, &loaded.library, &loaded.error)) {
    loaded.error = "libcurl could not be loaded: " + loaded.error;
    return loaded;
  }
  // Global initialisation runs once here, with curl's default flags, before any easy or multi
  // handle exists.
  if (CURLcode rc = loaded.library.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    loaded.error = std::string("libcurl could not be set up: ") + loaded.library.easy_strerror(rc);
    return loaded;
  }
  loaded.ok = true;
  return loaded;
}

}  // namespace

bool load_curl_library(const char* file, CurlLibrary* library, std::string* error) {
  // Local: curl's symbols must not stand in for anything another library looks up later.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : std::string(file) + " cannot be opened";
    return false;
  }
  CurlLibrary found;
  // Short-circuits at the first missing function, whose reason stays in `error`; the table is
  // filled locally so the caller's copy stays untouched on failure.
  const bool ok = resolve(handle, "curl_global_init", &found.global_init, error) &&
                  resolve(handle, "curl_easy_init", &found.easy_init, error) &&
                  resolve(handle, "curl_easy_cleanup", &found.easy_cleanup, error) &&
                  resolve(handle, "curl_easy_setopt", &found.easy_setopt, error) &&
                  resolve(handle, "curl_easy_getinfo", &found.easy_getinfo, error) &&
                  resolve(handle, "curl_easy_strerror", &found.easy_strerror, error) &&
                  resolve(handle, "curl_multi_init", &found.multi_init, error) &&
                  resolve(handle, "curl_multi_add_handle", &found.multi_add_handle, error) &&
                  resolve(handle, "curl_multi_remove_handle", &found.multi_remove_handle, error) &&
                  resolve(handle, "curl_multi_perform", &found.multi_perform, error) &&
                  resolve(handle, "curl_multi_poll", &found.multi_poll, error) &&
                  resolve(handle, "curl_multi_info_read", &found.multi_info_read, error) &&
                  resolve(handle, "curl_multi_wakeup", &found.multi_wakeup, error) &&
                  resolve(handle, "curl_slist_append", &found.slist_append, error) &&
                  resolve(handle, "curl_slist_free_all", &found.slist_free_all, error) &&
                  resolve(handle, "curl_url", &found.url, error) &&
                  resolve(handle, "curl_url_set", &found.url_set, error) &&
                  resolve(handle, "curl_url_get", &found.url_get, error) &&
                  resolve(handle, "curl_url_cleanup", &found.url_cleanup, error) &&
                  resolve(handle, "curl_url_strerror", &found.url_strerror, error) &&
                  resolve(handle, "curl_free", &found.free, error);
  if (!ok) {
    // On failure no pointer into the library is kept, so the handle can be closed.
    dlclose(handle);
    return false;
  }
  // The handle stays open for the rest of the process: the functions above point into it.
  *library = found;
  return true;
}

const CurlLibrary* curl_library(std::string* error) {
  // Initialised on the first call only; concurrent first callers wait for one load, and the
  // result, failure included, is never retried.
  static const Loaded loaded = load_and_init();
  if (!loaded.ok) {
    *error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

void set_curl_library_file_for_testing(const char* file) { library_file = file; }

}  // namespace lv
