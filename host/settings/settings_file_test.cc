/*
 * Exercises the settings-file reader, the member editor and the locked writer against real files
 * in a fresh temporary folder per test. The fixture points HOME and XDG_CONFIG_HOME into that
 * folder, so the default picture folder lands under it, and puts both variables back in TearDown.
 * Tests write raw bytes with write(), change the file through set_setting or with_member, then
 * check the bytes with read(), the parsed result with settings_view, and that strays() finds
 * nothing left over. Failure cases check the reported state or reason and that the file's bytes
 * did not change.
 */
#include "host/settings/settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "shell/file_io.h"
#include "shell/file_size_limit_test_util.h"

namespace lv {
namespace {

namespace stdfs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lv-settings-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and returns pattern itself; assigning to the path
    // copies it before pattern goes out of scope.
    dir_ = mkdtemp(pattern);
    conf_ = dir_ / "appconf";
    home_ = dir_ / "home";
    // Only home/config is made; home/Pictures stays absent, which
    // TheDefaultFolderIsMadeOnlyWhenADownloadNeedsIt relies on.
    stdfs::create_directories(home_ / "config");
    save_env("HOME", home_.c_str());
    save_env("XDG_CONFIG_HOME", (home_ / "config").c_str());
  }
  void TearDown() override {
    // A variable that was unset before SetUp is unset again, not left pointing into the folder
    // removed below.
    for (auto& [name, value] : saved_env_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    stdfs::remove_all(dir_);
  }
  void save_env(const std::string& name, const char* value) {
    const char* old = getenv(name.c_str());
    // An unset variable is stored as nullopt, apart from an empty value, so TearDown can tell
    // unset from set-to-empty.
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value, 1);
  }
  void write(const std::string& bytes) {
    // Truncates and writes the bytes as given, so NULs, invalid UTF-8 and broken JSON reach the
    // file unchanged; the temporary stream flushes and closes at the end of the statement.
    std::ofstream(conf_, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string read() {
    std::ifstream in(conf_, std::ios::binary);
    std::stringstream out;
    // Copying through rdbuf returns every byte, embedded NULs included.
    out << in.rdbuf();
    return out.str();
  }
  // Names in the folder apart from the file itself and the lock: a change leaves nothing behind.
  std::vector<std::string> strays() {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      // home is the fixture's own folder, so it is skipped along with the file and its lock.
      if (name != "appconf" && name != ".appconf.lock" && name != "home") names.push_back(name);
    }
    return names;
  }

  stdfs::path dir_, conf_, home_;
  // One entry per save_env call, in call order.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

std::string from_hex(const std::string& hex) {
  std::string bytes;
  // Two hex digits per byte; an odd trailing digit is dropped because i + 1 must stay in range.
  // For example "7b7d" gives the two bytes { and }.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The shared table of settings texts: what the pages are shown for each, and which picture folder
// a download uses. Read from real files, as the program reads them.
TEST_F(SettingsFileTest, SharedCasesGiveThePagesAndTheDownloadsOneView) {
  // Each case holds why, either text or hex, the expected settings (null when the file is
  // unreadable) and the expected picture_folder (null for the default).
  std::ifstream in(LV_SETTINGS_CASES);
  ASSERT_TRUE(in) << LV_SETTINGS_CASES;
  const nlohmann::json cases = nlohmann::json::parse(in);
  // Keeps an empty or cut-short table from passing with no checks.
  ASSERT_GT(cases.size(), 20u);
  for (const nlohmann::json& c : cases) {
    const std::string why = c["why"];
    write(c.contains("hex") ? from_hex(c["hex"]) : c["text"].get<std::string>());
    const nlohmann::json view = settings_view(read_settings_file(conf_));
    EXPECT_EQ(view["settings"], c["settings"]) << why;
    // An error is present exactly when settings is null: a readable file never carries one and an
    // unreadable one always does.
    EXPECT_EQ(view["error"].is_null(), !c["settings"].is_null()) << why;
    // A null picture_folder stands for the default under the redirected HOME.
    const std::string folder = c["picture_folder"].is_null()
                                   ? (home_ / "Pictures" / "Lumivane").string()
                                   : c["picture_folder"].get<std::string>();
    EXPECT_EQ(view["picture_folder"], folder) << why;
  }
}

TEST_F(SettingsFileTest, NoFileIsNoSettingsYetAndEveryOtherFailureIsNamed) {
  // Nothing has been written yet, and an absent file reads as kMissing with an empty object rather
  // than as an error.
  SettingsFile file = read_settings_file(conf_);
  EXPECT_EQ(file.state, SettingsFile::State::kMissing);
  EXPECT_EQ(settings_view(file)["settings"], nlohmann::json::object());

  struct Odd {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  // Each entry makes a different unreadable path; reason is a substring the error text must
  // contain.
  const Odd odd[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(conf_.c_str(), 0600), 0); }, "not a regular file"},
      {"folder", [&] { stdfs::create_directory(conf_); }, "it is a folder"},
      {"over the read limit",
       [&] {
         write("{}");
         // Extends the file with zero bytes to one byte past shell::kMaxReadBytes.
         stdfs::resize_file(conf_, shell::kMaxReadBytes + 1);
       },
       "larger than 64 MiB"},
      {"invalid UTF-8", [&] { write("{\"img_folder\":\"/p\xFF\"}"); }, "not valid UTF-8"},
  };
  for (const Odd& o : odd) {
    // remove_all clears what the previous case made, a folder included, before the next one is
    // made.
    stdfs::remove_all(conf_);
    o.make();
    file = read_settings_file(conf_);
    EXPECT_EQ(file.state, SettingsFile::State::kUnreadable) << o.what;
    EXPECT_NE(file.error.find(o.reason), std::string::npos) << o.what << ": " << file.error;
    // Unreadable shows as null settings, unlike the empty object of a missing file.
    EXPECT_TRUE(settings_view(file)["settings"].is_null()) << o.what;
  }
}

// Works on text alone with no file, so it needs no fixture.
TEST(WithMember, ChangesOneMemberAndKeepsEveryOtherTokenAsWritten) {
  struct Case {
    std::string text, key, value, expected;
  };
  // Expected results are compact: whitespace between tokens is dropped, every other token keeps
  // its written form, and a new member goes at the end.
  const Case cases[] = {
      {"", "img_folder", "C:\\Walls", R"({"img_folder":"C:\\Walls"})"},
      {"{}", "loopcycle", "30", R"({"loopcycle":"30"})"},
      {"{ \"loopcycle\": \"15\",\n \"theme\": {\"a\": [1, 2, \"x y\"]}, \"img_folder\": \"/old\" }",
       "img_folder", "/new", R"({"loopcycle":"15","theme":{"a":[1,2,"x y"]},"img_folder":"/new"})"},
      {R"({"img_folder":"/a"})", "loopcycle", "5", R"({"img_folder":"/a","loopcycle":"5"})"},
      // Numbers exactly as written, a double's range or not; escaped keys kept and matched.
      {R"({"x":1e400,"y":0.10,"\u0069mg_folder":"/a"})", "img_folder", "/b",
       R"({"x":1e400,"y":0.10,"\u0069mg_folder":"/b"})"},
      // A repeated key of the change is dropped after its first place; other repeats stay.
      {R"({"img_folder":"a","k":1,"img_folder":"b","k":2})", "img_folder", "c",
       R"({"img_folder":"c","k":1,"k":2})"},
      {R"({"a":"b"})", "quote\"key", "line\nfeed \xE2\x9C\x93",
       R"({"a":"b","quote\"key":"line\nfeed ✓"})"},
  };
  for (const Case& c : cases) {
    std::string err;
    std::optional<std::string> out = with_member(c.text, c.key, c.value, &err);
    ASSERT_TRUE(out) << c.text << ": " << err;
    EXPECT_EQ(*out, c.expected) << c.text;
  }
  std::string err;
  // A top-level array is refused, as is an object followed by a NUL; the string_view of length 8
  // keeps the NUL that a C string would cut off.
  EXPECT_FALSE(with_member(R"(["/pics"])", "k", "v", &err));
  EXPECT_FALSE(with_member(std::string_view("{\"a\":1}\0", 8), "k", "v", &err));
}

