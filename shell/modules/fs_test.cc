/*
 * Tests the file operations against a fresh temporary folder per test: resolution of relative and
 * absolute paths with and without AppData, write-read round trips, folder listing with its path
 * joining and name order, removal rules, and the error texts of failures. SetUp must run before
 * each test body and TearDown deletes the folder again.
 */
#include "shell/modules/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace lv::shell {
namespace {

namespace stdfs = std::filesystem;

class FsModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart; the folder is removed first so leftovers
    // from an interrupted run cannot change the listing counts.
    dir_ = stdfs::temp_directory_path() / ("fs module test " + std::to_string(::getpid()));
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  stdfs::path dir_;
};

// Covers the joined relative path, an absolute path kept with or without AppData, an unknown base,
// a missing application folder, an empty path and a path outside a narrower scope.
TEST_F(FsModuleTest, ResolvesAgainstTheApplicationFolderOnlyForAppData) {
  std::string err;
  EXPECT_EQ(resolve_fs_path("appconf", std::string("AppData"), dir_, {"*"}, &err),
            dir_ / "appconf");
  EXPECT_EQ(resolve_fs_path("/abs/x", std::string("AppData"), dir_, {"*"}, &err),
            stdfs::path("/abs/x"));
  EXPECT_EQ(resolve_fs_path("/abs/x", std::nullopt, dir_, {"*"}, &err), stdfs::path("/abs/x"));
  EXPECT_FALSE(resolve_fs_path("x", std::string("Desktop"), dir_, {"*"}, &err));
  EXPECT_FALSE(resolve_fs_path("x", std::string("AppData"), std::nullopt, {"*"}, &err));
  EXPECT_FALSE(resolve_fs_path("", std::nullopt, dir_, {"*"}, &err));
  EXPECT_FALSE(resolve_fs_path("/abs/x", std::nullopt, dir_, {"/other/*"}, &err));
}

TEST_F(FsModuleTest, WritesReadsListsAndRemoves) {
  std::string err;
  // Non-ASCII text must pass the UTF-8 check and come back byte for byte.
  ASSERT_TRUE(write_file(dir_ / "appconf", "{\"中\"}", &err)) << err;
  EXPECT_EQ(read_text_file(dir_ / "appconf", &err), "{\"中\"}");
  ASSERT_TRUE(write_file(dir_ / "appconf", "{}", &err)) << err;  // replaces, not appends
  EXPECT_EQ(read_text_file(dir_ / "appconf", &err), "{}");
  stdfs::create_directories(dir_ / "thumbnail");

  std::optional<nlohmann::json> entries = read_dir(dir_, &err);
  ASSERT_TRUE(entries) << err;
  // Exactly the file and the folder: nothing else may be in the fresh folder.
  ASSERT_EQ(entries->size(), 2u);
  auto find = [&](const std::string& name) {
    return *std::find_if(entries->begin(), entries->end(),
                         [&](const nlohmann::json& e) { return e["name"] == name; });
  };
  EXPECT_EQ(find("appconf"),
            (nlohmann::json{{"path", (dir_ / "appconf").string()}, {"name", "appconf"}}));
  EXPECT_EQ(find("thumbnail")["children"], nlohmann::json::array());
  // A folder text that already ends with the separator gets no second one.
  entries = read_dir(dir_.string() + "/", &err);
  ASSERT_TRUE(entries) << err;
  // The trailing-slash case is checked on the first entry only; any "//" in its path would fail.
  EXPECT_EQ((*entries)[0]["path"].get<std::string>().find("//"), std::string::npos);

  // A folder is refused whether or not missing_ok is set, and it must still exist afterwards.
  for (bool missing_ok : {false, true}) {
    EXPECT_FALSE(remove_file(dir_ / "thumbnail", missing_ok, &err));  // a folder is not a file
    EXPECT_TRUE(stdfs::exists(dir_ / "thumbnail"));
  }
  EXPECT_TRUE(remove_file(dir_ / "appconf", false, &err)) << err;
  // The second removal of the same file fails without missing_ok, and the error must name the
  // file.
  EXPECT_FALSE(remove_file(dir_ / "appconf", false, &err));
  EXPECT_NE(err.find("appconf"), std::string::npos);
  // A file that is not there is no failure when its absence is all the caller wants.
  EXPECT_TRUE(remove_file(dir_ / "appconf", true, &err)) << err;
}

TEST_F(FsModuleTest, ListingComesInNameOrder) {
  // Created out of order, so that neither creation nor reverse-creation order passes.
  for (const char* name :
       {"1700000000002.jpg", "1700000000003.jpg", "1700000000001.jpg", "b.png"}) {
    // Each file gets one byte so that it exists as a regular file.
    std::ofstream(dir_ / name) << "x";
  }
  std::string err;
  std::optional<nlohmann::json> entries = read_dir(dir_, &err);
  ASSERT_TRUE(entries) << err;
  std::vector<std::string> names;
  for (const nlohmann::json& entry : *entries) names.push_back(entry["name"]);
  // Byte order puts the numbered names first and "b.png" last.
  EXPECT_EQ(names, (std::vector<std::string>{"1700000000001.jpg", "1700000000002.jpg",
                                             "1700000000003.jpg", "b.png"}));
}

TEST_F(FsModuleTest, FailuresAreErrorTexts) {
  std::string err;
  EXPECT_FALSE(read_text_file(dir_ / "missing", &err));
  EXPECT_NE(err.find("No such file"), std::string::npos) << err;
  // A lone 0xE9 byte is not valid UTF-8, so the read must fail.
  std::ofstream(dir_ / "latin1", std::ios::binary) << "caf\xe9";
  EXPECT_FALSE(read_text_file(dir_ / "latin1", &err));
  EXPECT_FALSE(read_dir(dir_ / "missing", &err));
  // write_file does not create the missing folder.
  EXPECT_FALSE(write_file(dir_ / "missing" / "x", "data", &err));
}

}  // namespace
}  // namespace lv::shell
