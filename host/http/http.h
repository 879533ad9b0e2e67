// HTTP GET of a whole response body into memory, for picture downloads.
//
// Every transfer runs on one network thread that drives all of them through a single multi loop, so
// a download waiting for the network holds no worker thread. Each call builds a fresh client: no
// connection, TLS session or cookie is shared between calls. The request is a plain GET whose only
// header of our own is "Accept: */*" (no user agent, no compression offered); the response status
// is not looked at. Redirects are followed here, not by libcurl, so that every hop picks its own
// proxy.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/http/http_body.h"

namespace lv {

// Limits of one download; exceeding one fails it like any network failure.
struct HttpLimits {
  uint64_t max_body_bytes = 50ull * 1024 * 1024;      // enforced while receiving
  std::chrono::milliseconds connect_timeout{30'000};  // each connection attempt
  std::chrono::milliseconds total_timeout{300'000};   // the whole download, redirects included
  // A server that sends nothing for this long (after a head, in the middle of a body) fails the
  // download now instead of holding it until the total time-out. Whole seconds: libcurl's
  // low-speed limit (less than 1 byte per second over this time).
  std::chrono::seconds stall_timeout{30};
  // A site's request: no connection to an address of the user's own networks
  // (host/http/private_address.h), checked on every address a connection is about to be made
  // to, each redirect's included, so a name that resolves elsewhere later gains nothing. Through
  // a proxy, which resolves names itself, only the address's own host is checked.
  bool public_addresses_only = false;
};

// Redirects followed in a row; one more fails the download.
inline constexpr int kMaxRedirects = 10;

struct HttpResponse {
  bool ok = false;
  HttpBody body;      // the final answer's body, whatever its status
  std::string error;  // why it failed, when !ok
};

using HttpDone = std::function<void(HttpResponse)>;

// Starts a GET of `url`, which must be an absolute http or https address with a host. `done` is
// called exactly once: on the network thread when the transfer ends, or on the calling thread
// before anything is sent when `url` is refused or libcurl cannot be loaded. `done` must return
// quickly (hand work to a worker).
void http_get_bytes(const std::string& url, const HttpLimits& limits, HttpDone done);

}  // namespace lv
