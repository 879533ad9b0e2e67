/*
 * Drives handle_invoke and invoke_handler with hand-built calls and checks each command's answers,
 * side effects and failure notices. The fixture gives every test a fresh folder named after the
 * process id and points LUMIVANE_DB_FILE at lv.db inside it. It also collects the notices that a
 * site failure would show. invoke() waits on a promise for the single reply, since task commands
 * answer from a worker thread. Tests that need the application state register it with manage()
 * before invoking.
 */
#include "host/main/invoke_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "host/main/app_state.h"

namespace lv::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The application's own origin; every variation of it counts as a site, as
// SitePagesMaySendOnlyTheWallpaperCommands checks.
constexpr char kApp[] = "https://lumivane.localhost/";
constexpr char kSite[] = "http://127.0.0.1:8080/gallery";

// ok is the reply's own success flag, so a wallpaper command that is held back answers ok with the
// value false.
struct Answer {
  bool ok = false;
  json value;
};

class InvokeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes running side by side apart; remove_all clears what an earlier
    // process with the same pid left.
    dir_ = fs::temp_directory_path() / ("invoke handler test " + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("LUMIVANE_DB_FILE", (dir_ / "lv.db").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("LUMIVANE_DB_FILE");
    fs::remove_all(dir_);
  }

  // Runs one call and waits for its answer (tasks answer from a worker thread).
  Answer invoke(const std::string& sender, const std::string& command, json args,
                platform::UserActivation activation = {}) {
    // Shared, so the reply closure, which may run on a worker after invoke stopped waiting, still
    // owns the promise.
    auto answer = std::make_shared<std::promise<Answer>>();
    shell::InvokeCall call;
    call.command = command;
    call.args = std::move(args);
    call.sender = sender;
    call.activation = std::move(activation);
    // Points at the app's state store; nothing is registered there until a test calls manage().
    call.state = &app_.state();
    call.reply = shell::ReplyOnce([answer](bool ok, json value) {
      answer->set_value({ok, value});
    });
    // Notices come from worker threads, hence the lock; the window argument is ignored.
    handle_invoke(app_, std::move(call),
                  [this](const shell::WindowHandle&, const std::string& text) {
                    std::lock_guard<std::mutex> lock(notices_mutex_);
                    notices_.push_back(text);
                  });
    auto future = answer->get_future();
    // A call never answered fails the test after ten seconds and yields a default Answer: ok
    // false, value null.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer to " << command;
      return {};
    }
    return future.get();
  }

  // A missing file reads as empty text.
  std::string db_text() {
    std::ifstream in(dir_ / "lv.db", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The failure notices told so far; taken before the answer is sent, so complete once it is.
  std::vector<std::string> notices() {
    std::lock_guard<std::mutex> lock(notices_mutex_);
    return notices_;
  }

  fs::path dir_;
  // An App from an empty context, used for its state store and as the handler's app.
  shell::App app_{shell::AppContext{}, {}};
  std::mutex notices_mutex_;
  std::vector<std::string> notices_;
};

TEST_F(InvokeHandlerTest, UnknownNamesAreNotFound) {
  // Matching is exact: a change of case, a trailing space or an empty name gives an unknown
  // command, and the answer names it as sent.
  for (const char* name : {"Get_wallpaper", "get_wallpaper ", "save2DB", "", "module"}) {
    Answer answer = invoke(kApp, name, json::object());
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value, std::string("command ") + name + " not found");
  }
}

