#include "host/settings/app_conf.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "host/settings/settings_file.h"

namespace lv {
namespace {

struct Accepted {
  std::string text;
  const char* folder;
};

TEST(ParseAppConf, AcceptsTheFormsItShould) {
  const Accepted cases[] = {
      // The page's own compact form, both member orders, escapes decoded.
      {R"({"img_folder":"C:\\Users\\me\\Pictures","loopcycle":"15"})", "C:\\Users\\me\\Pictures"},
      {R"({"loopcycle":"30","img_folder":"/home/me/pics"})", "/home/me/pics"},
      // Further members of every kind and depth, repeated further keys, whitespace everywhere.
      {" \t\r\n{ \"a\" : [1, 2.5e3, {\"img_folder\": 7}, [[]], null, true, false] ,\n"
       "\"a\": {\"b\": {\"c\": [\"img_folder\"]}}, \"img_folder\" : \"x\" } \r\n\t ",
       "x"},
      {R"(["/only/element"])", "/only/element"},
      {R"({"img_folder":""})", ""},
      // A key written with escapes that decode to img_folder matches.
      {R"({"\u0069mg_folder":"esc","\u0069mg_Folder":1})", "esc"},
      {R"({"img_folder":"\ud83d\ude00 \u00e9\n"})", "\xF0\x9F\x98\x80 \xC3\xA9\n"},
      // Numbers beyond a double's range in other members; strings that look like them stay.
      {R"({"x":1e400,"img_folder":"/p"})", "/p"},
      {R"({"x":[-1E+400,1e-400,0.5e99999],"y":{"z":)" + std::string(400, '9') +
           R"(},"img_folder":"1e400"})",
       "1e400"},
  };
  for (const Accepted& c : cases) {
    std::string err;
    std::optional<AppConfObj> conf = parse_app_conf(c.text, &err);
    ASSERT_TRUE(conf.has_value()) << c.text << " -> " << err;
    EXPECT_EQ(conf->img_folder.string(), c.folder) << c.text;
  }
}

TEST(ParseAppConf, RefusesTheFormsItShould) {
  const char* cases[] = {
      "",
      " \t\r\n",
      "\xEF\xBB\xBF{\"img_folder\":\"a\"}",  // byte order mark
      R"({"loopcycle":"15"})",               // missing field
      "{}",
      R"({"img_folder":"a","img_folder":"a"})",  // duplicate, even when equal
      R"({"img_folder":null})",
      R"({"img_folder":3})",
      R"({"img_folder":true})",
      R"({"img_folder":{}})",
      R"({"img_folder":["a"]})",
      R"({"nested":{"img_folder":"a"}})",
      "[]",
      R"(["a","b"])",
      R"(["a",])",
      R"([3])",
      R"([["a"]])",
      R"({"img_folder":"a",})",
      R"({,"img_folder":"a"})",
      R"({"img_folder":"a" "b":"c"})",
      R"({img_folder:"a"})",
      R"({"img_folder" "a"})",
      R"({"img_folder":"a")",
      R"({"img_folder":"a"}x)",
      R"({"img_folder":"a"}{"img_folder":"a"})",
      R"("img_folder")",
      "null",
      "42",
      "\f{\"img_folder\":\"a\"}",          // form feed is not whitespace here
      "{\"img_folder\":\"a\x01\"}",        // raw control character in a string
      R"({"img_folder":"\x41"})",          // escape that JSON does not define
      R"({"img_folder":"\ud83d"})",        // lone escaped surrogate
      R"({"img_folder":"\ud83d\u0041"})",  // surrogate with the wrong partner
      "{\"img_folder\":\"\xC3\"}",         // broken UTF-8
      R"({"img_folder":"a"} // note)",
      // A number out of range is still no picture folder and still needs the grammar.
      R"({"img_folder":1e400})",
      R"({"x":01e400,"img_folder":"a"})",
      R"({"x":1e400e,"img_folder":"a"})",
      R"({"x":1e400 2,"img_folder":"a"})",
      "1e400",
  };
  for (const char* text : cases) {
    std::string err;
    EXPECT_FALSE(parse_app_conf(text, &err).has_value()) << text;
    EXPECT_FALSE(err.empty()) << text;
  }
}

TEST(ParseAppConf, DeepNestingInSkippedMembersIsFine) {
  std::string text =
      R"({"deep":)" + std::string(20000, '[') + std::string(20000, ']') + R"(,"img_folder":"d"})";
  std::optional<AppConfObj> conf = parse_app_conf(text, nullptr);
  ASSERT_TRUE(conf.has_value());
  EXPECT_EQ(conf->img_folder, "d");
}

class ResolvePictureFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lv-appconf-XXXXXX";
    dir_ = mkdtemp(pattern);
    // With no folder chosen, pictures go to "Lumivane" in the pictures folder of this home.
    tmp_ = dir_ / "Pictures" / "Lumivane";
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* old = getenv(name);
      old_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / ".config").c_str(), 1);
    conf_ = dir_ / "appconf";
  }
  void TearDown() override {
    for (const auto& [name, old] : old_env_) {
      old ? setenv(name, old->c_str(), 1) : unsetenv(name);
    }
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& text) { std::ofstream(conf_, std::ios::binary) << text; }

  std::filesystem::path dir_, tmp_, conf_;
  std::vector<std::pair<const char*, std::optional<std::string>>> old_env_;
};

TEST_F(ResolvePictureFolder, FallsBackToTheDefaultFolder) {
  EXPECT_EQ(resolve_picture_folder(conf_), tmp_);  // no file yet
  write(R"({"loopcycle":"15"})");
  EXPECT_EQ(resolve_picture_folder(conf_), tmp_);
  write("{\"img_folder\":\"/pics\xFF\"}");  // not UTF-8
  EXPECT_EQ(resolve_picture_folder(conf_), tmp_);
  EXPECT_EQ(resolve_picture_folder(dir_), tmp_);  // a folder, not a file
  // Neither may block or fill memory: a FIFO with no writer, a link to an endless device.
  std::filesystem::remove(conf_);
  ASSERT_EQ(::mkfifo(conf_.c_str(), 0600), 0);
  EXPECT_EQ(resolve_picture_folder(conf_), tmp_);
  std::filesystem::remove(conf_);
  std::filesystem::create_symlink("/dev/zero", conf_);
  EXPECT_EQ(resolve_picture_folder(conf_), tmp_);
}

TEST_F(ResolvePictureFolder, ReadsTheFileAnewEachCall) {
  write(R"({"img_folder":"/first","loopcycle":"5"})");
  EXPECT_EQ(resolve_picture_folder(conf_), "/first");
  write(R"({"img_folder":"relative/second"})");
  EXPECT_EQ(resolve_picture_folder(conf_), "relative/second");
  write(R"({"img_folder":"/half)");  // the page is rewriting the file
  EXPECT_EQ(resolve_picture_folder(conf_), tmp_);
}

}  // namespace
}  // namespace lv
