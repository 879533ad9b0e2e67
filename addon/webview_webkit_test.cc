// The webview set-up on the real engine, in a real window. Needs a display (xvfb-run) and a
// session bus (dbus-run-session); skipped without a display.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "addon/open_webview.h"
#include "platform/window/window.h"

namespace lv::addon {
namespace {

// A small web site on 127.0.0.1 serving fixed pages, for pages of another origin.
class LoopbackSite {
 public:
  // Binds a TCP socket to the loopback address with port zero, so the system picks a free port.
  // getsockname then reads that port back for origin(). The serving thread starts last, once fd_
  // and port_ are set.
  explicit LoopbackSite(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The backlog of 16 lets the engine open several connections at once, including ones it may
    // leave unused, without the later ones being refused while serve() handles one.
    listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackSite() {
    // stop_ is set before the socket is shut down. That way a serve() loop that has just accepted
    // a client still leaves at its next check.
    stop_ = true;
    // Shutting down the listening socket wakes a thread blocked in accept with an error, so
    // serve() returns and the join below cannot hang.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The paths asked for so far.
  std::vector<std::string> requested() {
    // The serving thread appends to requested_ under the same mutex, so a copy is returned rather
    // than a reference to the live vector.
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
  }

 private:
  // Handles one connection at a time: it reads a single chunk, answers, then closes, because every
  // response says "Connection: close". A request longer than the 4095 bytes read is seen only in
  // part, which still covers the request line.
  void serve() {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      // accept fails once the destructor shuts the socket down, which ends the thread.
      if (client < 0) return;
      // A connection the engine opens ahead of need may stay idle: it must not hold up the next
      // request, or the site's end, for long.
      timeval patience{2, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      char buffer[4096];
      // Stops at 4095 bytes. A time-out or error gives n of -1, which is treated as an empty
      // request below.
      ssize_t n = read(client, buffer, sizeof buffer - 1);
      std::string request(buffer, n > 0 ? n : 0);
      // The engine may open a connection ahead of need and close it unused.
      if (request.rfind("GET ", 0) != 0) {
        close(client);
        continue;
      }
      // Takes the text between "GET " and the next space. For example, "GET /frame.html HTTP/1.1"
      // gives "/frame.html". Every GET path is recorded, even when it gets a 404.
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_.push_back(path);
      }
      auto it = pages_.find(path);
      std::string body = it != pages_.end() ? it->second : "";
      std::string response =
          std::string(it != pages_.end() ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
          "\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      // A failed write affects only this client: the connection is closed and the loop goes on to
      // the next one.
      if (write(client, response.data(), response.size()) < 0) {
      }
      close(client);
    }
  }

  // Maps a request path such as "/frame.html" to its HTML body; it is only read after
  // construction.
  std::map<std::string, std::string> pages_;
  std::mutex mutex_;
  std::vector<std::string> requested_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One call of the message handler: the reported sender, the text, the activation state, and the
// bytes attached, if any.
struct Message {
  std::string sender, text;
  platform::UserActivation activation;
  std::optional<std::string> attached;
};

// Fixture that opens a real window and webview per test. Both page protocols are served from
// pages_, every protocol request is recorded in requests_, and every posted message is recorded in
// messages_. All of this happens on the test's own thread, through the events that wait_for
// dispatches.
class WebviewWebkitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int argc = 0;
    char** argv = nullptr;
    // has_display_ holds the result of platform::init. Every test is skipped through SetUp when it
    // is false.
    has_display_ = platform::init(&argc, &argv, "org.lumivane.test");
    // The engine takes the user's interface language from here when it first starts.
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    // Naming the folder after the process id keeps concurrent runs from sharing engine data. The
    // storage test's child processes have their own pid and are given their folder through the
    // environment instead.
    data_folder_ =
        std::filesystem::temp_directory_path() / ("lv-webview-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(data_folder_);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(data_folder_); }

  void SetUp() override {
    if (!has_display_) GTEST_SKIP() << "no display";
  }
  void TearDown() override {
    // A test may already have destroyed the window itself, for example through the page's
    // window.close, so the window is only destroyed when that has not happened.
    if (window_ && !window_->is_destroyed()) window_->destroy();
  }

  // Opens a window showing `path` of the page protocol. Both protocols ("lumivane", "asset")
  // serve `pages_` by address (protocol form, without the query).
  void open(const std::string& path) { open(path, data_folder_); }
  // Lets a test add to the set-up before the window is opened.
  std::function<void(shell::WebviewSetup&)> arrange_;
  // The handlers capture this, so they stay valid only while the fixture lives. arrange_ runs
  // after the defaults are filled in, so it can replace the start address or add handlers.
  void open(const std::string& path, const std::filesystem::path& data_folder) {
    platform::WindowOptions options;
    options.width = 400;
    options.height = 300;
    window_ = platform::create_window(options);
    shell::WebviewSetup setup;
    setup.message_handler =
        [this](const shell::WindowPtr&, const std::string& sender, const std::string& text,
               const platform::UserActivation& activation, std::optional<std::string> attached) {
          // Messages are appended in arrival order. Tests index messages_ by position and rely on
          // that order.
          messages_.push_back({sender, text, activation, std::move(attached)});
        };
    shell::ProtocolHandler serve = [this](const shell::ProtocolRequest& request) {
      requests_.push_back(request);
      auto it = pages_.find(request.address.substr(0, request.address.find('?')));
      if (it == pages_.end()) return std::optional<shell::ProtocolResponse>();
      return std::optional<shell::ProtocolResponse>(it->second);
    };
    setup.protocols = {{"lumivane", serve}, {"asset", serve}};
    setup.address = shell::Address{"lumivane", "lumivane://localhost" + path};
    if (arrange_) arrange_(setup);
    platform::WebviewError err;
    webview_ = open_webview(window_, std::move(setup), {data_folder.string()}, &err);
    ASSERT_TRUE(webview_) << err.to_string();
  }

  // Clicks at a point of the window's client area, as a user would.
  void click_in_window(int x, int y) {
    // xdotool works in screen coordinates, so the window's origin is added to the client-area
    // point.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_->native_handle().handle));
    int left = 0, top = 0;
    // The origin of a window that is not yet viewable does not reflect where it will appear, so
    // the click waits until it is.
    wait_for([&] { return gdk_window_is_viewable(gdk); });
    gdk_window_get_origin(gdk, &left, &top);
    // With the window at screen origin (0, 0), click_in_window(200, 150) runs "xdotool mousemove
    // 200 150 click 1", which is the centre of the 400×300 window.
    std::string command = "xdotool mousemove " + std::to_string(left + x) + " " +
                          std::to_string(top + y) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  static shell::ProtocolResponse html(const std::string& body) {
    return shell::ProtocolResponse{200, {{"Content-Type", "text/html"}}, body};
  }

  // Dispatches events until `done` or `seconds` have passed. A web process's first start on a busy
  // two-core machine can take many seconds; the limit costs time only when a test fails.
  bool wait_for(const std::function<bool()>& done, int seconds = 60) {
    // Uses a steady clock so that changes to the wall clock cannot shorten or stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) platform::pump_once(false);
    // done is checked once more after the loop, so a condition met on the last dispatch still
    // counts as success.
    return done();
  }
  bool wait_for_text(const std::string& text, int seconds = 60) {
    return wait_for(
        [&] {
          for (const auto& m : messages_)
            if (m.text == text) return true;
          return false;
        },
        seconds);
  }
  // Returns the first message with this text. The pointer points into messages_, so any later
  // message may invalidate it; tests take these pointers only after their final wait.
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

// The top page is loaded through the lumivane protocol, but its sender is expected in https form.
// The cross-origin frame must be named by the loopback site's origin.
TEST_F(WebviewWebkitTest, SenderIsTheAddressOfTheFrameThatPosted) {
  LoopbackSite site(std::map<std::string, std::string>{
      {"/frame.html",
       "<script>ipc.postMessage('from-frame');"
       "try { parent.ipc.postMessage('through-parent'); } catch (e) {}</script>"}});
  pages_["lumivane://localhost/"] = html("<iframe src='" + site.origin() +
                                         "/frame.html'></iframe>"
                                         "<script>ipc.postMessage('from-top')</script>");
  open("/");
  ASSERT_TRUE(wait_for_text("from-top"));
  ASSERT_TRUE(wait_for_text("from-frame"));
  EXPECT_EQ(find("from-top")->sender, "https://lumivane.localhost");
  EXPECT_EQ(find("from-frame")->sender, site.origin());
  // The frame's access to parent.ipc crosses origins and throws inside the page's try, so that
  // message must never arrive.
  EXPECT_EQ(find("through-parent"), nullptr);
  EXPECT_EQ(shell::current_address(*webview_), "https://lumivane.localhost/");
}

// A site document in every kind of frame, and functions kept across navigations: each message names
// the origin of the document whose script really posted it, never the application's, and none of
// the application's addresses loads or reaches the network.
TEST_F(WebviewWebkitTest, SenderIsTheOriginOfTheDocumentThatReallyPosted) {
  // The site page drives every frame kind itself and posts "done" at the end. Frames whose loads
  // are refused settle through the 1.5-second time-out in settle.
  LoopbackSite site(std::map<std::string, std::string>{{"/", R"(<body><script>
    const frame = (setup) => new Promise((done) => {
      const f = document.createElement('iframe');
      setup(f);
      f.onload = () => done(f);
      document.body.appendChild(f);
    });
    const settle = (f, src) => new Promise((done) => {
      f.onload = done;
      f.src = src;
      setTimeout(done, 1500);
    });
    const post = (w, text) => { try { w.chrome.webview.postMessage(text); } catch (e) {} };
    (async () => {
      post(window, 'top');
      const blank = await frame(() => {});
      post(blank.contentWindow, 'about:blank');
      const kept = blank.contentWindow.chrome.webview.postMessage;
      await settle(blank, 'https://lumivane.localhost/');
      kept('kept across a load of the https form');
      post(blank.contentWindow, 'after a load of the https form');
      const second = await frame(() => {});
      const kept2 = second.contentWindow.chrome.webview.postMessage;
      await settle(second, 'lumivane://localhost/');
      kept2('kept across a load of the protocol');
      post(second.contentWindow, 'after a load of the protocol');
      await frame((f) => { f.srcdoc = '<script>chrome.webview.postMessage("srcdoc")</scr' + 'ipt>'; });
      await frame((f) => { f.src = 'data:text/html,<script>chrome.webview.postMessage("data")</scr' + 'ipt>'; });
      const blob = new Blob(['<script>chrome.webview.postMessage("blob")</scr' + 'ipt>'], { type: 'text/html' });
      await frame((f) => { f.src = URL.createObjectURL(blob); });
      await frame((f) => {
        f.sandbox = 'allow-scripts allow-same-origin';
        f.srcdoc = '<script>chrome.webview.postMessage("sandboxed, same origin allowed")</scr' + 'ipt>';
      });
      await frame((f) => {
        f.sandbox = 'allow-scripts';
        f.srcdoc = '<script>chrome.webview.postMessage("sandboxed")</scr' + 'ipt>';
      });
      const http = await frame(() => {});
      await settle(http, 'http://lumivane.localhost:' + location.port + '/');
      post(http.contentWindow, 'after a load of the http form');
      const web = 'http://lumivane.localhost:' + location.port + '/picture';
      await new Promise((done) => { const i = new Image(); i.onload = i.onerror = done; i.src = web; });
      await fetch(web, { mode: 'no-cors' }).catch(() => {});
      history.pushState({}, '', '/lumivane.localhost');
      post(window, 'after pushState');
      post(window, 'done');
    })();
  </script>)"}});
  // The top document comes from the loopback site instead of the application protocol, so every
  // expected sender is the site's origin or "null".
  arrange_ = [&](shell::WebviewSetup& setup) {
    setup.address = shell::Address{"http", site.origin() + "/"};
  };
  open("/");
  // Frames whose loads are refused settle only on their time-outs: slow on a busy machine.
  ASSERT_TRUE(wait_for_text("done", 60));
  // "null" is how an opaque origin is serialized: the data: frame and the sandboxed frame without
  // allow-same-origin each get one.
  const std::string null = "null";
  struct Case {
    std::string text, sender;
  } cases[] = {
      {"top", site.origin()},
      {"about:blank", site.origin()},
      {"kept across a load of the https form", site.origin()},
      {"kept across a load of the protocol", site.origin()},
      {"srcdoc", site.origin()},
      {"data", null},
      {"blob", site.origin()},
      {"sandboxed, same origin allowed", site.origin()},
      {"sandboxed", null},
      {"after pushState", site.origin()},
  };
  for (const auto& c : cases) {
    const Message* m = find(c.text);
    ASSERT_NE(m, nullptr) << c.text;
    EXPECT_EQ(m->sender, c.sender) << c.text;
  }
  // The posts made after the app-address loads are not required to arrive. If any does arrive, it
  // must not be credited to the application.
  for (const auto& m : messages_) EXPECT_NE(m.sender, "https://lumivane.localhost") << m.text;
  // The streamed front() is evaluated only when the expectation fails, that is when requests_ is
  // not empty, so it always has an element.
  EXPECT_TRUE(requests_.empty()) << requests_.front().address;
  // The picture and fetch go to lumivane.localhost on the site's port. The site must see only its
  // own "/" request, so those loads never reach it.
  for (const std::string& path : site.requested()) EXPECT_EQ(path, "/");
}

// The engine's transient activation, read where the page cannot change it: a script alone has
// none; a click gives one, the same for every message until the next click. The view's real
// presses travel with each message, and only the display's input raises them: a script's clicks,
// keys and touches do not.
TEST_F(WebviewWebkitTest, MessagesCarryThePostersUserActivation) {
  // The page overrides navigator.userActivation to claim it is active, and it fires synthetic
  // click, mouse, key and touch events. None of these may show up in the reported activation.
  LoopbackSite site(std::map<std::string, std::string>{{"/", R"(<body style='margin:0'>
    <button id=b style='width:100vw;height:100vh'>go</button><script>
    Object.defineProperty(navigator, 'userActivation', { value: { isActive: true } });
    let n = 0;
    b.onclick = () => { n++; ipc.postMessage('click ' + n); ipc.postMessage('again ' + n); };
    b.click();
    for (const type of ['mousedown', 'keydown', 'touchstart'])
      b.dispatchEvent(new Event(type, { bubbles: true }));
    b.focus();
    ipc.postMessage('ready');
  </script>)"}});
  arrange_ = [&](shell::WebviewSetup& setup) {
    setup.address = shell::Address{"http", site.origin() + "/"};
  };
  open("/");
  ASSERT_TRUE(wait_for_text("ready"));
  // The script's own b.click() ran before "ready" was posted, yet the state must remain inactive
  // with no presses counted.
  EXPECT_FALSE(find("ready")->activation.active);
  ASSERT_NE(find("ready")->activation.input, nullptr);
  EXPECT_EQ(find("ready")->activation.presses, 0u);
  // The button fills the whole viewport, so the window's centre lands on it.
  click_in_window(200, 150);
  ASSERT_TRUE(wait_for_text("again 2"));  // the script's click() was number 1
  click_in_window(200, 150);
  ASSERT_TRUE(wait_for_text("again 3"));
  const Message* first = find("click 2");
  const Message* second = find("click 3");
  // Each click and its following "again" message share the same press count and the same id. A
  // second real click raises the count to 2 and gives a new id.
  EXPECT_EQ(first->activation.presses, 1u);
  EXPECT_EQ(find("again 2")->activation.presses, 1u);
  EXPECT_EQ(second->activation.presses, 2u);
  // input is compared as a pointer: both messages refer to the same input object.
  EXPECT_EQ(second->activation.input, first->activation.input);
  ASSERT_TRUE(first->activation.active);
  ASSERT_TRUE(second->activation.active);
  EXPECT_EQ(find("again 2")->activation.id, first->activation.id);
  EXPECT_NE(second->activation.id, first->activation.id);
  EXPECT_FALSE(first->activation.id.empty());
}

TEST_F(WebviewWebkitTest, IpcCannotBeReplacedOrChanged) {
  // In strict mode a refused assignment, delete or definition throws, so each of the five attempts
  // counts as refused only if it throws. The expected text also requires that window.ipc is still
  // the same object, that it is frozen, and that it is not an enumerable property of window.
  pages_["lumivane://localhost/"] = html(R"(<script>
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
  // On failure, the message shows the last text received, or says that nothing arrived.
  ASSERT_TRUE(wait_for_text("refused 5 true true false"))
      << (messages_.empty() ? "no message" : messages_.back().text);
}

TEST_F(WebviewWebkitTest, WindowHookSeesSizeAndDestroy) {
  pages_["lumivane://localhost/"] = html("<script>ipc.postMessage('ready')</script>");
  open("/");
  ASSERT_TRUE(wait_for_text("ready"));
  std::vector<platform::WindowHookMessage> seen;
  const platform::NativeHandle handle = window_->native_handle();
  // Hook id 1 is installed only after "ready", so the hook sees the resize but not the window's
  // first layout.
  ASSERT_TRUE(platform::set_window_subclass(
      handle, 1, [&](const platform::WindowHookMessage& m) { seen.push_back(m); }));
  gtk_window_resize(GTK_WINDOW(handle.handle), 500, 350);
  ASSERT_TRUE(wait_for([&] {
    for (const auto& m : seen)
      if (m.kind == platform::WindowHookMessage::Kind::kSize && m.client_width == 500 &&
          m.client_height == 350 &&
          m.size_state == platform::WindowHookMessage::SizeState::kRestored)
        return true;
    return false;
  }));
  // seen is cleared first so that back() below can only be a message produced by destroy.
  seen.clear();
  window_->destroy();
  // No events are dispatched between destroy and this check, so the destroy notification must be
  // delivered before destroy returns.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().kind, platform::WindowHookMessage::Kind::kDestroy);
  // Once the window is destroyed, installing a hook on its old handle must fail.
  EXPECT_FALSE(platform::set_window_subclass(handle, 1, [](const platform::WindowHookMessage&) {}));
}

// Eight posts are made but five must arrive. The two mouse marker strings and the non-string
// object are dropped; every other text arrives whole.
TEST_F(WebviewWebkitTest, MessagesArriveWholeExceptTheMouseOnes) {
  pages_["lumivane://localhost/"] = html(R"(<script>
    ipc.postMessage('__WEBVIEW_MOUSE_MOVE__');
    ipc.postMessage('__WEBVIEW_LEFT_MOUSE_DOWN__');
    ipc.postMessage('');
    ipc.postMessage({ not: 'a string' });
    ipc.postMessage('\u0000\uffff\ud800 end');
    ipc.postMessage('y'.repeat(10 * 1024 * 1024));
    ipc.postMessage(navigator.language);
    ipc.postMessage('done');
  </script>)");
  open("/");
  ASSERT_TRUE(wait_for_text("done"));
  std::vector<std::string> texts;
  for (const auto& m : messages_) texts.push_back(m.text);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "");
  // Every character arrives; a lone surrogate as U+FFFD.
  EXPECT_EQ(texts[1], std::string("\0\xEF\xBF\xBF\xEF\xBF\xBD end", 11));
  EXPECT_EQ(texts[2], std::string(10 * 1024 * 1024, 'y'));
  // The language comes from the LC_ALL value set in SetUpTestSuite before the engine first
  // started.
  EXPECT_EQ(texts[3], "zh-CN");
  EXPECT_EQ(texts[4], "done");
}

TEST_F(WebviewWebkitTest, BytesAttachedToAMessageArriveExactlyBesideIt) {
  pages_["lumivane://localhost/"] = html(R"(<script>
    ipc.postMessage('view', new Uint8Array([0, 255, 10, 7]).subarray(1, 3));
    ipc.postMessage('buffer', new Uint8Array([0, 1, 2]).buffer);
    ipc.postMessage('empty', new Uint8Array(0));
    ipc.postMessage('wide', new Uint16Array([0x4241]));
    ipc.postMessage('large', new TextEncoder().encode('\u00e9'.repeat(3 * 1024 * 1024)));
    ipc.postMessage('a text', 'not bytes');
    ipc.postMessage('none');
    ipc.postMessage('done');
  </script>)");
  open("/");
  ASSERT_TRUE(wait_for_text("done"));
  std::string large;
  // TextEncoder writes é as the two bytes C3 A9, so the expected attachment is 6 MiB.
  for (int i = 0; i < 3 * 1024 * 1024; ++i) large += "\xC3\xA9";
  // The view attachment carries only the viewed part. subarray(1, 3) of [0, 255, 10, 7] gives the
  // bytes 255 and 10. An empty array still counts as an attachment, while a second argument that
  // is a string does not.
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
      {"view", std::string("\xFF\n")},
      {"buffer", std::string("\0\1\2", 3)},
      {"empty", std::string()},
      {"wide", std::string("AB")},
      {"large", large},
      {"a text", std::nullopt},
      {"none", std::nullopt},
  };
  for (const auto& [text, bytes] : expected) {
    const Message* m = find(text);
    ASSERT_NE(m, nullptr) << text;
    // "empty" passes only when an attachment is present and also equals the empty string.
    EXPECT_EQ(m->attached.has_value(), bytes.has_value()) << text;
    if (bytes && m->attached) {
      // EXPECT_TRUE is used rather than EXPECT_EQ so that a failure does not print the
      // multi-megabyte values.
      EXPECT_TRUE(*m->attached == *bytes) << text;
    }
  }
}

TEST_F(WebviewWebkitTest, ATextHandedBesideAScriptReachesThePageWholeAndInOrder) {
  pages_["lumivane://localhost/"] = html(R"(<script>
    window.got = (t) => ipc.postMessage(typeof t + ':' + t);
    ipc.postMessage('ready');
  </script>)");
  open("/");
  ASSERT_TRUE(wait_for_text("ready"));
  platform::Webview& view = *webview_->webview;
  // Holds a NUL, both quote kinds, a backslash, a closing script tag, a line separator and
  // multi-byte characters. Each of these would end or break a literal if the text were pasted into
  // script source.
  const std::string odd =
      std::string(1, '\0') + "\"'\\</script>\xE2\x80\xA8 \xC3\xA9 \xF0\x9D\x84\x9E";
  // 12 MiB ends in a two-byte character, so a text cut short or split inside a character shows up
  // in the comparison.
  const std::string large = std::string(12 * 1024 * 1024, 'z') + "\xC3\xA9";
  ASSERT_TRUE(view.execute_script("ipc.postMessage('first')").ok());
  ASSERT_TRUE(view.execute_script_with_text("(t) => got(t)", odd).ok());
  ASSERT_TRUE(view.execute_script_with_text("(t) => got(t)", "").ok());
  // A script that yields no function runs and takes nothing; the next ones still run.
  ASSERT_TRUE(view.execute_script_with_text("ipc.postMessage('no function')", "x").ok());
  ASSERT_TRUE(view.execute_script_with_text("(t) => got(t)", large).ok());
  ASSERT_TRUE(view.execute_script("ipc.postMessage('last')").ok());
  ASSERT_TRUE(wait_for_text("last", 30));
  std::vector<std::string> texts;
  for (const auto& m : messages_) texts.push_back(m.text);
  // texts[0] is "ready". The six scripts run in the order they were handed over, and each adds
  // exactly one message.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[1], "first");
  // typeof must report "string" for every text: each one reaches the function as a string
  // argument, never as parsed code.
  EXPECT_TRUE(texts[2] == "string:" + odd);
  EXPECT_EQ(texts[3], "string:");
  EXPECT_EQ(texts[4], "no function");
  EXPECT_TRUE(texts[5] == "string:" + large) << texts[5].size();
  EXPECT_EQ(texts[6], "last");
}

TEST_F(WebviewWebkitTest, LongRequestBodyArrivesWholeAndNonAsciiHeaderValuesAreLeftOut) {
  pages_["lumivane://localhost/"] = html(R"(<script>
    const body = 'x'.repeat(5000) + 'end';
    fetch('lumivane://localhost/echo', { method: 'POST', body })
      .then(r => r.text().then(t => ipc.postMessage(
          ['fetched', r.status, r.statusText, t, r.headers.get('X-Name'), r.headers.get('X-Ok')].join('|'))))
      .catch(e => ipc.postMessage('failed ' + e));
  </script>)");
  // Status 299 with a non-standard reason. The X-Name value is not ASCII and must not reach the
  // page, so headers.get returns null, which join turns into an empty field.
  pages_["lumivane://localhost/echo"] = shell::ProtocolResponse{
      299, {{"Content-Type", "text/plain"}, {"X-Name", "caf\xc3\xa9"}, {"X-Ok", "yes"}}, "echoed"};
  open("/");
  ASSERT_TRUE(wait_for([&] { return !messages_.empty(); }));
  // The page is expected to see "OK" as the status text for status 299.
  EXPECT_EQ(messages_[0].text, "fetched|299|OK|echoed||yes");
  const shell::ProtocolRequest* post = nullptr;
  for (const auto& r : requests_)
    if (r.method == "POST") post = &r;
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->address, "lumivane://localhost/echo");
  EXPECT_EQ(post->body, std::string(5000, 'x') + "end");
  // A request records the document that made it, in https form, even though the request itself
  // uses the protocol address.
  EXPECT_EQ(post->document_address, "https://lumivane.localhost/");
}

TEST_F(WebviewWebkitTest, ApplicationPageShowsAndFetchesLocalFiles) {
  pages_["lumivane://localhost/"] = html(R"(<img id=pic src="asset://localhost/%2Ftmp%2Fpic.svg">
    <script>
    pic.onload = () => fetch('asset://localhost/%2Ftmp%2Fpic.svg')
        .then(r => r.text()).then(t => ipc.postMessage('fetched ' + t.length))
        .catch(e => ipc.postMessage('failed ' + e));
    pic.onerror = () => ipc.postMessage('no picture');
    </script>)");
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  // The key stays percent-encoded, because the handler matches the address as the engine sends it.
  // The CORS header lets the application page read the fetched body.
  pages_["asset://localhost/%2Ftmp%2Fpic.svg"] = shell::ProtocolResponse{
      200,
      {{"Content-Type", "image/svg+xml"}, {"Access-Control-Allow-Origin", "lumivane://localhost"}},
      svg};
  open("/");
  ASSERT_TRUE(wait_for([&] { return !messages_.empty(); }));
  // The SVG is ASCII only, so the length of the text the page fetched equals the byte count of
  // svg.
  EXPECT_EQ(messages_[0].text, "fetched " + std::to_string(svg.size()));
  // Every request to the asset protocol, both the image and the fetch, must name the application
  // page as its document.
  for (const auto& request : requests_) {
    if (request.address.rfind("asset:", 0) != 0) continue;
    EXPECT_EQ(request.document_address, "https://lumivane.localhost/");
  }
}

TEST_F(WebviewWebkitTest, PopupIsAnUnrelatedViewWhoseMessagesNeverReachTheOpener) {
  LoopbackSite site(std::map<std::string, std::string>{
      {"/popup.html",
       "<script>window.chrome.webview.postMessage('from-popup');"
       "try { opener.ipc.postMessage('through-opener') } catch (e) {}</script>"}});
  // A null result from window.open means the page gets no handle to the popup; the test expects
  // "opened true".
  pages_["lumivane://localhost/"] = html(
      "<body style='margin:0'><button id=b style='width:100vw;height:100vh'>open</button><script>"
      "b.onclick = () => ipc.postMessage('opened ' + (window.open('" +
      site.origin() + "/popup.html') === null)); ipc.postMessage('ready')</script>");
  open("/");
  ASSERT_TRUE(wait_for_text("ready"));
  click_in_window(200, 150);  // a user's click: the engine lets only those open windows
  ASSERT_TRUE(wait_for_text("opened true"));
  // Long enough for the popup to load and post.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  // The messages checked next must be absent, so there is no event to wait for; events are
  // dispatched for a fixed time instead.
  wait_for([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(find("from-popup"), nullptr);
  EXPECT_EQ(find("through-opener"), nullptr);
  // Finds the popup among all top-level windows by its web view's address, and destroys it so it
  // does not outlive the test.
  GList* toplevels = gtk_window_list_toplevels();
  int popups = 0;
  for (GList* it = toplevels; it != nullptr; it = it->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child) &&
        g_str_has_suffix(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child)), "/popup.html")) {
      ++popups;
      gtk_widget_destroy(GTK_WIDGET(it->data));
    }
  }
  g_list_free(toplevels);
  EXPECT_EQ(popups, 1);
}

// A window with a drag source offering one file, and a pointer that drags from it as a user would.
class FileDragTest : public WebviewWebkitTest {
 protected:
  void SetUp() override {
    WebviewWebkitTest::SetUp();
    // A skip inside SetUp only marks the test. Returning here keeps the drag set-up from running
    // without a display.
    if (IsSkipped()) return;
    arrange_ = [this](shell::WebviewSetup& setup) {
      setup.file_drop_handler = [this](const shell::WindowPtr&, const shell::FileDropEvent& event) {
        drops_.push_back(event);
        return true;
      };
    };
    pages_["lumivane://localhost/"] = html("<script>ipc.postMessage('ready')</script>");
    open("/");
    ASSERT_TRUE(wait_for_text("ready"));
    // With the webview window at the screen origin, the drag paths' screen points fall inside it.
    // For example, (200, 150) lies within its 400×300 area.
    gtk_window_move(GTK_WINDOW(window_->native_handle().handle), 0, 0);

    // The source window sits at x 600 with a width of 200, so the drag's start point (700, 100) is
    // inside it and outside the webview window.
    source_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(source_window_), 600, 0);
    gtk_window_set_default_size(GTK_WINDOW(source_window_), 200, 200);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source_window_), box);
    GtkTargetEntry uri_list = {const_cast<char*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    using DataGet = void (*)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint);
    // A capture-less lambda converts to the function pointer that G_CALLBACK needs. It hands over
    // a single URI whose space is percent-encoded; the drop events must carry it decoded, as
    // "/tmp/a b.jpg".
    DataGet data_get = [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
      gchar* uris[] = {const_cast<gchar*>("file:///tmp/a%20b.jpg"), nullptr};
      gtk_selection_data_set_uris(data, uris);
    };
    g_signal_connect(box, "drag-data-get", G_CALLBACK(data_get), nullptr);
    gtk_widget_show_all(source_window_);
    // The window must be on screen before the pointer can press inside it.
    wait_for([&] { return gtk_widget_get_mapped(source_window_); });
  }
  void TearDown() override {
    if (source_window_ != nullptr) gtk_widget_destroy(source_window_);
    WebviewWebkitTest::TearDown();
  }

  // Presses in the source, moves through `path` (screen points) and releases at the last one,
  // dispatching events all along.
  void drag(const std::vector<std::pair<int, int>>& path) {
    // The press starts at the source's centre. Each move is preceded by a short sleep so that GTK
    // sees separate motion events.
    std::string command = "xdotool mousemove 700 100 mousedown 1";
    for (const auto& [x, y] : path)
      command += " sleep 0.15 mousemove " + std::to_string(x) + " " + std::to_string(y);
    command += " sleep 0.3 mouseup 1";
    auto done = std::make_shared<std::atomic<bool>>(false);
    // xdotool blocks until the whole gesture is done. It runs on its own thread so that this
    // thread can keep dispatching the drag events; if it did not, the drag would never progress.
    std::thread pointer([command, done] {
      if (std::system(command.c_str()) != 0) {
      }
      *done = true;
    });
    wait_for([&] { return done->load(); });
    pointer.join();
    // Events are dispatched for another half second so that drop events arriving after the release
    // are still recorded.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    wait_for([&] { return std::chrono::steady_clock::now() > until; });
  }

  GtkWidget* source_window_ = nullptr;
  std::vector<shell::FileDropEvent> drops_;
};

TEST_F(FileDragTest, DraggedOverAndDroppedGivesHoveredThenDropped) {
  // The path leaves the source at (650, 100) and enters the window at (300, 150), then ends inside
  // it. The several moves inside must still give only one hovered event before the drop.
  drag({{650, 100}, {300, 150}, {200, 150}, {190, 140}});
  using K = shell::FileDropEvent::Kind;
  ASSERT_EQ(drops_.size(), 2u);
  EXPECT_EQ(drops_[0].kind, K::kHovered);
  EXPECT_EQ(drops_[0].paths, std::vector<std::string>{"/tmp/a b.jpg"});
  EXPECT_EQ(drops_[1].kind, K::kDropped);
  EXPECT_EQ(drops_[1].paths, std::vector<std::string>{"/tmp/a b.jpg"});
}

TEST_F(FileDragTest, DraggedOverAndTakenAwayGivesHoveredThenCancelled) {
  // The pointer returns to the source window and is released there, outside the webview, so the
  // hover ends as cancelled.
  drag({{650, 100}, {300, 150}, {200, 150}, {650, 100}, {700, 110}});
  using K = shell::FileDropEvent::Kind;
  ASSERT_EQ(drops_.size(), 2u);
  EXPECT_EQ(drops_[0].kind, K::kHovered);
  EXPECT_EQ(drops_[1].kind, K::kCancelled);
}

TEST_F(WebviewWebkitTest, WindowClosedWhileItsWebviewIsMadeFailsTheCreation) {
  // close_after(1) destroys the window on the first pass of posted tasks, and close_after(2) on
  // the second. These passes happen while open_webview is still waiting.
  for (int wait : {1, 2}) {  // closed during the environment's wait, or the controller's
    platform::WindowOptions options;
    window_ = platform::create_window(options);
    // The posted closures capture close_after by reference. That holds only because they all run
    // inside open_webview, within this iteration of the loop.
    std::function<void(int)> close_after = [&](int n) {
      if (n == 0) return void(window_->destroy());
      platform::post_to_main_thread([&, n] { close_after(n - 1); });
    };
    close_after(wait);
    platform::WebviewError err;
    shell::WebviewSetup setup;
    setup.address = shell::Address{"about", "about:blank"};
    EXPECT_FALSE(open_webview(window_, std::move(setup), {data_folder_.string()}, &err));
    // Whichever stage was under way when the window went away, creation must fail with ENODEV.
    EXPECT_EQ(err.status, platform::Status::error(ENODEV)) << err.to_string();
  }
}

TEST_F(WebviewWebkitTest, WindowCloseFromThePageDestroysTheWindow) {
  // The page first changes its own address with pushState, then closes. The window must still be
  // destroyed.
  pages_["lumivane://localhost/"] =
      html("<script>history.pushState({}, '', '/other'); window.close();</script>");
  open("/");
  EXPECT_TRUE(wait_for([&] { return window_->is_destroyed(); }));
}

// One run of a program that uses local storage (a child process of the test below): "write"
// stores a counter every few milliseconds and ends the process right after a write it saw,
// the way the program quits (shutdown_webviews, then exit); "read" reads the counter back. Each
// writes what it saw to <folder>/<phase>.
TEST_F(WebviewWebkitTest, StoragePhase) {
  // Runs only in a child process started by StorageWrittenJustBeforeExitSurvives. In a normal run
  // this test is skipped.
  const char* phase_env = std::getenv("LV_STORAGE_PHASE");
  if (phase_env == nullptr) GTEST_SKIP() << "runs only as a child of the storage test";
  const std::string phase = phase_env;
  const std::filesystem::path folder = std::getenv("LV_STORAGE_FOLDER");
  if (phase == "write") {
    // The page stores the counter before posting it, so the last message seen always carries a
    // value that setItem has already been asked to store.
    pages_["lumivane://localhost/"] = html(
        "<script>let i = 0; setInterval(() => { i++; localStorage.setItem('n', i);"
        "ipc.postMessage(String(i)) }, 2)</script>");
  } else {
    pages_["lumivane://localhost/"] =
        html("<script>ipc.postMessage(String(localStorage.getItem('n')))</script>");
  }
  open("/", folder);
  // The write phase waits for at least 50 writes, which keeps the counter's value well past its
  // first few steps.
  ASSERT_TRUE(wait_for([&] { return messages_.size() >= (phase == "write" ? 50u : 1u); }));
  // Records the last counter value seen, which the parent reads back from the same file.
  FILE* out = std::fopen((folder / phase).c_str(), "w");
  std::fputs(messages_.back().text.c_str(), out);
  std::fclose(out);
  if (phase == "write") {
    // Quits the way the program does: shutdown_webviews, then exit. The test's TearDown never runs
    // for this child.
    platform::shutdown_webviews(2000);
    std::exit(0);
  }
}

TEST_F(WebviewWebkitTest, StorageWrittenJustBeforeExitSurvives) {
  if (std::getenv("LV_STORAGE_PHASE")) GTEST_SKIP();
  // Both children use this one folder, so the read phase opens the local storage that the write
  // phase left behind.
  const std::filesystem::path folder = data_folder_ / "storage";
  std::filesystem::create_directories(folder);
  auto run = [&](const char* phase) {
    pid_t child = fork();
    if (child == 0) {
      setenv("LV_STORAGE_PHASE", phase, 1);
      setenv("LV_STORAGE_FOLDER", folder.c_str(), 1);
      // Re-runs this same test binary, limited to StoragePhase, so that each phase gets a fresh
      // process and a fresh engine.
      execl("/proc/self/exe", "webview_webkit_test", "--gtest_filter=*.StoragePhase", nullptr);
      // Reached only if exec fails. _exit leaves without running the parent's exit handlers in the
      // forked copy.
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child's exit status is not checked; the outcome is judged only by the number in the
    // file.
    std::ifstream in(folder / phase);
    long value = -1;
    in >> value;
    return value;
  };
  const long written = run("write");
  const long read = run("read");
  // Counting from 1, 50 messages mean the counter had reached at least 50.
  ASSERT_GE(written, 50);
  // The page may have written more before it ended, never less.
  EXPECT_GE(read, written);
}

}  // namespace
}  // namespace lv::addon
