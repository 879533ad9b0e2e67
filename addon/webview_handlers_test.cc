/*
 * Tests the handlers end to end through open_webview and the fake engine. The fixture opens a
 * webview on a FakeWindow with a message handler and two protocols, "lumivane" and "asset". Both
 * record what reaches them and answer with response_. Each test drives the fake webview by posting
 * messages, sending requests or starting navigations. It then checks the recorded calls, the
 * window's cursor and resize calls, and the Status handed back to the engine.
 */
#include "addon/webview_handlers.h"

#include <gtest/gtest.h>

#include "addon/open_webview.h"
#include "platform/fake/webview_fake.h"

namespace lv::addon {
namespace {

using platform::Status;
using platform::fake::engine;
using platform::fake::FakeRequest;
using platform::fake::FakeWebview;
using platform::fake::FakeWindow;

// One delivered message. The attached bytes are not kept.
struct Message {
  std::string sender, text;
  platform::UserActivation activation;
};

class WebviewHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::fake::reset();
    window_ = std::make_shared<FakeWindow>();
  }
  void TearDown() override {
    for (int i = 0; i < 100; ++i) platform::pump_once(false);
  }

  // Opens a webview whose handlers report to this fixture.
  FakeWebview& open(shell::WebviewSetup setup = {}) {
    // Any message handler in `setup` is replaced; each message checks it arrived with the
    // fixture's window.
    setup.message_handler =
        [this](const shell::WindowPtr& window, const std::string& sender, const std::string& text,
               const platform::UserActivation& activation, std::optional<std::string>) {
          EXPECT_EQ(window, window_);
          messages_.push_back({sender, text, activation});
        };
    // Both protocols share the same recording body and return response_, so a test changes the
    // answer by assigning to it.
    setup.protocols = {{"lumivane",
                        [this](const shell::ProtocolRequest& request) {
                          requests_.push_back(request);
                          return response_;
                        }},
                       {"asset", [this](const shell::ProtocolRequest& request) {
                          requests_.push_back(request);
                          return response_;
                        }}};
    platform::WebviewError err;
    made_ = open_webview(window_, std::move(setup), {}, &err);
    EXPECT_TRUE(made_) << err.to_string();
    // The reference points into the fake engine's list of created webviews; the first one is the
    // webview just opened.
    return *engine().webviews.at(0);
  }

  // Puts the pointer, wherever the system says it is, at `offset` from the window's top left.
  void pointer_at(int dx, int dy) {
    platform::Point p = platform::cursor_position();
    // With a 900 by 600 window, a pointer at (1000, 500) and offset (2, 300) puts the window's top
    // left at (998, 200). That leaves the pointer on the left edge, halfway down.
    window_->outer = {p.x - dx, p.y - dy, 900, 600};
  }

  std::shared_ptr<FakeWindow> window_;
  std::optional<shell::WindowWebview> made_;
  std::vector<Message> messages_;
  std::vector<shell::ProtocolRequest> requests_;
  // A default, successful empty response; setting it to nullopt makes the protocol handler fail.
  std::optional<shell::ProtocolResponse> response_ = shell::ProtocolResponse{};
};

TEST_F(WebviewHandlersTest, MessagesReachTheHandlerWithTheEnginesSender) {
  FakeWebview& webview = open();
  // The length 9 is given explicitly because the literal holds a NUL byte, at which a plain
  // C-string constructor would stop.
  const std::string junk("\x00\xff\xfe{\"cmd\":\x01", 9);
  const std::string big(10 * 1024 * 1024, 'x');
  for (const std::string& text :
       {std::string("{\"cmd\":\"get_wallpaper\"}"), std::string(), junk, big})
    EXPECT_EQ(webview.post_message("https://lumivane.localhost/", text), Status());
  ASSERT_EQ(messages_.size(), 4u);
  EXPECT_EQ(messages_[0].sender, "https://lumivane.localhost/");
  EXPECT_EQ(messages_[0].text, "{\"cmd\":\"get_wallpaper\"}");
  EXPECT_EQ(messages_[1].text, "");
  EXPECT_EQ(messages_[2].text, junk);
  EXPECT_EQ(messages_[3].text.size(), big.size());
  EXPECT_FALSE(messages_[0].activation.active);
  // The engine's word on the sender's user activation travels with the message.
  webview.post_message("http://127.0.0.1:8080", "{}", true, {true, "p/3/1"});
  ASSERT_EQ(messages_.size(), 5u);
  EXPECT_TRUE(messages_[4].activation.active);
  EXPECT_EQ(messages_[4].activation.id, "p/3/1");
}