TEST_F(InvokeHandlerTest, SitePagesMaySendOnlyTheWallpaperCommands) {
  for (const char* sender :
       {kSite, "https://lumivane.localhost:8443/", "http://lumivane.localhost/",
        "https://lumivane.localhost.evil.test/", ""}) {
    for (const char* name :
         {"get_wallpaper", "save2db", "Get_wallpaper", "read_settings", "set_setting"}) {
      // Every argument a refused command would read is present, so the answer can only be the
      // refusal.
      Answer answer = invoke(sender, name, json{{"data", "x"}, {"key", "k"}, {"value", "v"}});
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, refusal_text(name)) << sender << " " << name;
    }
  }
  // An empty lv.db exists, so a save2db that ran would leave text in it.
  std::ofstream(dir_ / "lv.db");
  invoke(kSite, "save2db", json{{"data", "x"}});
  EXPECT_EQ(db_text(), "");
  EXPECT_FALSE(fs::exists(dir_ / "appconf"));
  // The wallpaper commands go on from a site page the user acted in: this one reaches its
  // argument check.
  app_.state().manage(AppState{dir_, dir_ / "appconf", std::nullopt});
  auto input = std::make_shared<platform::UserInput>();
  for (const char* name : {"update_wallpaper", "download_wallpaper"}) {
    input->press();
    // Each press is spent by one command, so the second name gets a press of its own.
    Answer answer = invoke(kSite, name, json{{"url", 5}}, {true, "click", input->presses(), input});
    EXPECT_EQ(answer.value, std::string("invalid args `url` for command `") + name +
                                "`: invalid type: integer `5`, expected a string");
  }
}

