// The standard reason phrase of each HTTP status code: one table for every place that writes a
// status line (the page protocols' answers, the tests' own server).
#pragma once

#include <string_view>

namespace lv {

// The phrase the HTTP specifications register for `status` ("Not Found" for 404); empty for a
// code they do not name. Pure; any thread.
std::string_view http_reason_phrase(int status);

}  // namespace lv
