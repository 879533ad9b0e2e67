// Which proxy one request uses, decided anew for every request (and every redirect hop).
//
// The environment wins: HTTP_PROXY (else http_proxy; neither when REQUEST_METHOD is set, as a CGI
// request may set HTTP_PROXY from a request header) for http addresses, HTTPS_PROXY (else
// https_proxy) for https ones. When none of these is set, the desktop's proxy settings answer
// through GIO's proxy resolver; else the connection is direct. NO_PROXY (else no_proxy) lists hosts
// that are always reached directly.
#pragma once

#include <string>

namespace lv {

struct ProxyChoice {
  std::string proxy;     // a proxy address for libcurl, or "" for a direct connection
  std::string no_proxy;  // the NO_PROXY list in libcurl's form
};

// `url` is an absolute http or https address and `scheme` its scheme in lower case. May block
// briefly when the desktop resolver is asked.
ProxyChoice choose_proxy(const std::string& scheme, const std::string& url);

}  // namespace lv
