#include "host/http/http.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/http/curl_library.h"
#include "host/http/http_proxy.h"
#include "host/http/private_address.h"

namespace lv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPrivateRefusal[] = "a site's request for an address of the user's own network";

// libcurl's receive buffer, as its command-line tool uses: large pieces keep a fast local transfer
// from spending its time in callbacks.
constexpr long kReceiveBufferBytes = 100 * 1024;

struct CurluFree {
  const CurlLibrary* curl;
  void operator()(CURLU* handle) const { curl->url_cleanup(handle); }
};

// An absolute http or https address with a host, in the form that will be sent (spaces and
// non-ASCII characters percent-encoded, as browsers send them).
bool check_url(const CurlLibrary& curl, const std::string& url, std::string* scheme,
               std::string* host, std::string* normalized, std::string* err) {
  std::unique_ptr<CURLU, CurluFree> handle(curl.url(), CurluFree{&curl});
  if (!handle) {
    *err = "out of memory";
    return false;
  }
  if (CURLUcode rc = curl.url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE);
      rc != CURLUE_OK) {
    *err = std::string("not an absolute address: ") + curl.url_strerror(rc);
    return false;
  }
  char* part = nullptr;
  host->clear();
  if (curl.url_get(handle.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) *scheme = part;
  curl.free(part);
  part = nullptr;
  if (curl.url_get(handle.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) *host = part;
  curl.free(part);
  part = nullptr;
  if ((*scheme != "http" && *scheme != "https") || host->empty()) {
    *err = "only http and https addresses with a host are fetched";
    return false;
  }
  if (curl.url_get(handle.get(), CURLUPART_URL, &part, 0) != CURLUE_OK) {
    *err = "address cannot be formed";
    return false;
  }
  *normalized = part;
  curl.free(part);
  return true;
}

struct Transfer {
  const CurlLibrary* curl = nullptr;
  std::string url;  // the current hop, normalised
  std::string scheme;
  std::string host;
  HttpLimits limits;
  Clock::time_point deadline;
  int redirects = 0;
  HttpDone done;

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  ProxyChoice proxy;
  // The proxy's own addresses: the user chose it, so it may be on their own network.
  std::vector<sockaddr_storage> proxy_addresses;
  bool refused_private = false;
  HttpBody body;
  bool too_large = false;
  bool out_of_memory = false;
  char error[CURL_ERROR_SIZE] = {};

  ~Transfer() { release_hop(); }
  void release_hop() {
    if (easy != nullptr) curl->easy_cleanup(easy);
    if (headers != nullptr) curl->slist_free_all(headers);
    easy = nullptr;
    headers = nullptr;
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (transfer->body.capacity() == 0) {
    // Size the body once from Content-Length so a large picture is not copied while it grows.
    curl_off_t length = -1;
    transfer->curl->get(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) {
      transfer->body.reserve(static_cast<size_t>(
          std::min<uint64_t>(static_cast<uint64_t>(length), transfer->limits.max_body_bytes)));
    }
  }
  if (transfer->body.size() + n > transfer->limits.max_body_bytes) {
    transfer->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Without a length, grow by doubling but never past the limit.
  HttpBody& body = transfer->body;
  const uint64_t needed = body.size() + n;
  if (needed > body.capacity()) {
    const uint64_t doubled = std::max<uint64_t>(needed, 2 * static_cast<uint64_t>(body.capacity()));
    body.reserve(static_cast<size_t>(std::min(doubled, transfer->limits.max_body_bytes)));
  }
  if (!body.append(data, n)) {
    transfer->out_of_memory = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

bool same_address(const sockaddr* a, const sockaddr_storage& b) {
  if (a->sa_family != b.ss_family) return false;
  if (a->sa_family == AF_INET) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr,
                       &reinterpret_cast<const sockaddr_in*>(&b)->sin_addr, sizeof(in_addr)) == 0;
  }
  return a->sa_family == AF_INET6 &&
         std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                     &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr, sizeof(in6_addr)) == 0;
}

// The addresses of the proxy in `proxy` ("http://host:port", "socks5://[::1]:1080", "host:port").
std::vector<sockaddr_storage> resolve_proxy(const CurlLibrary& curl, const std::string& proxy) {
  std::vector<sockaddr_storage> found;
  std::unique_ptr<CURLU, CurluFree> handle(curl.url(), CurluFree{&curl});
  char* part = nullptr;
  if (!handle ||
      curl.url_set(handle.get(), CURLUPART_URL, proxy.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK ||
      curl.url_get(handle.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) {
    return found;
  }
  std::string host = part;
  curl.free(part);
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return found;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    sockaddr_storage address{};
    std::memcpy(&address, entry->ai_addr, std::min<size_t>(entry->ai_addrlen, sizeof address));
    found.push_back(address);
  }
  freeaddrinfo(list);
  return found;
}

// Every connection libcurl makes asks here for its socket, with the address it is about to
// connect to: the one place that sees the address actually used.
curl_socket_t open_socket(void* data, curlsocktype purpose, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(data);
  if (purpose == CURLSOCKTYPE_IPCXN && transfer->limits.public_addresses_only &&
      is_private_address(&address->addr)) {
    const bool proxy = std::any_of(
        transfer->proxy_addresses.begin(), transfer->proxy_addresses.end(),
        [address](const sockaddr_storage& known) { return same_address(&address->addr, known); });
    if (!proxy) {
      transfer->refused_private = true;
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Owns the network thread and the one multi handle; lives for the rest of the process once started.
class NetworkLoop {
 public:
  static NetworkLoop& instance(const CurlLibrary& curl) {
    static NetworkLoop* const loop = new NetworkLoop(curl);
    return *loop;
  }

  void submit(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(std::move(transfer));
    }
    curl_.multi_wakeup(multi_);
  }

 private:
  explicit NetworkLoop(const CurlLibrary& curl) : curl_(curl) {
    multi_ = curl_.multi_init();
    std::thread([this] { run(); }).detach();
  }

  void run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> starting;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        starting.swap(pending_);
      }
      for (auto& transfer : starting) start_hop(std::move(transfer));
      int running = 0;
      curl_.multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl_.multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) hop_ended(message->easy_handle, message->data.result);
      }
      curl_.multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  static void fail(std::unique_ptr<Transfer> transfer, std::string error) {
    HttpDone done = std::move(transfer->done);
    transfer.reset();
    HttpResponse response;
    response.error = std::move(error);
    done(std::move(response));
  }

  void start_hop(std::unique_ptr<Transfer> transfer) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(transfer->deadline - Clock::now());
    if (remaining.count() <= 0) return fail(std::move(transfer), "timed out");
    transfer->easy = curl_.easy_init();
    if (transfer->easy == nullptr)
      return fail(std::move(transfer), "the HTTP client cannot be built");
    // Every hop asks for its proxy again: the next one may be another host or scheme.
    transfer->proxy = choose_proxy(transfer->scheme, transfer->url);
    if (transfer->limits.public_addresses_only) {
      // A proxy resolves names itself, out of our sight: what the address names is checked here.
      if (is_private_origin(transfer->scheme + "://" + transfer->host))
        return fail(std::move(transfer), kPrivateRefusal);
      transfer->proxy_addresses = transfer->proxy.proxy.empty()
                                      ? std::vector<sockaddr_storage>()
                                      : resolve_proxy(curl_, transfer->proxy.proxy);
    }
    transfer->headers = curl_.slist_append(nullptr, "Accept: */*");
    transfer->headers = curl_.slist_append(transfer->headers, "Proxy-Connection:");
    transfer->body = HttpBody();
    CURL* easy = transfer->easy;
    curl_.set(easy, CURLOPT_URL, transfer->url.c_str());
    curl_.set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_.set(easy, CURLOPT_HTTPGET, 1L);
    curl_.set(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_.set(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_.set(easy, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy means direct, and keeps libcurl from reading proxy variables on its own.
    curl_.set(easy, CURLOPT_PROXY, transfer->proxy.proxy.c_str());
    curl_.set(easy, CURLOPT_NOPROXY, transfer->proxy.no_proxy.c_str());
    curl_.set(easy, CURLOPT_CONNECTTIMEOUT_MS,
              static_cast<long>(transfer->limits.connect_timeout.count()));
    curl_.set(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_.set(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_.set(easy, CURLOPT_LOW_SPEED_TIME,
              static_cast<long>(transfer->limits.stall_timeout.count()));
    curl_.set(easy, CURLOPT_MAXFILESIZE_LARGE,
              static_cast<curl_off_t>(transfer->limits.max_body_bytes));
    // Nothing survives a download: no reused connection, no resumed TLS session.
    curl_.set(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_.set(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_.set(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_.set(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_.set(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_.set(easy, CURLOPT_OPENSOCKETDATA, transfer.get());
    curl_.set(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_.set(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_.set(easy, CURLOPT_ERRORBUFFER, transfer->error);
    if (curl_.multi_add_handle(multi_, easy) != CURLM_OK)
      return fail(std::move(transfer), "the transfer cannot start");
    active_[easy] = std::move(transfer);
  }

  void hop_ended(CURL* easy, CURLcode result) {
    auto found = active_.find(easy);
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    active_.erase(found);
    curl_.multi_remove_handle(multi_, easy);
    if (result != CURLE_OK) {
      if (transfer->too_large || result == CURLE_FILESIZE_EXCEEDED) {
        return fail(std::move(transfer), "the body is larger than the limit");
      }
      if (transfer->out_of_memory) return fail(std::move(transfer), "out of memory for the body");
      if (transfer->refused_private) return fail(std::move(transfer), kPrivateRefusal);
      std::string error =
          transfer->error[0] != '\0' ? transfer->error : curl_.easy_strerror(result);
      return fail(std::move(transfer), std::move(error));
    }
    long status = 0;
    char* location = nullptr;
    curl_.get(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_.get(easy, CURLINFO_REDIRECT_URL, &location);
    const bool redirect = location != nullptr && (status == 301 || status == 302 || status == 303 ||
                                                  status == 307 || status == 308);
    if (!redirect) {
      HttpDone done = std::move(transfer->done);
      HttpResponse response;
      response.ok = true;
      response.body = std::move(transfer->body);
      transfer.reset();
      return done(std::move(response));
    }
    if (transfer->redirects == kMaxRedirects)
      return fail(std::move(transfer), "too many redirects");
    std::string next, scheme, host, error;
    if (!check_url(curl_, location, &scheme, &host, &next, &error))
      return fail(std::move(transfer), "redirect refused: " + error);
    transfer->release_hop();
    transfer->url = std::move(next);
    transfer->scheme = std::move(scheme);
    transfer->host = std::move(host);
    ++transfer->redirects;
    start_hop(std::move(transfer));
  }

  const CurlLibrary& curl_;
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> pending_;
  std::map<CURL*, std::unique_ptr<Transfer>> active_;  // touched by the network thread only
};

}  // namespace

void http_get_bytes(const std::string& url, const HttpLimits& limits, HttpDone done) {
  std::string error;
  const CurlLibrary* curl = curl_library(&error);
  auto transfer = std::make_unique<Transfer>();
  if (curl == nullptr ||
      !check_url(*curl, url, &transfer->scheme, &transfer->host, &transfer->url, &error)) {
    HttpResponse response;
    response.error = std::move(error);
    done(std::move(response));
    return;
  }
  transfer->curl = curl;
  transfer->limits = limits;
  transfer->deadline = Clock::now() + limits.total_timeout;
  transfer->done = std::move(done);
  NetworkLoop::instance(*curl).submit(std::move(transfer));
}

}  // namespace lv