TEST_F(WebviewHandlersTest, NonStringMessageIsDroppedWithTheEnginesFailure) {
  FakeWebview& webview = open();
  // The fake's string read fails for a non-string message, and that EINVAL goes back to the engine
  // with no handler call.
  EXPECT_EQ(webview.post_message("https://x/", "{}", /*is_string=*/false), Status::error(EINVAL));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WebviewHandlersTest, MissingMessageHandlerDropsMessages) {
  platform::WebviewError err;
  // An empty setup has no message handler, yet posting still succeeds.
  ASSERT_TRUE(open_webview(window_, {}, {}, &err));
  EXPECT_EQ(engine().webviews.at(0)->post_message("https://x/", "hello"), Status());
}

TEST_F(WebviewHandlersTest, MouseMessagesNeverReachTheHandlerInAnyWindowState) {
  FakeWebview& webview = open();
  struct State {
    bool decorated, maximized, resizable;
  } states[] = {
      {false, false, true}, {true, false, true}, {false, true, true}, {false, false, false}};
  for (const State& s : states) {
    window_->decorated = s.decorated;
    window_->maximized = s.maximized;
    window_->resizable = s.resizable;
    pointer_at(2, 300);
    EXPECT_EQ(webview.post_message("https://x/", kMouseMoveMessage), Status());
    EXPECT_EQ(webview.post_message("https://x/", kLeftMouseDownMessage), Status());
  }
  EXPECT_TRUE(messages_.empty());
  // Only the undecorated, resizable, unmaximized window offers a resize.
  EXPECT_EQ(window_->cursors,
            (std::vector<platform::Cursor>{platform::Cursor::kWest, platform::Cursor::kWest}));
  ASSERT_EQ(window_->resize_drags.size(), 1u);
  EXPECT_EQ(window_->resize_drags[0].first, platform::HTLEFT);
}

TEST_F(WebviewHandlersTest, PressOnAnEdgeOrCornerStartsAResizeAndInTheClientAreaDoesNot) {
  FakeWebview& webview = open();
  struct Case {
    int dx, dy;
    int code;
    std::optional<platform::Cursor> cursor;
  } cases[] = {
      {898, 598, platform::HTBOTTOMRIGHT, platform::Cursor::kSouthEast},
      {0, 0, platform::HTTOPLEFT, platform::Cursor::kNorthWest},
      {450, 1, platform::HTTOP, platform::Cursor::kNorth},
      {450, 300, platform::HTCLIENT, std::nullopt},
  };
  for (const Case& c : cases) {
    window_->cursors.clear();
    window_->resize_drags.clear();
    pointer_at(c.dx, c.dy);
    webview.post_message("https://x/", kMouseMoveMessage);
    EXPECT_EQ(window_->resize_drags.size(), 0u) << "a move never resizes";
    webview.post_message("https://x/", kLeftMouseDownMessage);
    if (c.cursor) {
      EXPECT_EQ(window_->cursors, (std::vector<platform::Cursor>{*c.cursor, *c.cursor}));
      ASSERT_EQ(window_->resize_drags.size(), 1u);
      EXPECT_EQ(window_->resize_drags[0].first, c.code);
    } else {
      EXPECT_TRUE(window_->cursors.empty());
      EXPECT_TRUE(window_->resize_drags.empty());
    }
  }
}

TEST_F(WebviewHandlersTest, ProtocolRequestIsFormedInTheProtocolsOwnForm) {
  FakeWebview& webview = open();
  webview.source = "https://lumivane.localhost/playlist";
  FakeRequest request;
  request.method = "POST";
  // Both lumivane URLs in the address are rewritten, while the nested asset URL stays https,
  // because only the chosen protocol's name is replaced.
  request.uri =
      "https://lumivane.localhost/api?back=https://lumivane.localhost/x&y=https://asset.localhost/";
  request.headers = {{"Content-Type", "text/plain"}, {"X-B", "2"}, {"X-A", "1"}};
  // The 2503-byte body takes three full or partial reads plus the final empty read.
  request.body = std::string(2500, 'b') + "end";
  Status status;
  webview.request(request, &status);
  EXPECT_EQ(status, Status());
  ASSERT_EQ(requests_.size(), 1u);
  const auto& formed = requests_[0];
  EXPECT_EQ(formed.method, "POST");
  EXPECT_EQ(formed.address,
            "lumivane://localhost/api?back=lumivane://localhost/x&y=https://asset.localhost/");
  EXPECT_EQ(formed.headers, request.headers);
  EXPECT_EQ(formed.body, *request.body);
  EXPECT_EQ(formed.document_address, "https://lumivane.localhost/playlist");
  // Read in 1024-byte chunks up to the empty read.
  EXPECT_EQ(std::count(engine().calls.begin(), engine().calls.end(), "read 1024"), 4);
}