TEST_F(SettingsFileTest, SetCreatesTheFileAndAnswersWhatItHoldsAfterwards) {
  std::string err;
  // The file does not exist yet, so set_setting creates it holding only this member.
  std::optional<SettingsFile> after = set_setting(conf_, "img_folder", "/pics", &err);
  ASSERT_TRUE(after) << err;
  EXPECT_EQ(read(), R"({"img_folder":"/pics"})");
  // Someone else changed the file meanwhile: their member stays, and the answer shows it.
  write(R"({"img_folder":"/pics","extra":[1, 2]})");
  // The file is read again for this change, so the member written outside set_setting survives and
  // [1, 2] comes back as [1,2].
  after = set_setting(conf_, "loopcycle", "30", &err);
  ASSERT_TRUE(after) << err;
  EXPECT_EQ(read(), R"({"img_folder":"/pics","extra":[1,2],"loopcycle":"30"})");
  EXPECT_EQ(settings_view(*after)["settings"],
            nlohmann::json::parse(R"({"img_folder":"/pics","extra":[1,2],"loopcycle":"30"})"));
  EXPECT_EQ(settings_view(*after)["picture_folder"], "/pics");
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFileTest, NeverWritesOverAFileItCannotRead) {
  const std::string big_prefix = R"({"img_folder":"/kept"})";
  struct Odd {
    const char* what;
    std::function<void()> make;
  };
  // Each case is a file set_setting must refuse: nullopt, a non-empty error, the same bytes and no
  // leftover files.
  const Odd odd[] = {
      {"invalid UTF-8", [&] { write("{\"img_folder\":\"/kept\xFF\"}"); }},
      {"not JSON", [&] { write(R"({"img_folder":"/kept",)"); }},
      {"a NUL byte after the object",
       [&] { write(std::string(R"({"img_folder":"/kept"})") + '\0'); }},
      {"an array", [&] { write(R"(["/kept"])"); }},
      {"over the read limit",
       [&] {
         write(big_prefix);
         stdfs::resize_file(conf_, shell::kMaxReadBytes + 1);
       }},
  };
  for (const Odd& o : odd) {
    stdfs::remove_all(conf_);
    o.make();
    const std::string before = read();
    std::string err;
    EXPECT_FALSE(set_setting(conf_, "loopcycle", "60", &err)) << o.what;
    EXPECT_FALSE(err.empty()) << o.what;
    EXPECT_EQ(read(), before) << o.what;
    EXPECT_TRUE(strays().empty()) << o.what;
  }
  stdfs::remove_all(conf_);
  // A FIFO is checked on its own: read() would block opening it, so the check is that it is still
  // a FIFO afterwards.
  ASSERT_EQ(::mkfifo(conf_.c_str(), 0600), 0);
  std::string err;
  EXPECT_FALSE(set_setting(conf_, "loopcycle", "60", &err));
  EXPECT_TRUE(stdfs::is_fifo(conf_));
}

