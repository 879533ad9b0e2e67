// A small HTTP/1.1 server on a loopback address (127.0.0.1 unless told) for tests and benchmarks of
// the download code: real sockets, one thread per connection, one response per connection
// ("Connection: close").
//
// Routes match by the longest path prefix; a request that matches none gets 404. Every request's
// head is recorded so tests can check what the client sent. Handlers run on connection threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lv::testing {

struct TestRequest {
  std::string method;
  std::string target;  // as sent: a path, or a whole address when the server is used as a proxy
  std::string path;    // the path part of the target
  std::vector<std::pair<std::string, std::string>> headers;
};

struct TestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Without a Content-Length the body ends when the connection closes.
  bool send_length = true;
  // Send the head and `body` (without a length), then nothing until the server stops.
  bool stall = false;
  // When set, sent in place of `body` without copying it (large benchmark bodies).
  std::shared_ptr<const std::string> shared_body;
};

using TestHandler = std::function<TestResponse(const TestRequest&)>;

class TestHttpServer {
 public:
  // Listens at once on `host`, an IPv4 address of this machine; aborts the test process if it
  // cannot.
  explicit TestHttpServer(const std::string& host = "127.0.0.1");
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://<host>:<port>" followed by `path`.
  std::string url(const std::string& path) const;

  void route(const std::string& prefix, TestHandler handler);
  // A fixed answer for one prefix.
  void serve(const std::string& prefix, TestResponse response);

  std::vector<TestRequest> requests() const;

 private:
  void accept_loop();
  void handle(int fd);

  std::string host_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::map<std::string, TestHandler> routes_;
  std::vector<TestRequest> requests_;
  std::condition_variable idle_;
  std::vector<int> open_fds_;
};

}  // namespace lv::testing