TEST_F(WebviewHandlersTest, ProtocolIsChosenByPrefixAndOthersAreLeftToTheEngine) {
  FakeWebview& webview = open();
  Status status;
  FakeRequest outside;
  outside.uri = "https://asset.example.com/a.jpg";
  webview.request(outside, &status);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].address, "asset://example.com/a.jpg");

  FakeRequest other;
  other.uri = "https://example.com/?to=https://asset.localhost/";
  // This URI starts with no protocol prefix, so the null response, success Status and unchanged
  // count show it was left to the engine, even though it contains an asset URL.
  EXPECT_EQ(webview.request(other, &status), nullptr);
  EXPECT_EQ(status, Status());
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(WebviewHandlersTest, ResponseHeadersStatusAndBody) {
  FakeWebview& webview = open();
  // 299 has no standard phrase; among the headers, the UTF-8 and control-byte values should be
  // dropped while the tab is kept.
  response_ = shell::ProtocolResponse{299,
                                      {{"Content-Type", "text/html"},
                                       {"X-Name", "caf\xc3\xa9"},
                                       {"X-Tab", "a\tb"},
                                       {"X-Ctl", "a\x01"},
                                       {"Content-Security-Policy", "default-src 'self'"}},
                                      "<p>hi</p>"};
  FakeRequest request;
  request.uri = "https://lumivane.localhost/";
  Status status;
  auto response = webview.request(request, &status);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->status, 299);
  EXPECT_EQ(response->reason_phrase, "OK");
  EXPECT_EQ(response->headers,
            "Content-Type: text/html\nX-Tab: a\tb\nContent-Security-Policy: default-src 'self'\n");
  EXPECT_EQ(response->content, "<p>hi</p>");

  // An empty body with 404 expects no content and the standard phrase.
  response_ = shell::ProtocolResponse{404, {}, ""};
  response = webview.request(request, &status);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->reason_phrase, "Not Found");
  EXPECT_FALSE(response->content.has_value());
}

TEST_F(WebviewHandlersTest, RequestsThatCannotBeFormedOrServedAnswerFail) {
  FakeWebview& webview = open();
  struct Case {
    std::string method, uri;
  } cases[] = {
      {"GET", "https://lumivane.localhost/a b"},
      {"GET", "https://lumivane.localhost/%zz"},
      {"GET", "https://lumivane.localhost/\x7f"},
      {"GET", std::string("https://lumivane.localhost/\xff\x00", 28)},
      {"GE T", "https://lumivane.localhost/"},
      {"", "https://lumivane.localhost/"},
  };
  for (const Case& c : cases) {
    FakeRequest request;
    request.method = c.method;
    request.uri = c.uri;
    Status status;
    EXPECT_EQ(webview.request(request, &status), nullptr);
    EXPECT_EQ(status, Status::error(EIO)) << c.method << " " << c.uri;
  }
  EXPECT_TRUE(requests_.empty());

  response_ = std::nullopt;  // the protocol fails
  FakeRequest request;
  // "%2F" is a valid escape, so this request reaches the handler, and only the nullopt answer
  // turns it into EIO.
  request.uri = "https://asset.localhost/%2Ftmp%2Fa.jpg";
  Status status;
  EXPECT_EQ(webview.request(request, &status), nullptr);
  EXPECT_EQ(status, Status::error(EIO));
}

