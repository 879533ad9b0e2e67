/*
 * Picks the proxy for one request from the environment, asking GIO's default resolver only when
 * none of the four http/https variables is set. Empty variables count as unset, and the upper-case
 * name is tried before the lower-case one.
 */
#include "host/http/http_proxy.h"

#include <gio/gio.h>

#include <cstdlib>
#include <optional>

namespace lv {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_either(const char* upper, const char* lower) {
  if (auto value = env(upper)) return value;
  return env(lower);
}

// The first answer of the desktop's resolver that libcurl can use; "" for direct.
std::string desktop_proxy(const std::string& url) {
  GError* error = nullptr;
  gchar** proxies =
      g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  if (proxies == nullptr) {
    g_clear_error(&error);
    return "";
  }
  std::string chosen;
  for (gchar** entry = proxies; *entry != nullptr; ++entry) {
    const std::string proxy = *entry;
    // A direct entry ahead of any usable proxy means no proxy; entries with schemes not in the
    // list below are skipped.
    if (proxy.rfind("direct://", 0) == 0) break;
    // GIO names a SOCKS proxy of unknown version "socks"; version 5 is the common one.
    if (proxy.rfind("socks://", 0) == 0) {
      chosen = "socks5://" + proxy.substr(8);
      break;
    }
    for (const char* scheme :
         {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"}) {
      if (proxy.rfind(scheme, 0) == 0) chosen = proxy;
    }
    if (!chosen.empty()) break;
  }
  g_strfreev(proxies);
  return chosen;
}

}  // namespace

ProxyChoice choose_proxy(const std::string& scheme, const std::string& url) {
  ProxyChoice choice;
  choice.no_proxy = env_either("NO_PROXY", "no_proxy").value_or("");
  const std::optional<std::string> http = std::getenv("REQUEST_METHOD") != nullptr
                                              ? std::nullopt
                                              : env_either("HTTP_PROXY", "http_proxy");
  const std::optional<std::string> https = env_either("HTTPS_PROXY", "https_proxy");
  // Once any variable is set the desktop is not asked, so with only HTTPS_PROXY set an http
  // address goes direct.
  if (http || https) {
    choice.proxy = (scheme == "https" ? https : http).value_or("");
  } else {
    choice.proxy = desktop_proxy(url);
  }
  return choice;
}

}  // namespace lv
