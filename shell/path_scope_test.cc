/*
 * Checks that '*' spans separators, that '?' takes exactly one character, that ".." is resolved
 * before matching, and that relative paths and empty scopes match nothing.
 */
#include "shell/path_scope.h"

#include <gtest/gtest.h>

namespace lv::shell {
namespace {

TEST(PathScopeTest, WildcardsAndResolvedDotSegments) {
  EXPECT_TRUE(path_in_scope("/etc/passwd", {"*"}));
  EXPECT_TRUE(path_in_scope("/pics/a/b.jpg", {"/pics/*"}));
  EXPECT_TRUE(path_in_scope("/pics/a.jpg", {"/other/*", "/pics/?.jpg"}));
  EXPECT_FALSE(path_in_scope("/pics/ab.jpg", {"/pics/?.jpg"}));
  // This normalises to "/etc/passwd" first, so the "/pics/" prefix no longer matches.
  EXPECT_FALSE(path_in_scope("/pics/../etc/passwd", {"/pics/*"}));
  EXPECT_FALSE(path_in_scope("/picsx/a.jpg", {"/pics/*"}));
  EXPECT_FALSE(path_in_scope("relative/a.jpg", {"*"}));
  EXPECT_FALSE(path_in_scope("/pics/a.jpg", {}));
  EXPECT_TRUE(wildcard_match("a*b*c", "a-b-b-c"));
  EXPECT_FALSE(wildcard_match("a*b*c", "a-b-b-"));
}

}  // namespace
}  // namespace lv::shell
