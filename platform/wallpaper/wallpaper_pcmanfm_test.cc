#include "platform/wallpaper/wallpaper_pcmanfm.h"

#include <gtest/gtest.h>

namespace lv::platform::wallpaper {
namespace {

// Values as pcmanfm-qt 1.2 wrote them into its settings file for these file names.
TEST(QtIniString, UndoesWhatQtWrote) {
  const struct {
    const char* raw;
    const char* text;
  } cases[] = {
      {"/tmp/plain.png", "/tmp/plain.png"},
      {"/tmp/x@y.png", "/tmp/x@y.png"},
      {R"("/tmp/a,b.png")", "/tmp/a,b.png"},
      {R"(/tmp/\xe9\x31.png)",
       "/tmp/\xC3\xA9"
       "1.png"},
      {R"(/tmp/tab\tx.png)", "/tmp/tab\tx.png"},
      {"/tmp/#hash.png", "/tmp/#hash.png"},
      {"/tmp/ lead.png", "/tmp/ lead.png"},
      {R"(/tmp/emoji\xd83d\xde00.png)", "/tmp/emoji\xF0\x9F\x98\x80.png"},
      {R"("/tmp/we ird,;\"q\\b\\\xe9 \x56fe=x#1/p ic.png")",
       "/tmp/we ird,;\"q\\b\\\xC3\xA9 \xE5\x9B\xBE=x#1/p ic.png"},
      // Unquoted white space around a value is not part of it; quoted is.
      {"  /tmp/a.png  ", "/tmp/a.png"},
      {R"(" /tmp/a.png ")", " /tmp/a.png "},
      {"/tmp/a.png ; a comment", "/tmp/a.png"},
      {"@@at.png", "@at.png"},
      {R"(\101\60)", "A0"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qt_ini_string(c.raw), std::optional<std::string>(c.text)) << c.raw;
  }
}

TEST(QtIniString, RefusesWhatIsNotOneString) {
  for (const char* raw : {
           "/tmp/a.png, /tmp/b.png",  // a list
           "@Size(700 500)",          // a typed value
           R"("/tmp/open.png)",       // an unclosed quote
           R"(/tmp/\q.png)",          // an unknown escape
           R"(/tmp/\x.png)",          // \x without digits
           R"(/tmp/\xd83d.png)",      // half a surrogate pair
           R"(/tmp/\x110000)",        // beyond UTF-16
           "/tmp/\xFF.png",           // not UTF-8
           "/tmp/end\\",              // an escape cut off
       }) {
    EXPECT_EQ(qt_ini_string(raw), std::nullopt) << raw;
  }
}

TEST(QtIniValue, FindsTheKeyOfItsSectionOnly) {
  const std::string text =
      "[Behavior]\nWallpaper=/wrong.png\n\n[Desktop]\r\nBgColor=#000000\r\n"
      "Wallpaper=\"/right, here.png\"\r\nWallpaperMode=zoom\r\n[Other]\nWallpaper=/x.png\n";
  EXPECT_EQ(qt_ini_value(text, "Desktop", "Wallpaper"), "\"/right, here.png\"");
  EXPECT_EQ(qt_ini_value(text, "Desktop", "Missing"), std::nullopt);
  EXPECT_EQ(qt_ini_value("[Desktop]\nWallpaper=", "Desktop", "Wallpaper"), "");
  EXPECT_EQ(qt_ini_value("Wallpaper=/x.png\n", "Desktop", "Wallpaper"), std::nullopt);
}

TEST(ProfileFromArgs, ReadsEachSpelling) {
  const struct {
    std::vector<std::string> args;
    const char* profile;
  } cases[] = {
      {{"pcmanfm-qt", "--desktop", "--profile=lxqt"}, "lxqt"},
      {{"pcmanfm", "--desktop", "--profile", "LXDE"}, "LXDE"},
      {{"pcmanfm", "-p", "mine", "--desktop"}, "mine"},
      {{"pcmanfm-qt", "--desktop"}, "default"},
      {{"pcmanfm-qt", "--desktop", "--profile"}, "default"},
      // The program's own name is never an option.
      {{"--profile=x"}, "default"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_from_args(c.args, "default"), c.profile);
}

}  // namespace
}  // namespace lv::platform::wallpaper
