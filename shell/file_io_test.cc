#include "shell/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "shell/file_size_limit_test_util.h"

namespace lv::shell {
namespace {

namespace stdfs = std::filesystem;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = stdfs::temp_directory_path() / ("file io test " + std::to_string(::getpid()));
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  static std::string content(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The folder's entries: a failed or finished write leaves no temporary file behind.
  size_t entries() const {
    return static_cast<size_t>(std::distance(stdfs::directory_iterator(dir_), {}));
  }

  stdfs::path dir_;
};

TEST_F(FileIoTest, ReplacesTheFileKeepingItsModeAndALinksTarget) {
  const stdfs::path file = dir_ / "appconf";
  std::string err;
  ASSERT_TRUE(replace_file(file, "first", &err)) << err;
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(replace_file(file, "second", &err)) << err;
  EXPECT_EQ(content(file), "second");
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // Through a chain of two relative links: the links stay, the file they end at changes.
  stdfs::create_directories(dir_ / "sub");
  stdfs::create_symlink("../appconf", dir_ / "sub" / "inner");
  stdfs::create_symlink("sub/inner", dir_ / "outer");
  ASSERT_TRUE(replace_file(dir_ / "outer", "third", &err)) << err;
  EXPECT_TRUE(stdfs::is_symlink(dir_ / "outer"));
  EXPECT_TRUE(stdfs::is_symlink(dir_ / "sub" / "inner"));
  EXPECT_EQ(content(file), "third");

  // A dangling link gets its target created.
  stdfs::create_symlink("made", dir_ / "dangling");
  ASSERT_TRUE(replace_file(dir_ / "dangling", "new", &err)) << err;
  EXPECT_EQ(content(dir_ / "made"), "new");
  EXPECT_EQ(entries(), 5u);
}

TEST_F(FileIoTest, ARefusedOrFailedWriteLeavesTheEarlierContent) {
  const stdfs::path file = dir_ / "appconf";
  const std::string old_content(100000, 'o');
  std::string err;
  ASSERT_TRUE(replace_file(file, old_content, &err)) << err;

  bool written = true;
  lv::testing::with_file_size_limit(
      4096, [&] { written = replace_file(file, std::string(200000, 'n'), &err); });
  EXPECT_FALSE(written);
  EXPECT_EQ(err, "File too large");
  EXPECT_EQ(content(file), old_content);
  EXPECT_EQ(entries(), 1u);

  // What is not a regular file is never replaced by one.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(replace_file(dir_ / "fifo", "x", &err));
  EXPECT_EQ(err, "it is not a regular file");
  EXPECT_TRUE(stdfs::is_fifo(dir_ / "fifo"));
  EXPECT_FALSE(replace_file(dir_, "x", &err));
  EXPECT_EQ(err, "it is a folder");
  // A folder that cannot be written to.
  EXPECT_FALSE(replace_file(dir_ / "missing" / "appconf", "x", &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(FileIoTest, KilledWritesLeaveTheOldOrTheNewFile) {
  const stdfs::path file = dir_ / "appconf";
  std::string err;
  ASSERT_TRUE(replace_file(file, std::string(4 << 20, 'A'), &err)) << err;
  for (int round = 0; round < 100; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The writer: A and B in turn until it is killed (glibc keeps malloc usable after fork).
      for (uint64_t n = 0;; ++n) replace_file(file, std::string(4 << 20, n % 2 ? 'B' : 'A'), &err);
    }
    // Spread the kills over start-up and many writes of 4 MiB.
    ::usleep(static_cast<useconds_t>(1000 + (round * 7919) % 80000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";
    const std::string now = content(file);
    ASSERT_EQ(now.size(), size_t{4 << 20}) << "round " << round;
    ASSERT_TRUE(now == std::string(now.size(), 'A') || now == std::string(now.size(), 'B'))
        << "round " << round;
  }
}

TEST_F(FileIoTest, OnlyTheTemporaryFilesOfEndedWritersAreRemoved) {
  // A writer killed mid-write leaves its temporary file.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PendingFile file;
    std::string err;
    if (file.open(dir_ / "appconf", 0600, &err)) file.write(std::string(1 << 20, 'x'), &err);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(entries(), 1u);
  const stdfs::path abandoned = stdfs::directory_iterator(dir_)->path();

  // What must stay: this process's own write in progress, a live process's file, a folder of that
  // name form, and names of other forms.
  PendingFile ours;
  std::string err;
  ASSERT_TRUE(ours.open(dir_ / "appconf", 0600, &err)) << err;
  std::ofstream(dir_ / ".appconf.1.0.ab.tmp") << "pid 1 always runs";
  stdfs::create_directory(dir_ / (".appconf." + std::to_string(child) + ".0.ab.tmp"));
  for (const std::string name : {"appconf", ".appconf.tmp", "notes.99999999.0.ab.tmp",
                                 ".appconf.x.0.ab.tmp", ".appconf.1.0.xyz.tmp"}) {
    std::ofstream(dir_ / name) << "kept";
  }
  const size_t before = entries();

  EXPECT_EQ(remove_abandoned_temp_files(dir_), 1);
  EXPECT_FALSE(stdfs::exists(abandoned));
  EXPECT_EQ(entries(), before - 1);
  EXPECT_TRUE(stdfs::exists(ours.temp_path()));
  EXPECT_EQ(remove_abandoned_temp_files(dir_ / "missing"), 0);
}

TEST_F(FileIoTest, ReadsRegularFilesOnlyAndUpToTheLimit) {
  std::string err;
  ASSERT_TRUE(replace_file(dir_ / "small", "0123456789", &err)) << err;
  EXPECT_EQ(read_regular_file(dir_ / "small", 10, &err), "0123456789");
  EXPECT_FALSE(read_regular_file(dir_ / "small", 9, &err));
  EXPECT_EQ(err, "it is larger than 9 bytes");

  // None of these may block or fill memory: a FIFO without a writer, a device, a link to one.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  stdfs::create_symlink("/dev/zero", dir_ / "zero");
  struct Case {
    stdfs::path path;
    const char* error;
  };
  for (const Case& c :
       {Case{dir_ / "fifo", "it is not a regular file"},
        Case{"/dev/zero", "it is not a regular file"},
        Case{dir_ / "zero", "it is not a regular file"}, Case{dir_, "it is a folder"},
        Case{dir_ / "missing", "No such file or directory"}}) {
    EXPECT_FALSE(read_regular_file(c.path, kMaxReadBytes, &err)) << c.path;
    EXPECT_EQ(err, c.error) << c.path;
  }
}

TEST_F(FileIoTest, APendingFileNeverReplacesWhenAskedNotTo) {
  std::string err;
  ASSERT_TRUE(replace_file(dir_ / "taken.jpg", "old", &err)) << err;
  {
    PendingFile file;
    ASSERT_TRUE(file.open(dir_ / "taken.jpg", 0644, &err)) << err;
    EXPECT_EQ(file.temp_path().filename().string().front(), '.');
    ASSERT_TRUE(file.write("new", &err));
    EXPECT_FALSE(file.commit(false, &err));
  }
  EXPECT_EQ(content(dir_ / "taken.jpg"), "old");
  {
    PendingFile file;  // dropped before its commit
    ASSERT_TRUE(file.open(dir_ / "free.jpg", 0644, &err)) << err;
    ASSERT_TRUE(file.write("cut off", &err));
  }
  EXPECT_EQ(entries(), 1u);
  PendingFile file;
  ASSERT_TRUE(file.open(dir_ / "free.jpg", 0644, &err)) << err;
  ASSERT_TRUE(file.write("whole", &err));
  ASSERT_TRUE(file.commit(false, &err)) << err;
  EXPECT_EQ(content(dir_ / "free.jpg"), "whole");
  EXPECT_EQ(entries(), 2u);
}

}  // namespace
}  // namespace lv::shell
