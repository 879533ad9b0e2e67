/*
 * Tests the download-name helpers, and tests reserve_download_file against real files in a fresh
 * temporary folder for each test. Hostile names must reduce to one visible name, and long names
 * must keep a character boundary and a short extension. Reservation must skip taken names, engine
 * sidecars and links without touching them.
 */
#include "platform/folders/downloads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace lv::platform {
namespace {

namespace fs = std::filesystem;

TEST(DownloadFileName, AHostileNameBecomesOnePlainVisibleName) {
  struct Case {
    std::string suggested, name;
  } cases[] = {
      {"picture.jpg", "picture.jpg"},
      {".bashrc", "bashrc"},
      {"...profile", "profile"},
      {"../x", "x"},
      {"../../.config/autostart/evil.desktop", "evil.desktop"},
      {"..\\..\\evil.desktop", "evil.desktop"},
      {"/etc/passwd", "passwd"},
      {"dir/", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"a\nb\tc\x7f.txt", "a_b_c_.txt"},
      {"évian (1).pdf", "évian (1).pdf"},
  };
  // Streams the suggested name with the check, so a failing case shows which input it was.
  for (const auto& c : cases) EXPECT_EQ(download_file_name(c.suggested), c.name) << c.suggested;
}

TEST(DownloadFileName, ALongNameIsCutOnACharacterBoundaryAndKeepsItsExtension) {
  std::string stem;
  while (stem.size() < 400) stem += "é";  // two bytes each
  // 200 two-byte characters plus ".jpg" make 404 bytes. The extension is kept and the stem is cut
  // to 196 bytes, an even count that ends between characters.
  const std::string name = download_file_name(stem + ".jpg");
  EXPECT_LE(name.size(), kMaxDownloadNameBytes);
  EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
  EXPECT_EQ((name.size() - 4) % 2, 0u) << "a split character: " << name;

  // 300 + 1 + 40 = 341 bytes, and the 41-byte tail after the dot is longer than the kept-extension
  // limit. The whole name is therefore cut to exactly kMaxDownloadNameBytes.
  const std::string no_extension =
      download_file_name(std::string(300, 'a') + "." + std::string(40, 'b'));
  EXPECT_EQ(no_extension.size(), kMaxDownloadNameBytes);
}

TEST(NumberedFileName, TheNumberGoesBeforeTheExtension) {
  EXPECT_EQ(numbered_file_name("report.pdf", 0), "report.pdf");
  EXPECT_EQ(numbered_file_name("report.pdf", 1), "report (1).pdf");
  // Only the last dot marks the extension.
  EXPECT_EQ(numbered_file_name("archive.tar.gz", 12), "archive.tar (12).gz");
  EXPECT_EQ(numbered_file_name("README", 2), "README (2)");
}

class ReserveDownloadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the Xs in place, so afterwards the array holds the created folder's path.
    char pattern[] = "/tmp/lv-downloads-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name) << text;
  }
  std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path folder_;
};

TEST_F(ReserveDownloadFile, CreatesANewEmptyFileAndLeavesTakenNamesAlone) {
  write("report.pdf", "mine");
  write("report (1).pdf", "mine too");
  // The engine's temporary name beside "report (2).pdf" is taken: that number is skipped too.
  write("report (2).pdf.wkdownload", "partial");
  // A symlink sits in place of "report (3).pdf": the exclusive create must fail on it without
  // writing to its target.
  fs::create_symlink("/etc/hostname", folder_ / "report (3).pdf");

  // Trace: the leading "../" is dropped first. The plain name and (1) exist, (2) is skipped for
  // its sidecar and (3) is the link, so (4) is created.
  const auto first = reserve_download_file(folder_, "../report.pdf");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, folder_ / "report (4).pdf");
  EXPECT_EQ(fs::file_size(*first), 0u);
  const auto second = reserve_download_file(folder_, "report.pdf");
  ASSERT_TRUE(second);
  // The first reservation now occupies (4), so the next call moves on to (5).
  EXPECT_EQ(*second, folder_ / "report (5).pdf");

  EXPECT_EQ(read(folder_ / "report.pdf"), "mine");
  EXPECT_EQ(read(folder_ / "report (1).pdf"), "mine too");
  EXPECT_EQ(read(folder_ / "report (2).pdf.wkdownload"), "partial");
  EXPECT_TRUE(fs::is_symlink(folder_ / "report (3).pdf"));
}

TEST_F(ReserveDownloadFile, NamesFromAPageStayInsideTheFolderAndVisible) {
  fs::create_directory(folder_ / "inner");
  // "inner/../../x" keeps only "x", and "/tmp/abs" keeps only "abs".
  for (const char* suggested : {".bashrc", "../escape", "inner/../../x", "/tmp/abs"}) {
    const auto path = reserve_download_file(folder_ / "inner", suggested);
    ASSERT_TRUE(path) << suggested;
    EXPECT_EQ(path->parent_path(), folder_ / "inner") << suggested;
    EXPECT_NE(path->filename().string().front(), '.') << suggested;
  }
  // folder_ holding only "inner" shows that no file was made beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ReserveDownloadFile, FailsWithoutAWritableFolder) {
  // A missing folder fails to open, and a plain file fails the O_DIRECTORY open.
  EXPECT_FALSE(reserve_download_file(folder_ / "missing", "a.txt"));
  write("plain", "x");
  EXPECT_FALSE(reserve_download_file(folder_ / "plain", "a.txt"));
}

}  // namespace
}  // namespace lv::platform
