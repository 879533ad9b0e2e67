// The webview set-up on the real engine, in a real window. Needs a display (xvfb-run) and a
// session bus (dbus-run-session); skipped without a display.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "addon/open_webview.h"
#include "platform/window.h"

namespace lv::addon {
namespace {

// A small web site on 127.0.0.1 serving fixed pages, for pages of another origin.
class LoopbackSite {
 public:
  explicit LoopbackSite(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackSite() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      ssize_t n = read(client, buffer, sizeof buffer - 1);
      std::string request(buffer, n > 0 ? n : 0);
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      auto it = pages_.find(path);
      std::string body = it != pages_.end() ? it->second : "";
      std::string response = std::string(it != pages_.end() ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                             "\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
      if (write(client, response.data(), response.size()) < 0) {}
      close(client);
    }
  }

  std::map<std::string, std::string> pages_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Message {
  std::string sender, text;
};

class WebviewWebkitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int argc = 0;
    char** argv = nullptr;
    has_display_ = platform::init(&argc, &argv);
    data_folder_ = std::filesystem::temp_directory_path() / ("lv-webview-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(data_folder_);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(data_folder_); }

  void SetUp() override {
    if (!has_display_) GTEST_SKIP() << "no display";
  }
  void TearDown() override {
    if (window_ && !window_->is_destroyed()) window_->destroy();
  }

  // Opens a window showing `page` from the page protocol, which serves `pages` by path.
  void open(const std::string& path) {
    platform::WindowOptions options;
    options.width = 400;
    options.height = 300;
    window_ = platform::create_window(options);
    shell::WebviewSetup setup;
    setup.message_handler = [this](const shell::WindowPtr&, const std::string& sender,
                                   const std::string& text) { messages_.push_back({sender, text}); };
    setup.protocols = {{"lumivane", [this](const shell::ProtocolRequest& request) {
                          requests_.push_back(request);
                          std::string path = request.address.substr(std::string("lumivane://localhost").size());
                          auto it = pages_.find(path.substr(0, path.find('?')));
                          if (it == pages_.end()) return std::optional<shell::ProtocolResponse>();
                          return std::optional<shell::ProtocolResponse>(it->second);
                        }}};
    setup.address = shell::Address{"lumivane", "lumivane://localhost" + path};
    platform::WebviewError err;
    webview_ = open_webview(window_, std::move(setup), {data_folder_.string()}, &err);
    ASSERT_TRUE(webview_) << err.to_string();
  }

  static shell::ProtocolResponse html(const std::string& body) {
    return shell::ProtocolResponse{200, {{"Content-Type", "text/html"}}, body};
  }

  // Dispatches events until `done` or ten seconds have passed.
  bool wait_for(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) platform::pump_once(false);
    return done();
  }
  bool wait_for_text(const std::string& text) {
    return wait_for([&] {
      for (const auto& m : messages_)
        if (m.text == text) return true;
      return false;
    });
  }
  const Message* find(const std::string& text) {
    for (const auto& m : messages_)
      if (m.text == text) return &m;
    return nullptr;
  }

