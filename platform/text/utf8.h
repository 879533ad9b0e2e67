// Whether bytes are text: the one UTF-8 check of the program. Paths, settings and page files are
// bytes on Linux; they have a text form (for JSON, a page, the engine) only when they are valid
// UTF-8, and the program never repairs or reinterprets bytes that are not.
#pragma once

#include <string_view>

namespace lv {

// True when `bytes` is well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no UTF-16
// surrogates, nothing above U+10FFFF, no sequence cut short. The empty text and zero bytes are
// valid. Pure; any thread.
bool is_valid_utf8(std::string_view bytes);

}  // namespace lv
