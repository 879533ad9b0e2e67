/*
 * Tests the three wallpaper commands against a local HTTP server, a fake desktop wallpaper and a
 * temporary picture folder. Each test starts with a settings file naming that folder, a worker
 * pool as the executor, and an emit function that records every event under a lock, because emits
 * may come from worker threads. Asynchronous commands go through `run`, which captures standard
 * output and blocks until the command's callback answers, so each test can compare the exact
 * console text, the stored wallpaper, the files left behind and the events emitted.
 */
#include "host/commands/wallpaper_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <regex>

#include "host/http/download_test_support.h"
#include "platform/wallpaper/wallpaper_fake.h"

namespace lv {
namespace {

namespace fs = std::filesystem;
using testing::list_names;

// One recorded call of the context's emit function.
struct Emitted {
  std::string event;
  nlohmann::json payload;
};

// Builds on the download test base, whose temporary folder `temp_`, worker pool `pool_` and server
// `server_` the set-up relies on.
class WallpaperCommandsTest : public testing::DownloadTestBase {
 protected:
  void SetUp() override {
    DownloadTestBase::SetUp();
    // Downloads land here because the settings file written below names this folder as
    // "img_folder".
    pictures_ = temp_.path() / "pictures";
    fs::create_directory(pictures_);
    context_.conf_path = temp_.path() / "appconf";
    // The commands read this file before each download, so a test can rewrite or remove it to
    // change where pictures go.
    std::ofstream(context_.conf_path)
        << nlohmann::json{{"img_folder", pictures_.string()}, {"loopcycle", "15"}}.dump();
    context_.executor = pool_.executor();
    context_.wallpaper = &wallpaper_;
    // Emits may arrive from worker threads, so every access to `emitted_` takes `mutex_`.
    context_.emit = [this](const std::string& event, const nlohmann::json& payload) {
      std::lock_guard<std::mutex> lock(mutex_);
      emitted_.push_back({event, payload});
    };
    // A real picture and an HTML page: the page downloads fine but must fail the picture check.
    server_.serve("/pic.png", {200, {}, testing::fixture("small.png")});
    server_.serve("/page", {200, {}, "<html></html>"});
  }

  // Runs one asynchronous command to its answer; returns the answer and the console, and keeps
  // the reason of a failure in `reason_`.
  std::pair<bool, std::string> run(void (*command)(const std::string&,
                                                   const WallpaperCommandContext&, CommandDone),
                                   const std::string& url) {
    ::testing::internal::CaptureStdout();
    // The callback runs on a worker; waiting on the promise keeps stdout captured until the
    // command has printed everything.
    std::promise<CommandOutcome> answer;
    // `answer` is captured by reference, which holds because the future is awaited before `run`
    // returns.
    command(url, context_, [&answer](CommandOutcome outcome) { answer.set_value(outcome); });
    const CommandOutcome outcome = answer.get_future().get();
    reason_ = outcome.reason;
    return {outcome.ok, ::testing::internal::GetCapturedStdout()};
  }

  // Returns a copy taken under the lock, so callers read a snapshot rather than a vector a worker
  // may still be growing.
  std::vector<Emitted> emitted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return emitted_;
  }

  // The first line every download prints, with the trailing blank and empty line that all console
  // lines carry.
  std::string download_lines(const std::string& url) { return "downloading... " + url + " \n\n"; }

