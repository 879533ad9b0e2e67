/*
 * Tests save2db and db_file_path. Each fixture test gets a fresh folder under the temporary
 * directory, named by process id. The fixture writes the starting file and reads it back byte for
 * byte, and gtest's capture helpers check what goes to the standard output and error output.
 */
#include "host/commands/save2db.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lv::host {
namespace {

namespace fs = std::filesystem;

class Save2dbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs in separate processes apart. remove_all first clears anything left
    // by an earlier run with the same id.
    dir_ = fs::temp_directory_path() / ("save2db_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "lv.db";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode avoids line-ending conversion. The temporary stream is closed at the end of the
  // statement, before save2db opens the file.
  void create(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string contents() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(Save2dbTest, AppendsTextAndOneLineFeedInOrder) {
  create("old\n");
  testing::internal::CaptureStdout();
  // An empty text still appends one line feed, which is the blank line after "old" in the expected
  // contents.
  save2db(file_, "");
  save2db(file_, "two\nlines");
  save2db(file_, "中文");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save2db...\nsave2db...\nsave2db...\n");
  // The trace is "old\n", then "\n", then "two\nlines\n", then "中文\n". Line feeds inside the data
  // are kept as they are.
  EXPECT_EQ(contents(), "old\n\ntwo\nlines\n中文\n");
}

TEST_F(Save2dbTest, MissingFileIsReportedAndNeverCreated) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  save2db(file_, "text");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save2db...\n");
  // The reason text is strerror(ENOENT) on this platform.
  EXPECT_EQ(err, "Couldn't write to file: No such file or directory\n");
  EXPECT_FALSE(fs::exists(file_));

  // A missing folder is not created either.
  testing::internal::CaptureStderr();
  save2db(dir_ / "missing" / "lv.db", "text");
  // Only the prefix is compared, because the reason for a missing folder may differ from that for
  // a missing file.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Couldn't write to file: ", 0), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(Save2dbTest, FolderInPlaceOfTheFileIsReported) {
  // This makes a folder named lv.db, so opening it for writing fails with EISDIR.
  fs::create_directories(file_);
  testing::internal::CaptureStderr();
  save2db(file_, "text");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't write to file: Is a directory\n");
}

// This changes the process environment and unsets the variable again at the end. The last case
// shows that an empty value counts as unset.
TEST(DbFilePathTest, EnvironmentOverridesTheApplicationFolderDefault) {
  ::unsetenv("LUMIVANE_DB_FILE");
  EXPECT_EQ(db_file_path("/data/app"), fs::path("/data/app/lv.db"));
  ::setenv("LUMIVANE_DB_FILE", "/tmp/other.db", 1);
  EXPECT_EQ(db_file_path("/data/app"), fs::path("/tmp/other.db"));
  ::setenv("LUMIVANE_DB_FILE", "", 1);
  EXPECT_EQ(db_file_path("/data/app"), fs::path("/data/app/lv.db"));
  ::unsetenv("LUMIVANE_DB_FILE");
}

}  // namespace
}  // namespace lv::host
