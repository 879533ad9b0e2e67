/*
 * Tests local paths against configured wildcard patterns. path_in_scope turns an absolute path
 * into its lexically normal text and tries each pattern in turn with wildcard_match, a greedy
 * matcher that backtracks only to the last '*' it met.
 */
#include "shell/path_scope.h"

namespace lv::shell {

bool wildcard_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remember the star and the text position; at first the star matches nothing.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch, the last star absorbs one more character and matching resumes just after
      // it.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool path_in_scope(const std::filesystem::path& path, const std::vector<std::string>& patterns) {
  if (!path.is_absolute()) return false;
  std::string text = path.lexically_normal().string();
  for (const std::string& pattern : patterns) {
    if (wildcard_match(pattern, text)) return true;
  }
  return false;
}

}  // namespace lv::shell
