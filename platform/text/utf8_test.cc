/*
 * Checks is_valid_utf8 on well-formed texts, among them an embedded zero byte and the highest code
 * point, and on one sample of each kind of malformed sequence, both alone and after valid text.
 */
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace lv {
namespace {

TEST(Utf8Test, AcceptsWellFormedText) {
  // The length argument keeps the zero byte, which a plain literal would end the string at.
  for (const std::string& good : {std::string(""), std::string("/home/user/.local/share/Lumivane"),
                                  std::string("/home/用户/壁纸 😀"), std::string("a\0b", 3),
                                  std::string("\xf4\x8f\xbf\xbf")}) {  // U+10FFFF, the last
    EXPECT_TRUE(is_valid_utf8(good)) << testing::PrintToString(good);
  }
}

TEST(Utf8Test, RefusesEveryMalformedSequence) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const Case& c : {
           Case{"a byte that never starts a sequence", "\xff"},
           Case{"a continuation byte alone", "\x80"},
           Case{"a sequence cut short at the end", "a\xc3"},
           Case{"a three-byte sequence cut short", "\xe4\xb8"},
           Case{"a sequence cut short by a plain byte", "\xe4\xb8z"},
           Case{"an overlong two-byte form of '/'", "\xc0\xaf"},
           Case{"an overlong three-byte form of '/'", "\xe0\x80\xaf"},
           Case{"an overlong four-byte form", "\xf0\x80\x80\xaf"},
           Case{"a UTF-16 surrogate", "\xed\xa0\x80"},
           Case{"a code point above U+10FFFF", "\xf4\x90\x80\x80"},
           Case{"a five-byte lead", "\xf8\x88\x80\x80\x80"},
       }) {
    EXPECT_FALSE(is_valid_utf8(c.bytes)) << c.what;
    // The prefix shows that a fault is found after valid bytes too, not only at the start of the
    // text.
    EXPECT_FALSE(is_valid_utf8("text before " + c.bytes)) << c.what << ", after valid text";
  }
}

}  // namespace
}  // namespace lv
