/*
 * Checks StateRegistry: a type starts absent, its first value stays while a second is refused, and
 * values of different types are stored and fetched apart.
 */
#include "shell/state.h"

#include <gtest/gtest.h>

#include <string>

namespace lv::shell {
namespace {

struct Config {
  std::string name;
};

TEST(StateRegistry, FirstValueOfATypeStays) {
  StateRegistry registry;
  EXPECT_EQ(registry.fetch<Config>(), nullptr);
  EXPECT_TRUE(registry.manage(Config{"first"}));
  EXPECT_FALSE(registry.manage(Config{"second"}));
  ASSERT_NE(registry.fetch<Config>(), nullptr);
  EXPECT_EQ(registry.fetch<Config>()->name, "first");
}

TEST(StateRegistry, TypesAreKeptApart) {
  StateRegistry registry;
  EXPECT_TRUE(registry.manage(Config{"c"}));
  EXPECT_TRUE(registry.manage(42));
  EXPECT_EQ(*registry.fetch<int>(), 42);
  EXPECT_EQ(registry.fetch<Config>()->name, "c");
  // A type that was never registered gives nullptr even while other types are present.
  EXPECT_EQ(registry.fetch<double>(), nullptr);
}

}  // namespace
}  // namespace lv::shell