  platform::FakeWallpaper wallpaper_;
  WallpaperCommandContext context_;
  fs::path pictures_;
  std::mutex mutex_;
  std::vector<Emitted> emitted_;
  std::string reason_;
};

TEST_F(WallpaperCommandsTest, UpdateDownloadsSetsAndAnnouncesAWebPicture) {
  const std::string url = server_.url("/pic.png");
  auto [ok, console] = run(update_wallpaper, url);
  ASSERT_TRUE(ok) << console;
  const std::vector<std::string> names = list_names(pictures_);
  // Two entries: the picture itself and the "thumbnail" folder.
  ASSERT_EQ(names.size(), 2u);
  const std::string path = (pictures_ / names[0]).string();
  // The order is the download's own lines, then "success ()" from the desktop setting.
  EXPECT_EQ(console, download_lines(url) + "create file at " + path + " \n\nfile_path " + path +
                         " \n\nsuccess ()\n");
  EXPECT_EQ(wallpaper_.stored(), path);
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(emitted()[0].event, "backend:lvchanged");
  // Comparing dumped text also proves the payload has no member besides "filepath".
  EXPECT_EQ(emitted()[0].payload.dump(), (nlohmann::json{{"filepath", path}}.dump()));
}

TEST_F(WallpaperCommandsTest, UpdateSetsAnythingElseAsALocalPathUnchanged) {
  // No "http://" or "https://" (case-sensitive) means a local path; the settings file is not
  // needed.
  fs::remove(context_.conf_path);
  for (const std::string& url :
       {std::string("/home/me/Pictures/a b.jpg"), std::string("HTTP://127.0.0.1/x.jpg"),
        std::string("data:image/png;base64,iVBORw0KGgo="), std::string("blob:https:/x")}) {
    auto [ok, console] = run(update_wallpaper, url);
    EXPECT_TRUE(ok) << url;
    EXPECT_EQ(console, "success ()\n");
    EXPECT_EQ(wallpaper_.stored(), url);
    EXPECT_EQ(emitted().back().payload, (nlohmann::json{{"filepath", url}}));
  }
  // One event per successful setting, none skipped or doubled.
  EXPECT_EQ(emitted().size(), 4u);
  EXPECT_TRUE(list_names(pictures_).empty());
}

TEST_F(WallpaperCommandsTest, UpdateFailureTable) {
  struct Case {
    std::string url;
    std::optional<int> set_error;
    std::string console;
    std::string reason;  // what the failure's reason begins with
  } cases[] = {
      {"", std::nullopt, "", "the picture has no address"},
      // "http://" inside the text makes it a web address; the whole text goes to the download.
      {"see " + server_.url("/pic.png"), std::nullopt,
       download_lines("see " + server_.url("/pic.png")), ""},
      // An error page is no picture: nothing of it stays, and the console says so.
      {server_.url("/page"), std::nullopt, "", "not a picture: "},
      {"/no/such/picture.jpg", ENOENT,
       "error system error 2 (not found): No such file or directory\n",
       "the desktop did not take the picture: system error 2 (not found)"},
  };
  for (const Case& c : cases) {
    // Only the local-path case arms a set error; the other cases must fail before the desktop is
    // asked at all.
    wallpaper_.fail_set_with(c.set_error);
    auto [ok, console] = run(update_wallpaper, c.url);
    EXPECT_FALSE(ok) << c.url;
    EXPECT_FALSE(reason_.empty()) << c.url;
    // `rfind(prefix, 0) == 0` is a starts-with test; an empty prefix matches any reason, which is
    // why the check above requires one.
    EXPECT_EQ(reason_.rfind(c.reason, 0), 0u) << c.url << ": " << reason_;
    // The file name comes from the clock, so it is read back from the console instead of
    // predicted.
    if (c.url == server_.url("/page")) {
      std::smatch named;
      ASSERT_TRUE(std::regex_search(console, named, std::regex("create file at (\\S+) \n\n")))
          << console;
      EXPECT_EQ(fs::path(named[1].str()).parent_path(), pictures_);
      // The failure line repeats the very reason handed back to the caller.
      EXPECT_EQ(console, download_lines(c.url) + "create file at " + named[1].str() +
                             " \n\nfailed to create file at " + named[1].str() + ": " + reason_ +
                             " \n\n");
    } else {
      EXPECT_EQ(console, c.console) << c.url;
    }
    // Neither the hidden temporary file nor a thumbnail folder may remain after any of these
    // failures.
    EXPECT_TRUE(list_names(pictures_).empty()) << c.url;
  }
  EXPECT_TRUE(emitted().empty());
  // Exactly one set call across the four cases: the one for "/no/such/picture.jpg".
  EXPECT_EQ(wallpaper_.set_calls().size(), 1u);  // only the local path reached the system
}

TEST_F(WallpaperCommandsTest, ADownloadedPictureStaysWhenSettingFails) {
  wallpaper_.fail_set_with(EACCES);
  const std::string url = server_.url("/pic.png");
  auto [ok, console] = run(update_wallpaper, url);
  EXPECT_FALSE(ok);
  const std::vector<std::string> names = list_names(pictures_);
  ASSERT_EQ(names.size(), 2u);
  const std::string path = (pictures_ / names[0]).string();
  EXPECT_EQ(console, download_lines(url) + "create file at " + path + " \n\nfile_path " + path +
                         " \n\nerror system error 13 (permission denied): Permission denied\n");
  // The thumbnail was stored under the picture's name before the setting failed, and it stays too.
  EXPECT_EQ(list_names(pictures_ / "thumbnail"), std::vector<std::string>{names[0]});
  EXPECT_TRUE(emitted().empty());
}

// Without "img_folder" in the settings, pictures go to a "Lumivane" folder inside the pictures
// folder that user-dirs.dirs names.
TEST_F(WallpaperCommandsTest, WithNoFolderChosenPicturesGoToTheUsersPicturesFolder) {
  const fs::path home = temp_.path() / "home";
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  // Saves both variables, absent ones included, so they can be put back exactly.
  for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
    const char* old = getenv(name);
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  // Rewrites the settings without "img_folder".
  std::ofstream(context_.conf_path) << R"({"loopcycle":"15"})";
  auto [ok, console] = run(update_wallpaper, server_.url("/pic.png"));
  // Restored before any assertion, since a failing ASSERT returns early and would leave HOME
  // changed for later tests.
  for (const auto& [name, old] : saved) old ? setenv(name, old->c_str(), 1) : unsetenv(name);
  EXPECT_TRUE(ok) << console;
  // Made when first needed, with its parent.
  const fs::path folder = home / "Bilder" / "Lumivane";
  EXPECT_EQ(list_names(folder).size(), 2u);  // the picture and the thumbnail folder
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(fs::path(emitted()[0].payload["filepath"].get<std::string>()).parent_path(), folder);
  // The configured folder is untouched because the settings no longer name it.
  EXPECT_TRUE(list_names(pictures_).empty());
}

TEST_F(WallpaperCommandsTest, DownloadOnlyDownloads) {
  auto [ok, console] = run(download_wallpaper, server_.url("/pic.png"));
  EXPECT_TRUE(ok);
  EXPECT_EQ(list_names(pictures_).size(), 2u);
  // download_wallpaper sets nothing, so the desktop's "success ()" line never appears.
  EXPECT_EQ(console.find("success"), std::string::npos);

  // No web-address test: a local path goes to the download, which refuses it.
  auto [local_ok, local_console] = run(download_wallpaper, "/home/me/a.jpg");
  EXPECT_FALSE(local_ok);
  // The refusal comes before "create file at", so only the download line is printed.
  EXPECT_EQ(local_console, download_lines("/home/me/a.jpg"));

  auto [page_ok, page_console] = run(download_wallpaper, server_.url("/page"));
  EXPECT_FALSE(page_ok);
  // None of the three downloads reached the desktop or announced anything.
  EXPECT_TRUE(wallpaper_.set_calls().empty());
  EXPECT_TRUE(emitted().empty());
}

TEST_F(WallpaperCommandsTest, GetAnswersThePathAndPrintsItQuoted) {
  struct Case {
    std::string stored;
    std::string answer;
    std::string console;
  } cases[] = {
      {"", "", "\"\"\n"},  // plain colour background
      {"/home/me/1700000000000.jpg", "/home/me/1700000000000.jpg",
       "\"/home/me/1700000000000.jpg\"\n"},
      {"C:\\pics\\\"a\"\n\t\x01\x7f\xC3\xA9.jpg", "C:\\pics\\\"a\"\n\t\x01\x7f\xC3\xA9.jpg",
       "\"C:\\\\pics\\\\\\\"a\\\"\\n\\t\\u{1}\\u{7f}\xC3\xA9.jpg\"\n"},
  };
  for (const Case& c : cases) {
    wallpaper_.set_stored(c.stored);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_wallpaper(wallpaper_), c.answer);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
  }
}

TEST_F(WallpaperCommandsTest, GetFailuresAnswerTheEmptyText) {
  // A stored path whose bytes are not valid UTF-8 is reported as a conversion error rather than
  // answered.
  wallpaper_.set_stored("/a\xed\xa0\x80");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(get_wallpaper(wallpaper_), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "error text conversion error: the wallpaper path is not valid UTF-8\n");

  // A failure from the system itself prints the errno with its description and also answers the
  // empty text.
  wallpaper_.fail_get_with(ENOTSUP);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(get_wallpaper(wallpaper_), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "error system error 95 (unsupported): Operation not supported\n");
}

}  // namespace
}  // namespace lv
