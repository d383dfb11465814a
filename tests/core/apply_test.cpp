/*
 * Checks that mapping a function over a vector keeps element order, and that empty input gives
 * empty output.
 */
#include "core/apply.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velto {
namespace {

TEST(Apply, MapsInOrderAndResolvesUnqualified) {
  std::vector<std::string> words = {"a", "bcd", ""};
  // Unqualified on purpose: the std::vector argument lets argument-dependent lookup consider
  // std::apply too.
  const auto lengths = apply(words, [](const std::string& s) { return unsigned(s.size()); });
  EXPECT_EQ((std::vector<unsigned>{1, 3, 0}), lengths);

  const std::vector<std::shared_ptr<int>> ptrs = {std::make_shared<int>(4), std::make_shared<int>(5)};
  const auto same = apply(ptrs, [](const std::shared_ptr<int>& p) { return p; });
  ASSERT_EQ(2u, same.size());
  // Shared pointers compare by address, so another int holding 5 would fail.
  EXPECT_EQ(ptrs[1], same[1]);

  EXPECT_TRUE(apply(std::vector<int>{}, [](const int& x) { return x; }).empty());
}

}  // namespace
}  // namespace velto
