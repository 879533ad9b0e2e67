// Path scopes: which local paths the file module and the local-file protocol may touch, as
// configured patterns ("*": every path).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lv::shell {

// Whether `text` matches `pattern`, where '*' stands for any run of characters (separators
// included) and '?' for any one character; every other character stands for itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

// Whether the absolute `path`, with "." and ".." segments resolved by text, matches one of
// `patterns`. A relative path or an empty scope matches nothing.
bool path_in_scope(const std::filesystem::path& path, const std::vector<std::string>& patterns);

}  // namespace lv::shell
