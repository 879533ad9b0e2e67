/*
 * Exercises http_get_bytes end to end against in-process loopback servers, a spawned openssl
 * server for TLS, and GSettings for the desktop proxy, and also checks HttpBody's chunk sharing.
 * fetch blocks on a future until the response arrives, so each test reads results in order. Each
 * test starts with the proxy and CGI variables cleared and gets them back through ScopedEnv. The
 * suite points GSettings at a keyfile in a temporary folder, which the TLS test also uses for its
 * key and certificate.
 */
#include "host/http/http.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "host/http/http_test_server.h"

extern char** environ;

namespace lv {
namespace {

using testing::TestHttpServer;
using testing::TestRequest;
using testing::TestResponse;

// The callback runs on the network thread, or inline for refused addresses; future.get waits for
// it, so the promise on this stack outlives every use.
HttpResponse fetch(const std::string& url, const HttpLimits& limits = {}) {
  std::promise<HttpResponse> promise;
  std::future<HttpResponse> future = promise.get_future();
  http_get_bytes(url, limits,
                 [&promise](HttpResponse response) { promise.set_value(std::move(response)); });
  return future.get();
}

std::string text(const HttpBody& body) { return std::string(body.begin(), body.end()); }

// Sets or clears environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  // Puts the names back in the order they were set, each to the value it had before set touched
  // it.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = getenv(name.c_str());
    // A variable that was missing is saved as nullopt, so the destructor unsets it.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class HttpGetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The desktop's proxy settings come from a private settings store, so the machine's own
    // configuration cannot reroute these requests.
    char pattern[] = "/tmp/lv-http-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; the path is kept for TearDownTestSuite and for the
    // certificate test.
    config_ = mkdtemp(pattern);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    // Together with the keyfile backend, this keeps settings written by the desktop-proxy test
    // inside the temporary folder.
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // The GNOME resolver reads only those settings (libproxy would also read the proxy variables).
    setenv("GIO_USE_PROXY_RESOLVER", "gnome", 1);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(config_); }

  void SetUp() override {
    // Every proxy variable and REQUEST_METHOD is cleared so the outer environment cannot steer a
    // test; env_ restores them afterwards.
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                             "no_proxy", "ALL_PROXY", "all_proxy", "REQUEST_METHOD"}) {
      env_.set(name, std::nullopt);
    }
  }

  static inline std::filesystem::path config_;
  // env_ is declared before server_, so the server is torn down first and the variables are
  // restored last.
  ScopedEnv env_;
  TestHttpServer server_;
};

TEST_F(HttpGetTest, TakesTheWholeBodyAndSendsOnlyAccept) {
  // 300000 bytes is above 256 KiB, so the body is received into chunk memory; i*7 makes
  // neighbouring bytes differ, so a shifted or truncated copy fails the comparison.
  std::string picture(300000, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7);
  server_.serve("/pic", {200, {{"Content-Type", "image/jpeg"}}, picture});
  HttpResponse response = fetch(server_.url("/pic"));
  ASSERT_TRUE(response.ok) << response.error;
  EXPECT_EQ(text(response.body), picture);

  ASSERT_EQ(server_.requests().size(), 1u);
  const TestRequest request = server_.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/pic");
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) {
    names.push_back(name);
    if (name == "Accept") {
      EXPECT_EQ(value, "*/*");
    }
  }
  // Both the order and the exact set matter: only Host and Accept, with no user agent or encoding
  // header.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept"}));
}

TEST_F(HttpGetTest, TakesTheBodyOfAnErrorAnswerAndOfAnAnswerWithoutLength) {
  server_.serve("/err", {500, {}, "<html>oops</html>"});
  // Without a length, the body ends when the server closes the connection.
  server_.serve("/nolength", {200, {}, "until close", /*send_length=*/false});
  server_.serve("/empty", {200, {}, ""});
  EXPECT_EQ(text(fetch(server_.url("/err")).body), "<html>oops</html>");
  EXPECT_EQ(text(fetch(server_.url("/nolength")).body), "until close");
  HttpResponse empty = fetch(server_.url("/empty"));
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.body.empty());
}