TEST_F(InvokeHandlerTest, TheSettingsCommandsAnswerTheFileAsItIsAfterTheChange) {
  app_.state().manage(AppState{dir_, dir_ / "appconf", std::nullopt});
  Answer read = invoke(kApp, "read_settings", json::object());
  ASSERT_TRUE(read.ok) << read.value;
  // No settings file yet: empty settings and a null error.
  EXPECT_EQ(read.value["settings"], json::object());
  EXPECT_TRUE(read.value["error"].is_null());

  Answer set = invoke(kApp, "set_setting", json{{"key", "loopcycle"}, {"value", "30"}});
  ASSERT_TRUE(set.ok) << set.value;
  EXPECT_EQ(set.value["settings"], (json{{"loopcycle", "30"}}));

  // A missing key and a numeric value both give an argument error; the value is read only once the
  // key is present.
  for (const json& args : {json{{"value", "30"}}, json{{"key", "loopcycle"}, {"value", 30}}}) {
    Answer bad = invoke(kApp, "set_setting", args);
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.value.get<std::string>().find("invalid args"), std::string::npos) << bad.value;
  }
  // The trailing byte makes the file invalid UTF-8, and set_setting refuses the change rather than
  // overwrite the file.
  std::ofstream(dir_ / "appconf", std::ios::trunc) << "{\"loopcycle\":\"30\"}\xFF";
  Answer refused = invoke(kApp, "set_setting", json{{"key", "img_folder"}, {"value", "/p"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("not valid UTF-8"), std::string::npos);
}

// A command that went on would answer this url with its argument error; false means that nothing
// ran: no download, no setting. Each step first presses in one of two windows (or not), then posts
// from that window with or without the engine's activation.
TEST_F(InvokeHandlerTest, SiteWallpaperCommandsTakeOneRealPressOfTheirWindowEach) {
  // Trace: step 3 presses without activation and is refused, but its press stays unspent, so step
  // 4 (activation, no new press) goes on. Steps 5 to 7 find that press used. Step 9's press
  // belongs to the other window and does not help step 10. Step 11 presses twice and one request
  // goes on; step 12 finds nothing left.
  app_.state().manage(AppState{dir_, dir_ / "appconf", std::nullopt});
  const json bad_url{{"url", 5}};
  auto window = std::make_shared<platform::UserInput>();
  auto other = std::make_shared<platform::UserInput>();
  struct Step {
    const char* what;
    std::shared_ptr<platform::UserInput> input;
    int presses;
    const char* sender;
    bool active;
    const char* command;
    bool goes_on;
  } steps[] = {
      {"a script on its own", window, 0, kSite, false, "update_wallpaper", false},
      {"activation without a press", window, 0, kSite, true, "update_wallpaper", false},
      {"a press the document has no activation of", window, 1, kSite, false, "update_wallpaper",
       false},
      {"the activation and the press still unused", window, 0, kSite, true, "update_wallpaper",
       true},
      {"the same click again", window, 0, kSite, true, "update_wallpaper", false},
      {"the same click, the other command", window, 0, kSite, true, "download_wallpaper", false},
      {"the same click from a frame of another document", window, 0, "null", true,
       "download_wallpaper", false},
      {"the next click, from that frame", window, 1, "null", true, "download_wallpaper", true},
      {"another window's click", other, 1, kSite, true, "download_wallpaper", true},
      {"that click does not count here", window, 0, kSite, true, "update_wallpaper", false},
      {"two presses, then a request", window, 2, kSite, true, "update_wallpaper", true},
      {"a second request on them", window, 0, kSite, true, "update_wallpaper", false},
      {"the application's pages need none", nullptr, 0, kApp, false, "update_wallpaper", true},
      {"not even twice", nullptr, 0, kApp, false, "download_wallpaper", true},
  };
  for (const Step& step : steps) {
    // Presses happen before the snapshot below, so presses holds the window's count including
    // them.
    for (int n = 0; n < step.presses; ++n) step.input->press();
    platform::UserActivation activation;
    activation.active = step.active;
    activation.input = step.input;
    // The application's pages carry no input, so their activation holds zero presses.
    activation.presses = step.input ? step.input->presses() : 0;
    Answer answer = invoke(step.sender, step.command, bad_url, activation);
    // A command that went on answers its argument error: ok false with a string. One held back
    // answers ok true with false.
    EXPECT_EQ(answer.ok, !step.goes_on) << step.what;
    if (step.goes_on) {
      EXPECT_TRUE(answer.value.is_string()) << step.what;
    } else {
      EXPECT_EQ(answer.value, false) << step.what;
    }
  }
  // A refused command raises no box: a page cannot show one without the user's click.
  EXPECT_TRUE(notices().empty());
}

TEST_F(InvokeHandlerTest, Save2dbAppendsAndAnswersNull) {
  // The expected text shows that save2db appends the data plus a newline and prints "save2db...",
  // and that the extra url argument is ignored.
  std::ofstream(dir_ / "lv.db") << "a\n";
  testing::internal::CaptureStdout();
  Answer answer = invoke(kApp, "save2db", json{{"data", "b\nc"}, {"url", 1}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save2db...\n");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(db_text(), "a\nb\nc\n");
}

TEST_F(InvokeHandlerTest, Save2dbArgumentErrorsRunNothing) {
  std::ofstream(dir_ / "lv.db") << "a\n";
  testing::internal::CaptureStdout();
  Answer missing = invoke(kApp, "save2db", json::object());
  Answer null = invoke(kApp, "save2db", json{{"data", nullptr}});
  // Argument errors are answered before save2db runs, so nothing is printed and the file keeps its
  // one line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "invalid args `data` for command `save2db`: command save2db missing required key data");
  EXPECT_EQ(null.value,
            "invalid args `data` for command `save2db`: invalid type: null, expected a string");
  EXPECT_EQ(db_text(), "a\n");
}

TEST_F(InvokeHandlerTest, Save2dbWithoutTheFileStillAnswersNull) {
  testing::internal::CaptureStderr();
  // LUMIVANE_DB_FILE names a file that does not exist. save2db reports on stderr and does not
  // create the file, and the call is still answered with null.
  Answer answer = invoke(kApp, "save2db", json{{"data", "x"}});
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Couldn't write to file: ", 0), 0u);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "lv.db"));
}

TEST_F(InvokeHandlerTest, UnregisteredStateIsFatalForGetWallpaper) {
  // EXPECT_EXIT runs the call in a child process. The fatal state fault ends it with code 101, and
  // its message is matched as a regular expression, hence the escaped parentheses.
  EXPECT_EXIT(invoke(kApp, "get_wallpaper", json::object()), testing::ExitedWithCode(101),
              "state not managed for field `appState` on command `get_wallpaper`. You must call "
              "`.manage\\(\\)` before using this command");
}

TEST_F(InvokeHandlerTest, SitePagesNamePicturesOnTheWebOnly) {
  app_.state().manage(AppState{dir_, dir_ / "appconf", std::nullopt});
  // exists.jpg is the only file this test writes; the directory count at the end relies on that.
  std::ofstream(dir_ / "exists.jpg") << "picture";
  // Whether the file exists must not show in the answer.
  const std::string local[] = {(dir_ / "exists.jpg").string(),
                               (dir_ / "missing.jpg").string(),
                               "file://" + (dir_ / "exists.jpg").string(),
                               "HTTP://127.0.0.1:1/a.jpg",
                               "Https://127.0.0.1:1/a.jpg",
                               " https://127.0.0.1:1/a.jpg",
                               (dir_ / "exists.jpg?https://").string(),
                               "data:image/png;base64,iVBORw0KGgo=",
                               "blob:http://127.0.0.1:8080/5c1f",
                               ""};
  // Each call comes with a click of its own, so that only the address decides.
  auto input = std::make_shared<platform::UserInput>();
  // A new press before each call, so every call has an unspent press and only the address can hold
  // it back.
  auto clicked = [&input] {
    input->press();
    return platform::UserActivation{true, "click", input->presses(), input};
  };
  for (const char* name : {"update_wallpaper", "download_wallpaper"}) {
    for (const std::string& url : local) {
      testing::internal::CaptureStdout();
      Answer answer = invoke(kSite, name, json{{"url", url}}, clicked());
      // Nothing is printed, so the refusal comes before any download starts.
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name << " " << url;
      EXPECT_TRUE(answer.ok);
      EXPECT_EQ(answer.value, false) << name << " " << url;
      // The user who clicked hears why, in the same words whether the file exists or not.
      EXPECT_EQ(notices().back(),
                failure_text(name,
                             "only pictures on the web (http or https addresses) can be "
                             "used from a site"));
    }
    // A web address goes on to the download (nothing listens on port 1, so it fails).
    testing::internal::CaptureStdout();
    // Port 1 on loopback: kSite's origin is private, so this address is allowed and the attempt
    // fails at connecting.
    Answer answer = invoke(kSite, name, json{{"url", "http://127.0.0.1:1/a.jpg"}}, clicked());
    EXPECT_EQ(answer.value, false);
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("downloading... http://127.0.0.1:1/a.jpg"),
        std::string::npos);
    // rfind(..., 0) checks that the notice starts with this text; more detail may follow the
    // reason.
    EXPECT_EQ(notices().back().rfind(failure_text(name, "Failed to connect"), 0), 0u)
        << notices().back();
  }
  // Two commands, each with ten local addresses and one web address, give 22 notices, one per
  // failed call.
  EXPECT_EQ(notices().size(), 2 * (std::size(local) + 1));
  // The application's own pages show their failures themselves.
  invoke(kApp, "update_wallpaper", json{{"url", "http://127.0.0.1:1/a.jpg"}});
  // The application page's failure adds no notice, because handle_invoke drops the notice for its
  // calls.
  EXPECT_EQ(notices().size(), 2 * (std::size(local) + 1));
  // Only exists.jpg: nothing else was written into the test folder, neither lv.db nor a settings
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "nothing stored beside the one file";
}

// Through invoke_handler with no state registered, the wallpaper task must end without answering
// and let the reply go.
TEST_F(InvokeHandlerTest, UnregisteredStateEndsAWallpaperTaskUnanswered) {
  std::promise<bool> dropped;
  shell::InvokeCall call;
  call.command = "update_wallpaper";
  call.args = json{{"url", "/tmp/x.jpg"}};
  call.sender = kApp;
  call.state = &app_.state();
  // The responder runs or is destroyed, whichever comes first: both are observed.
  struct Probe {
    // result stays set until the reply runs, so the destructor reports false only when the reply
    // was never called.
    explicit Probe(std::promise<bool>* r) : result(r) {}
    Probe(const Probe&) = delete;
    std::promise<bool>* result;
    ~Probe() {
      if (result) result->set_value(false);
    }
  };
  auto probe = std::make_shared<Probe>(&dropped);
  call.reply = shell::ReplyOnce([probe](bool, json) {
    probe->result->set_value(true);
    probe->result = nullptr;
  });
  testing::internal::CaptureStderr();
  invoke_handler(app_, std::move(call));
  // Drops the test's own reference, so the Probe now lives only in the reply, and its destruction
  // means the call was dropped.
  probe.reset();
  auto future = dropped.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // false means the Probe was destroyed without the reply running.
  EXPECT_FALSE(future.get());  // dropped without an answer
  // The state fault text went to stderr instead of to the page.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("state not managed for field `appState` on "
                                                        "command `update_wallpaper`"),
            std::string::npos);
}

}  // namespace
}  // namespace lv::host
