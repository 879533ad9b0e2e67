// libcurl, loaded the first time a download needs it rather than when the program starts.
//
// Linking libcurl makes the dynamic loader map it and the fifteen or so libraries behind it (TLS,
// LDAP, SSH, Kerberos, ...) before main, which costs start-up time and memory in every session,
// although most sessions never download anything. Only curl's header is used at build time, for
// its types and constants; the functions come from the library loaded here.
#pragma once

#include <curl/curl.h>

#include <string>

namespace lv {

// The libcurl functions this program calls. The variadic ones (setopt, getinfo) are reached
// through `set` and `get`, which pass one argument of the type curl expects for that option.
struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_strerror) url_strerror = nullptr;
  decltype(&curl_free) free = nullptr;

  template <typename T>
  CURLcode set(CURL* easy, CURLoption option, T value) const {
    return easy_setopt(easy, option, value);
  }
  template <typename T>
  CURLcode get(CURL* easy, CURLINFO info, T* out) const {
    return easy_getinfo(easy, info, out);
  }
};

// The process's libcurl, loaded and globally initialised on the first call (from any thread) and
// kept for the rest of the process. Null when it cannot be loaded or lacks a function; `error`
// then says why, the same text on every call.
const CurlLibrary* curl_library(std::string* error);

// Opens `file` and resolves every function into `library`, without initialising it. False with
// the loader's reason in `error` when the file cannot be opened or a function is missing.
bool load_curl_library(const char* file, CurlLibrary* library, std::string* error);

// For tests: the file that `curl_library` opens, in place of libcurl's. Only before its first call.
void set_curl_library_file_for_testing(const char* file);

}  // namespace lv