TEST_F(HttpGetTest, RefusesAddressesThatAreNotHttpBeforeConnecting) {
  for (const char* url :
       {"", "/home/me/a.jpg", "data:image/png;base64,AAAA", "blob:https://x.com/1",
        "ftp://127.0.0.1/a", "file:///etc/hostname", "HTTP//x"}) {
    // Each address fails the scheme or host check, so done must have run before http_get_bytes
    // returns.
    bool called_inline = false;
    http_get_bytes(url, {}, [&](HttpResponse response) {
      called_inline = true;
      EXPECT_FALSE(response.ok) << url;
    });
    EXPECT_TRUE(called_inline) << url;
  }
}

// "/hop/N" redirects to "/hop/N-1" (alternating absolute and relative addresses and the redirect
// codes) until "/hop/0", which answers the picture.
void chain(TestHttpServer& server) {
  server.route("/hop/", [&server](const TestRequest& request) {
    // The path after "/hop/" is the number of hops left.
    const int left = std::stoi(request.path.substr(5));
    if (left == 0) return TestResponse{200, {}, "end of chain"};
    static const int kCodes[] = {301, 302, 303, 307, 308};
    const std::string next = "/hop/" + std::to_string(left - 1);
    // For /hop/10, 10 % 5 is 0, giving a 301 to the relative /hop/9; /hop/9 answers 308 with an
    // absolute address.
    return TestResponse{
        kCodes[left % 5], {{"Location", left % 2 ? server.url(next) : next}}, "moved"};
  });
}

TEST_F(HttpGetTest, FollowsTenRedirectsAndRefusesTheEleventh) {
  chain(server_);
  // Ten redirects plus the final answer make 11 requests.
  HttpResponse ten = fetch(server_.url("/hop/10"));
  ASSERT_TRUE(ten.ok) << ten.error;
  EXPECT_EQ(text(ten.body), "end of chain");
  EXPECT_EQ(server_.requests().size(), 11u);

  HttpResponse eleven = fetch(server_.url("/hop/11"));
  EXPECT_FALSE(eleven.ok);
  EXPECT_EQ(eleven.error, "too many redirects");
  // The second fetch adds /hop/11 through /hop/1, which is eleven more requests.
  EXPECT_EQ(server_.requests().size(), 11u + 11u);  // the twelfth address is never asked for
}

TEST_F(HttpGetTest, ARedirectToAnotherSchemeIsRefused) {
  server_.serve("/to-file", {302, {{"Location", "file:///etc/passwd"}}, ""});
  EXPECT_FALSE(fetch(server_.url("/to-file")).ok);
}

TEST_F(HttpGetTest, ABodyOverTheLimitFailsWithOrWithoutLength) {
  HttpLimits limits;
  limits.max_body_bytes = 1000;
  // Exactly 1000 bytes is allowed; one byte more fails, whether the length is announced or the
  // stream has to be counted.
  server_.serve("/exact", {200, {}, std::string(1000, 'x')});
  server_.serve("/big", {200, {}, std::string(1001, 'x')});
  server_.serve("/big-stream", {200, {}, std::string(5'000'000, 'x'), /*send_length=*/false});
  EXPECT_TRUE(fetch(server_.url("/exact"), limits).ok);
  EXPECT_FALSE(fetch(server_.url("/big"), limits).ok);
  HttpResponse stream = fetch(server_.url("/big-stream"), limits);
  EXPECT_FALSE(stream.ok);
  EXPECT_EQ(stream.error, "the body is larger than the limit");
}

