/*
 * Tests the Exec quoting, the entry text and its reading back, and the real file operations on
 * Linux. The file tests point XDG_CONFIG_HOME at a folder in the temporary directory and restore
 * the old value afterwards, so the entry lands in config_/autostart.
 */
#include "shell/autostart.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lv::shell {
namespace {

namespace fs = std::filesystem;

TEST(QuoteExecArgTest, QuotesReservedCharactersAsTheDesktopEntryFormatRequires) {
  EXPECT_EQ(quote_exec_arg("--autostart"), "--autostart");
  EXPECT_EQ(quote_exec_arg("/opt/Lumivane App/lv"), "\"/opt/Lumivane App/lv\"");
  // The backslash is reserved, so the whole argument is quoted and each of the four special
  // characters gets a backslash.
  EXPECT_EQ(quote_exec_arg("a\"b`c$d\\e"), "\"a\\\"b\\`c\\$d\\\\e\"");
  EXPECT_EQ(quote_exec_arg("100%"), "100%%");
  // A space forces quotes, and '%' is doubled inside them as well.
  EXPECT_EQ(quote_exec_arg("50% off"), "\"50%% off\"");
  EXPECT_EQ(quote_exec_arg(""), "\"\"");
}

TEST(DesktopEntryTest, ExecLineRunsTheQuotedExecutableWithItsArguments) {
  AutostartEntry entry{"Lumivane", "/home/a b/it's $HOME\\lv", {"--autostart"}};
  std::string text = desktop_entry_text(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nName=Lumivane\n"), std::string::npos);
  // The quoting rule doubles the backslash, then the string escaping doubles it again.
  EXPECT_NE(text.find("\nExec=\"/home/a b/it's \\\\$HOME\\\\\\\\lv\" --autostart\n"),
            std::string::npos)
      << text;
  auto args = read_exec_line(text);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string>{"/home/a b/it's $HOME\\lv", "--autostart"}));

  // A newline does not force quoting but is escaped by the string escaping, so the Exec line stays
  // one line and the path reads back whole.
  entry.executable = "/tmp/new\nline/100%/lv";
  args = read_exec_line(desktop_entry_text(entry));
  ASSERT_TRUE(args);
  EXPECT_EQ(args->front(), "/tmp/new\nline/100%/lv");
}

class AutostartFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both the old value and whether it existed are kept, so TearDown can unset a variable that
    // was unset before rather than leave it empty.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) saved_ = old;
    had_ = old != nullptr;
    config_ = fs::temp_directory_path() / ("autostart test " + std::to_string(::getpid()));
    fs::remove_all(config_);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(config_);
    if (had_) {
      ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  fs::path config_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(AutostartFileTest, EnableWritesReportsAndDisableRemoves) {
  fs::path file = config_ / "autostart" / "Lumivane.desktop";
  EXPECT_EQ(autostart_file("Lumivane"), file);
  std::string err;
  // Before any entry exists the answer is false, not nullopt: the missing folder counts as no
  // entry.
  EXPECT_EQ(autostart_enabled("Lumivane", &err), false);

  auto exe = current_executable();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  AutostartEntry entry{"Lumivane", *exe, {"--autostart"}};
  ASSERT_TRUE(enable_autostart(entry, &err)) << err;  // creates the missing folder
  EXPECT_EQ(autostart_enabled("Lumivane", &err), true);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  auto args = read_exec_line(text.str());
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string>{exe->string(), "--autostart"}));
  // Enabling again replaces the entry.
  ASSERT_TRUE(enable_autostart(entry, &err)) << err;
  // One directory entry means the second write left no '.partial' file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(config_ / "autostart"), {}), 1);

  ASSERT_TRUE(disable_autostart("Lumivane", &err)) << err;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(autostart_enabled("Lumivane", &err), false);
  EXPECT_TRUE(disable_autostart("Lumivane", &err)) << err;  // nothing left to remove
}

TEST_F(AutostartFileTest, UnwritableFolderIsAnError) {
  fs::create_directories(config_);
  // A plain file where the autostart folder belongs makes creating the folder fail.
  std::ofstream(config_ / "autostart") << "a file where the folder should be";
  std::string err;
  EXPECT_FALSE(enable_autostart({"Lumivane", "/usr/bin/lv", {"--autostart"}}, &err));
  EXPECT_FALSE(err.empty());
}

// A package update renames a new program over the running one; the kernel's link to the running
// program then names a file that is gone, and the entry must still name the program's path.
TEST_F(AutostartFileTest, AProgramReplacedWhileItRunsIsNamedByItsPath) {
  fs::create_directories(config_);
  const fs::path program = config_ / "lumivane";
  fs::copy_file("/bin/sleep", program);
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // The child runs a copy of sleep under the test's path, and exits at once with 127 if exec
    // fails.
    execl(program.c_str(), "lumivane", "30", nullptr);
    _exit(127);
  }
  const fs::path link = "/proc/" + std::to_string(pid) + "/exe";
  std::error_code ec;
  // Polls up to 200 times, 10 ms apart (2 s at most), until the child's link names the copied
  // program, that is, until exec has happened.
  for (int i = 0; i < 200 && fs::read_symlink(link, ec) != program; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fs::copy_file("/bin/sleep", config_ / "lumivane.new");
  // Renaming a fresh copy over the running file unlinks the old one while the child still runs it,
  // so the kernel's link reads '<path> (deleted)'.
  fs::rename(config_ / "lumivane.new", program);
  const fs::path replaced = fs::read_symlink(link, ec);
  // The child is killed and reaped before the checks, so a failing check leaves no process behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  EXPECT_EQ(replaced.string(), program.string() + " (deleted)");
  EXPECT_EQ(running_program_path(replaced), program);
  EXPECT_EQ(running_program_path(program), program);
  // A program whose file really carries the words keeps its name.
  const fs::path odd = config_ / "lumivane (deleted)";
  // The file must exist, since the suffix is stripped only when the link target is missing.
  std::ofstream(odd) << "";
  EXPECT_EQ(running_program_path(odd), odd);
}

}  // namespace
}  // namespace lv::shell
