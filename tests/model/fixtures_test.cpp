/*
 * Checks that the one-, two- and three-level variable lists carry the levels, dummy codes and
 * cluster means that other model tests build on.
 */
#include "model/fixtures.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(ModelFixtures, ListsHoldTheirLevelsAndDerivedColumns) {
  const model_test::variables one = model_test::single_level();
  EXPECT_EQ(one["y"]->level, 0u);
  EXPECT_EQ(one["g"]->getIndex().size(), 2u);
  EXPECT_TRUE(one["fx"]->fixed());

  const model_test::variables two = model_test::two_level();
  EXPECT_EQ(two["x"]->level, 1u);
  EXPECT_EQ(two["w"]->level, 0u);
  EXPECT_EQ(two["x"]->means.size(), 1u);
  EXPECT_EQ(two["u"]->type, data::ranef);
  EXPECT_EQ(two["u"]->level, 0u);

  const model_test::variables three = model_test::three_level();
  EXPECT_EQ(three["x"]->level, 2u);
  // One mean column for each identifier above x: L2 and L3 here, ID alone above.
  EXPECT_EQ(three["x"]->means.size(), 2u);
  EXPECT_EQ(three["L2"]->level, 1u);
}

}  // namespace
}  // namespace velto