TEST_F(HttpGetTest, AStalledServerFailsAfterTheTimeOut) {
  TestResponse stalled;
  // stall drops Content-Length and, with an empty body, sends only the head before waiting, so
  // only the 300 ms total limit can end the download.
  stalled.stall = true;
  server_.serve("/stall", stalled);
  HttpLimits limits;
  limits.total_timeout = std::chrono::milliseconds(300);
  HttpResponse response = fetch(server_.url("/stall"), limits);
  EXPECT_FALSE(response.ok);
  EXPECT_NE(response.error.find("imed out"), std::string::npos) << response.error;
}

TEST_F(HttpGetTest, AServerThatStopsSendingFailsAtTheStallLimit) {
  TestResponse stalled;
  stalled.stall = true;
  stalled.body = "part of a body";
  server_.serve("/stall", stalled);
  HttpLimits limits;
  // With a 1-second stall limit and the default 300-second total, it is the low-speed check that
  // must cut off the half-sent body.
  limits.stall_timeout = std::chrono::seconds(1);
  HttpResponse response = fetch(server_.url("/stall"), limits);
  EXPECT_FALSE(response.ok);
  // The stall limit, not the total time-out, ended it.
  EXPECT_NE(response.error.find("too slow"), std::string::npos) << response.error;
}

TEST_F(HttpGetTest, ARefusedConnectionFails) {
  int port = 0;
  {
    // The destructor closes the listening socket, so nothing is listening on that port when the
    // fetch runs.
    TestHttpServer gone;
    port = gone.port();
  }
  EXPECT_FALSE(fetch("http://127.0.0.1:" + std::to_string(port) + "/a").ok);
}