  static inline bool has_display_ = false;
  static inline std::filesystem::path data_folder_;
  std::map<std::string, shell::ProtocolResponse> pages_;
  std::shared_ptr<platform::Window> window_;
  std::optional<shell::WindowWebview> webview_;
  std::vector<Message> messages_;
  std::vector<shell::ProtocolRequest> requests_;
};

TEST_F(WebviewWebkitTest, SenderIsTheAddressOfTheFrameThatPosted) {
  LoopbackSite site(std::map<std::string, std::string>{
      {"/frame.html",
       "<script>ipc.postMessage('from-frame');"
       "try { parent.ipc.postMessage('through-parent'); } catch (e) {}</script>"}});
  pages_["/"] = html("<iframe src='" + site.origin() + "/frame.html'></iframe>"
                     "<script>ipc.postMessage('from-top')</script>");
  open("/");
  ASSERT_TRUE(wait_for_text("from-top"));
  ASSERT_TRUE(wait_for_text("from-frame"));
  EXPECT_EQ(find("from-top")->sender, "https://lumivane.localhost/");
  EXPECT_EQ(find("from-frame")->sender, site.origin() + "/frame.html");
  EXPECT_EQ(find("through-parent"), nullptr);
  EXPECT_EQ(shell::current_address(*webview_), "https://lumivane.localhost/");
}

TEST_F(WebviewWebkitTest, IpcCannotBeReplacedOrChanged) {
  pages_["/"] = html(R"(<script>
    'use strict';
    const original = window.ipc;
    const attempts = [
      () => { window.ipc = { postMessage() {} }; },
      () => { delete window.ipc; },
      () => { Object.defineProperty(window, 'ipc', { value: 1 }); },
      () => { window.ipc.postMessage = () => {}; },
      () => { window.ipc.extra = 1; },
    ];
    const refused = attempts.filter(a => { try { a(); return false; } catch (e) { return true; } });
    window.chrome.webview.postMessage = () => {};
    ipc.postMessage(['refused', refused.length, window.ipc === original, Object.isFrozen(ipc),
                     Object.keys(window).includes('ipc')].join(' '));
  </script>)");
  open("/");
  ASSERT_TRUE(wait_for_text("refused 5 true true false"))
      << (messages_.empty() ? "no message" : messages_.back().text);
}

TEST_F(WebviewWebkitTest, MouseMessagesAreTakenAndTheEmptyOneArrives) {
  pages_["/"] = html(R"(<script>
    ipc.postMessage('__WEBVIEW_MOUSE_MOVE__');
    ipc.postMessage('__WEBVIEW_LEFT_MOUSE_DOWN__');
    ipc.postMessage('');
    ipc.postMessage({ not: 'a string' });
    ipc.postMessage('\u0000\uffff\ud800 end');
    ipc.postMessage('done');
  </script>)");
  open("/");
  ASSERT_TRUE(wait_for_text("done"));
  std::vector<std::string> texts;
  for (const auto& m : messages_) texts.push_back(m.text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "");
  // Every character arrives; a lone surrogate as U+FFFD.
  EXPECT_EQ(texts[1], std::string("\0\xEF\xBF\xBF\xEF\xBF\xBD end", 11));
  EXPECT_EQ(texts[2], "done");
}

TEST_F(WebviewWebkitTest, LongRequestBodyArrivesWholeAndNonAsciiHeaderValuesAreLeftOut) {
  pages_["/"] = html(R"(<script>
    const body = 'x'.repeat(5000) + 'end';
    fetch('lumivane://localhost/echo', { method: 'POST', body })
      .then(r => r.text().then(t => ipc.postMessage(
          ['fetched', r.status, r.statusText, t, r.headers.get('X-Name'), r.headers.get('X-Ok')].join('|'))))
      .catch(e => ipc.postMessage('failed ' + e));
  </script>)");
  pages_["/echo"] = shell::ProtocolResponse{
      299, {{"Content-Type", "text/plain"}, {"X-Name", "caf\xc3\xa9"}, {"X-Ok", "yes"}}, "echoed"};
  open("/");
  ASSERT_TRUE(wait_for([&] { return !messages_.empty(); }));
  EXPECT_EQ(messages_[0].text, "fetched|299|OK|echoed||yes");
  const shell::ProtocolRequest* post = nullptr;
  for (const auto& r : requests_)
    if (r.method == "POST") post = &r;
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->address, "lumivane://localhost/echo");
  EXPECT_EQ(post->body, std::string(5000, 'x') + "end");
  EXPECT_EQ(post->document_address, "https://lumivane.localhost/");
}

TEST_F(WebviewWebkitTest, WindowCloseFromThePageDestroysTheWindow) {
  pages_["/"] = html("<script>history.pushState({}, '', '/other'); window.close();</script>");
  open("/");
  EXPECT_TRUE(wait_for([&] { return window_->is_destroyed(); }));
}

}  // namespace
}  // namespace lv::addon