TEST_F(WebviewHandlersTest, FailingReadsAnswerTheirFailure) {
  FakeWebview& webview = open();
  FakeRequest request;
  request.uri = "https://lumivane.localhost/";
  request.body = std::string(3000, 'x');
  // The read failure returns its own ENOMEM, and the protocol handler never runs.
  request.fail_body_read = Status::error(ENOMEM);
  Status status;
  webview.request(request, &status);
  EXPECT_EQ(status, Status::error(ENOMEM));

  // A failing get_content is read as an empty body, so the request goes through and the handler
  // sees "".
  engine().failures["get_content"] = Status::error(EIO);  // no content: an empty body
  request.fail_body_read = Status();
  webview.request(request, &status);
  EXPECT_EQ(status, Status());
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].body, "");

  engine().failures["get_headers"] = Status::error(ECANCELED);
  webview.request(request, &status);
  EXPECT_EQ(status, Status::error(ECANCELED));
  // The get_headers failure is erased so that the request reaches response creation, whose ENOMEM
  // is then returned.
  engine().failures["create_web_resource_response"] = Status::error(ENOMEM);
  engine().failures.erase("get_headers");
  webview.request(request, &status);
  EXPECT_EQ(status, Status::error(ENOMEM));
}

TEST_F(WebviewHandlersTest, NavigationNewWindowAndPermission) {
  shell::WebviewSetup setup;
  // URIs containing "allowed" pass. The flag receives cancel for navigations and handled for new
  // windows, so it stays false exactly when a URI is allowed.
  setup.navigation_handler = [](const std::string& a) {
    return a.find("allowed") != std::string::npos;
  };
  setup.new_window_handler = setup.navigation_handler;
  setup.clipboard = true;
  FakeWebview& webview = open(setup);
  bool flag = false;
  webview.start_navigation("https://allowed/", &flag);
  EXPECT_FALSE(flag);
  webview.start_navigation("https://refused/", &flag);
  EXPECT_TRUE(flag);
  webview.request_new_window("https://allowed/", &flag);
  EXPECT_FALSE(flag);
  webview.request_new_window("https://refused/", &flag);
  EXPECT_TRUE(flag);

  platform::PermissionState state;
  webview.request_permission(platform::PermissionKind::kClipboardRead, &state);
  EXPECT_EQ(state, platform::PermissionState::kAllow);
  webview.request_permission(platform::PermissionKind::kCamera, &state);
  EXPECT_EQ(state, platform::PermissionState::kDefault);
}

TEST_F(WebviewHandlersTest, CloseRequestDestroysTheWindow) {
  FakeWebview& webview = open();
  EXPECT_EQ(webview.request_close(), Status());
  EXPECT_TRUE(window_->destroyed);
  // The fake window reports that a destroyed window cannot be destroyed again, so the handler
  // answers EIO.
  EXPECT_EQ(webview.request_close(), Status::error(EIO));  // already gone
}

TEST_F(WebviewHandlersTest, FileDropReportsHoveredDroppedAndCancelled) {
  std::vector<shell::FileDropEvent> events;
  shell::WebviewSetup setup;
  setup.file_drop_handler = [&](const shell::WindowPtr&, const shell::FileDropEvent& event) {
    events.push_back(event);
    return false;  // not used
  };
  open(setup);
  ASSERT_EQ(engine().drop_targets.size(), 1u);
  platform::DropTarget& target = *engine().drop_targets[0];
  using K = shell::FileDropEvent::Kind;
  const std::vector<std::string> files = {"/tmp/a.jpg", "/tmp/b c.png"};

  // The sequence is enter, over and drop with files; enter and leave with files; then enter, over
  // and leave with no file list. This gives five events, the last leave reporting nothing.
  EXPECT_TRUE(target.drag_enter(files));
  EXPECT_TRUE(target.drag_over());
  target.drop(files);
  EXPECT_TRUE(target.drag_enter(files));
  target.drag_leave();
  // Dragged data without a file list: nothing to copy, no cancel on leave.
  EXPECT_FALSE(target.drag_enter(std::nullopt));
  EXPECT_FALSE(target.drag_over());
  target.drag_leave();

  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, K::kHovered);
  EXPECT_EQ(events[0].paths, files);
  EXPECT_EQ(events[1].kind, K::kDropped);
  EXPECT_EQ(events[1].paths, files);
  EXPECT_EQ(events[2].kind, K::kHovered);
  EXPECT_EQ(events[3].kind, K::kCancelled);
  EXPECT_EQ(events[4].kind, K::kHovered);
  EXPECT_TRUE(events[4].paths.empty());
}

}  // namespace
}  // namespace lv::addon