TEST_F(SettingsFileTest, AFailedWriteLeavesTheFileAsItWas) {
  // Over 4 KiB, so rewriting it under a 1024-byte file size limit cannot succeed.
  write(R"({"img_folder":"/kept","pad":")" + std::string(4096, 'x') + "\"}");
  const std::string before = read();
  lv::testing::with_file_size_limit(1024, [&] {
    std::string err;
    EXPECT_FALSE(set_setting(conf_, "loopcycle", "60", &err));
    // The system's "File too large" message is expected to reach err unchanged.
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  });
  // The original bytes are whole and no partial file is left beside them.
  EXPECT_EQ(read(), before);
  EXPECT_TRUE(strays().empty());
}

// Processes that change different members at the same moment keep each other's changes.
TEST_F(SettingsFileTest, ConcurrentChangesFromSeveralProcessesAreAllKept) {
  // Four processes plus two threads each write their own key 25 times, with values 0 to 24.
  constexpr int kProcesses = 4;
  constexpr int kRounds = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Each child exits 1 on its first failed change and 0 otherwise; _exit skips the test
    // framework's teardown in the child.
    if (pid == 0) {
      std::string err;
      for (int round = 0; round < kRounds; ++round) {
        if (!set_setting(conf_, "p" + std::to_string(p), std::to_string(round), &err)) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  // Threads of this process take part too: the lock must hold between them as well.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      std::string err;
      for (int round = 0; round < kRounds; ++round) {
        // Thread results are not checked one by one; the final file shows whether each thread's
        // last change survived.
        set_setting(conf_, "t" + std::to_string(t), std::to_string(round), &err);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const nlohmann::json file = nlohmann::json::parse(read());
  // Six keys, p0 to p3 and t0, t1; a lost update would leave one missing or holding an older
  // round.
  ASSERT_EQ(file.size(), static_cast<std::size_t>(kProcesses + 2)) << file.dump();
  for (const auto& [key, value] : file.items())
    EXPECT_EQ(value, std::to_string(kRounds - 1)) << key;
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFileTest, TheDefaultFolderIsMadeOnlyWhenADownloadNeedsIt) {
  const stdfs::path folder = home_ / "Pictures" / "Lumivane";
  // With no settings file the view names the default under the redirected HOME.
  EXPECT_EQ(settings_view(read_settings_file(conf_))["picture_folder"], folder.string());
  EXPECT_FALSE(stdfs::exists(folder));  // showing it creates nothing
  // Resolving for a download is what creates the default folder.
  EXPECT_EQ(resolve_picture_folder(conf_), folder);
  EXPECT_TRUE(stdfs::is_directory(folder));
  EXPECT_FALSE(stdfs::exists(conf_));  // nor is anything written to the settings file

  // A chosen folder is used as given and never created.
  write(R"({"img_folder":")" + (dir_ / "chosen").string() + "\"}");
  EXPECT_EQ(resolve_picture_folder(conf_), dir_ / "chosen");
  EXPECT_FALSE(stdfs::exists(dir_ / "chosen"));
}

}  // namespace
}  // namespace lv