// A TLS server whose certificate no authority signed: the download must refuse it.
TEST_F(HttpGetTest, HttpsCertificatesAreVerified) {
  const std::string folder = config_.string();
  const std::string cert = folder + "/cert.pem", key = folder + "/key.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                         "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                         key + " -out " + cert + " >/dev/null 2>&1")
                            .c_str()),
            0);
  int port = 0;
  {
    TestHttpServer probe;  // a port that is free right now
    port = probe.port();
  }
  const std::string accept = "127.0.0.1:" + std::to_string(port);
  const char* argv[] = {"openssl", "s_server",   "-quiet", "-www",      "-accept", accept.c_str(),
                        "-cert",   cert.c_str(), "-key",   key.c_str(), nullptr};
  pid_t server = 0;
  ASSERT_EQ(posix_spawnp(&server, "openssl", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  HttpResponse response;
  // Tries up to 100 times, 50 ms apart (about 5 s), while the error still mentions connecting; the
  // first other answer is the one checked.
  for (int attempt = 0; attempt < 100; ++attempt) {
    response = fetch("https://" + accept + "/");
    if (response.error.find("onnect") == std::string::npos) break;  // the server is up
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The server is stopped and reaped before the checks, so a failed expectation leaves no process
  // behind.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  EXPECT_FALSE(response.ok);
  EXPECT_NE(response.error.find("certificate"), std::string::npos) << response.error;
}

// A site's request reaches no address of the user's own networks: not by its address, not by a
// name, not after a redirect from a public server. The servers run on loopback: 127.0.0.2 counts as
// public here, as a site's machine would (the setting is read at its first use, which is this).
TEST_F(HttpGetTest, ASitesRequestReachesNoPrivateAddress) {
  env_.set("LUMIVANE_PUBLIC_ADDRESSES", "192.0.2.1,127.0.0.2");
  TestHttpServer site("127.0.0.2");
  site.serve("/pic", {200, {}, "public picture"});
  site.serve("/away", {302, {{"Location", server_.url("/pic")}}, ""});
  server_.serve("/pic", {200, {}, "private picture"});
  HttpLimits limits;
  limits.public_addresses_only = true;

  HttpResponse allowed = fetch(site.url("/pic"), limits);
  ASSERT_TRUE(allowed.ok) << allowed.error;
  EXPECT_EQ(text(allowed.body), "public picture");
  const std::string port = std::to_string(server_.port());
  for (const std::string& url :
       {server_.url("/pic"), "http://localhost:" + port + "/pic",
        "http://[::ffff:127.0.0.1]:" + port + "/pic", "http://0.0.0.0:" + port + "/pic",
        "http://127.1:" + port + "/pic", site.url("/away")}) {
    HttpResponse refused = fetch(url, limits);
    EXPECT_FALSE(refused.ok) << url;
    EXPECT_EQ(refused.error, "a site's request for an address of the user's own network") << url;
  }
  EXPECT_TRUE(server_.requests().empty()) << server_.requests().front().target;
  // The site saw /pic and /away; the redirect's target was refused before any connection was made.
  EXPECT_EQ(site.requests().size(), 2u);
  // The program's own requests go anywhere.
  EXPECT_TRUE(fetch(server_.url("/pic")).ok);
}

// The user's proxy may be on their own network; the address the site names may not.
TEST_F(HttpGetTest, ASitesRequestGoesThroughAPrivateProxyToPublicAddressesOnly) {
  TestHttpServer proxy;
  proxy.serve("/", {200, {}, "through the proxy"});
  env_.set("HTTP_PROXY", proxy.url(""));
  HttpLimits limits;
  limits.public_addresses_only = true;
  // pictures.invalid cannot resolve, so success shows the name went to the proxy, which is allowed
  // although it sits on loopback.
  HttpResponse allowed = fetch("http://pictures.invalid/p", limits);
  ASSERT_TRUE(allowed.ok) << allowed.error;
  EXPECT_EQ(text(allowed.body), "through the proxy");
  // Private literals and localhost fail even with a proxy that would answer them.
  for (const char* url : {"http://10.1.2.3/p", "http://[fd00::1]/p", "http://localhost/p"})
    EXPECT_FALSE(fetch(url, limits).ok) << url;
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://pictures.invalid/p");
}

// A second server plays the proxy: it sees whole addresses as request targets.
TEST_F(HttpGetTest, EachHopChoosesItsOwnProxy) {
  TestHttpServer proxy;
  proxy.serve("/p", {200, {}, "through the proxy"});
  server_.serve("/start", {302, {{"Location", "http://pictures.invalid/p"}}, ""});
  env_.set("HTTP_PROXY", proxy.url(""));
  env_.set("NO_PROXY", "127.0.0.1");
  HttpResponse response = fetch(server_.url("/start"));
  ASSERT_TRUE(response.ok) << response.error;
  EXPECT_EQ(text(response.body), "through the proxy");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/start");  // the first hop went direct
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://pictures.invalid/p");
}

TEST_F(HttpGetTest, ProxyVariables) {
  TestHttpServer proxy;
  proxy.serve("/", {200, {}, "proxy"});
  server_.serve("/", {200, {}, "direct"});
  // Both servers answer every path through "/", so the body tells which one was reached.
  const std::string address = server_.url("/a");
  // Each case sets its variables on top of the cleared ones; in the third, the lower-case name
  // points at port 1, so only a win for the upper-case name reaches the proxy.
  struct Case {
    std::vector<std::pair<const char*, std::string>> vars;
    const char* expected;
  } cases[] = {
      {{{"HTTP_PROXY", proxy.url("")}}, "proxy"},
      {{{"http_proxy", proxy.url("")}}, "proxy"},
      {{{"HTTP_PROXY", proxy.url("")}, {"http_proxy", "http://127.0.0.1:1"}}, "proxy"},
      // A CGI request may carry a Proxy header that arrives as HTTP_PROXY: never trust it there.
      {{{"HTTP_PROXY", proxy.url("")}, {"REQUEST_METHOD", "GET"}}, "direct"},
      {{{"http_proxy", proxy.url("")}, {"REQUEST_METHOD", "GET"}}, "direct"},
      {{{"HTTP_PROXY", proxy.url("")}, {"NO_PROXY", "localhost,127.0.0.1"}}, "direct"},
      {{{"HTTP_PROXY", proxy.url("")}, {"no_proxy", "*"}}, "direct"},
      // Only the https variable is set: an http address goes direct.
      {{{"HTTPS_PROXY", proxy.url("")}}, "direct"},
  };
  for (const Case& c : cases) {
    // A fresh ScopedEnv for each case puts the variables back before the next case runs.
    ScopedEnv env;
    for (const auto& [name, value] : c.vars) env.set(name, value);
    HttpResponse response = fetch(address);
    ASSERT_TRUE(response.ok) << response.error;
    EXPECT_EQ(text(response.body), c.expected) << c.vars[0].first << " " << c.vars.size();
  }
}

TEST_F(HttpGetTest, WithoutVariablesTheDesktopProxySettingsApply) {
  TestHttpServer proxy;
  proxy.serve("/", {200, {}, "desktop proxy"});
  server_.serve("/", {200, {}, "direct"});
  // The fixture's keyfile backend and GNOME resolver make these writes the only proxy settings GIO
  // sees.
  GSettings* mode = g_settings_new("org.gnome.system.proxy");
  GSettings* http = g_settings_new("org.gnome.system.proxy.http");
  g_settings_set_string(http, "host", "127.0.0.1");
  g_settings_set_int(http, "port", proxy.port());
  g_settings_set_strv(mode, "ignore-hosts", nullptr);
  g_settings_set_string(mode, "mode", "manual");
  // g_settings_sync flushes the writes before the fetch asks the resolver.
  g_settings_sync();
  HttpResponse response = fetch(server_.url("/a"));
  // Mode is set back to none before the assertions, so a failure does not leave the proxy on for
  // later tests.
  g_settings_set_string(mode, "mode", "none");
  g_settings_sync();
  g_object_unref(http);
  g_object_unref(mode);
  ASSERT_TRUE(response.ok) << response.error;
  EXPECT_EQ(text(response.body), "desktop proxy");
  EXPECT_EQ(text(fetch(server_.url("/a")).body), "direct");
}

}  // namespace
}  // namespace lv

