/*
 * Runs a minimal HTTP/1.1 server on a loopback port the kernel picks, answering each connection on
 * its own detached thread with one canned or computed response and then closing it. Routes map
 * path prefixes to handlers, and every parsed request is recorded; both live under mutex_, which
 * also guards the list of open sockets. The destructor stops accepting, shuts down open sockets to
 * wake their threads, and waits on idle_ until every handler has removed its socket. A stalled
 * response holds its connection until the client or the destructor ends it.
 */
#include "host/http/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/text/http_reason.h"

namespace lv::testing {
namespace {

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; after a short
    // send the loop sends the rest.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool parse_head(const std::string& head, TestRequest* request) {
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const std::size_t sp1 = first.find(' ');
  // The target lies between the first and last space, so "GET /a HTTP/1.1" gives /a; a line with
  // only one space is refused.
  const std::size_t sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  request->method = first.substr(0, sp1);
  request->target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  request->path = request->target;
  if (const std::size_t scheme = request->path.find("://"); scheme != std::string::npos) {
    const std::size_t slash = request->path.find('/', scheme + 3);
    request->path = slash == std::string::npos ? "/" : request->path.substr(slash);
  }
  // The blank line that ends the head parses as a line without a colon and is skipped; the loop
  // stops when no bytes follow the last CRLF.
  while (line_end != std::string::npos && line_end + 2 < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') ++value;
    request->headers.emplace_back(line.substr(0, colon), line.substr(value));
  }
  return true;
}

}  // namespace

TestHttpServer::TestHttpServer(const std::string& host) : host_(host) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  // Port 0 in the zeroed address lets the kernel choose; getsockname then reads the chosen port
  // back.
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 || listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 512) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("test http server");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::unique_lock<std::mutex> lock(mutex_);
  // Waking each connection's blocking recv or poll lets its thread finish and erase its socket.
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  // Connection threads are detached (a benchmark server sees thousands); wait until all have ended.
  idle_.wait(lock, [this] { return open_fds_.empty(); });
}

std::string TestHttpServer::url(const std::string& path) const {
  return "http://" + host_ + ":" + std::to_string(port_) + path;
}

void TestHttpServer::route(const std::string& prefix, TestHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[prefix] = std::move(handler);
}

void TestHttpServer::serve(const std::string& prefix, TestResponse response) {
  route(prefix, [response](const TestRequest&) { return response; });
}

std::vector<TestRequest> TestHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TestHttpServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The socket is listed under the lock before its thread starts, so the destructor, which runs
    // after accept_loop is joined, sees it and waits for it.
    open_fds_.push_back(fd);
    std::thread([this, fd] { handle(fd); }).detach();
  }
}

void TestHttpServer::handle(int fd) {
  std::string head;
  char buffer[4096];
  // Reads until the blank line; a partial head that fails to parse gets a 404 and is not recorded.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  TestRequest request;
  TestResponse response{404, {}, "not found"};
  if (parse_head(head, &request)) {
    TestHandler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      for (const auto& [prefix, candidate] : routes_) {
        if (request.path.compare(0, prefix.size(), prefix) == 0)
          handler = candidate;  // map order: longest last
      }
    }
    if (handler) response = handler(request);
  }
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(http_reason_phrase(response.status)) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  const std::string& body = response.shared_body ? *response.shared_body : response.body;
  // Without a length the client can find the end only when the connection closes; a stalled answer
  // never announces one.
  if (response.send_length && !response.stall)
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (send_all(fd, out.data(), out.size())) {
    if (response.stall) {
      send_all(fd, body.data(), body.size());
      pollfd wait{fd, POLLIN, 0};
      // Polls every 50 ms until the destructor starts, the client hangs up or reports an error, or
      // a read sees the end of the stream.
      while (!stopping_ && ::poll(&wait, 1, 50) >= 0 && !(wait.revents & (POLLHUP | POLLERR))) {
        if (wait.revents & POLLIN) {
          if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
        }
      }
    } else {
      send_all(fd, body.data(), body.size());
    }
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes away.
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  // Removing the socket and notifying idle_ under the lock lets the destructor's wait see the list
  // shrink.
  std::lock_guard<std::mutex> lock(mutex_);
  open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  ::close(fd);
  idle_.notify_all();
}

}  // namespace lv::testing
