/*
 * Checks http_reason_phrase against a table: registered codes give their phrase, while zero,
 * negative, unregistered and out-of-range codes give the empty text.
 */
#include "platform/text/http_reason.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(HttpReasonTest, NamesTheRegisteredCodesAndNoOthers) {
  struct Case {
    int status;
    std::string_view phrase;
  };
  // Codes 199 and 306 lie inside the span of named codes and 512 just past 511, so a check by
  // range alone would fail them.
  for (const Case& c :
       {Case{100, "Continue"}, Case{200, "OK"}, Case{206, "Partial Content"},
        Case{301, "Moved Permanently"}, Case{404, "Not Found"}, Case{418, "I'm a teapot"},
        Case{511, "Network Authentication Required"}, Case{0, ""}, Case{99, ""}, Case{199, ""},
        Case{306, ""}, Case{512, ""}, Case{-404, ""}, Case{1404, ""}}) {
    EXPECT_EQ(http_reason_phrase(c.status), c.phrase) << c.status;
  }
}

}  // namespace
}  // namespace lv