namespace lv {
namespace {

// Bodies of up to half a chunk share chunks; each must keep its own bytes however the others come
// and go, and a chunk's memory must outlive every body in it.
TEST(HttpBodyTest, SharedChunksKeepEveryBodyIntact) {
  std::vector<HttpBody> bodies;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 9; ++i) {
      HttpBody body;
      // Every third body is exactly 1 MiB, half a chunk, which still shares a chunk because the
      // own-chunk test is strictly greater; the rest are 300000 bytes or more, all above 256 KiB.
      const std::size_t size = (i % 3 == 0) ? 1 << 20 : 300'000 + 4097 * i;
      ASSERT_TRUE(body.reserve(size));
      std::string piece(4096, static_cast<char>('a' + i + round));
      for (std::size_t done = 0; done < size; done += piece.size()) {
        // The appends stay within the reserved size, so the buffer never moves while it fills.
        ASSERT_TRUE(body.append(piece.data(), std::min(piece.size(), size - done)));
      }
      bodies.push_back(std::move(body));
    }
    // Dropping the older half frees their shares while later bodies in the same chunks live on: 9
    // bodies become 5, then 14 become 7, then 16 become 8.
    bodies.erase(bodies.begin(), bodies.begin() + static_cast<std::ptrdiff_t>(bodies.size() / 2));
  }
  for (const HttpBody& body : bodies) {
    ASSERT_GE(body.size(), 300'000u);
    // Each body was filled with one letter, so every byte must equal its first.
    EXPECT_EQ(std::count(body.begin(), body.end(), body.data()[0]), static_cast<long>(body.size()));
  }
  HttpBody grown;  // no length known: grows from the heap into chunks, bytes carried along
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(grown.append(&i, sizeof i));
  // Each int is read back at its own offset, after the buffer has moved at each doubling.
  for (int i = 0; i < 5000; ++i) {
    int value = 0;
    std::memcpy(&value, grown.data() + i * sizeof i, sizeof value);
    ASSERT_EQ(value, i);
  }
}

}  // namespace
}  // namespace lv
