/*
 * Pins the numbers that block names get in the block table, and the text and name that a block
 * statement keeps. User blocks are numbered between the low and the high predefined ones.
 */
#include "model/block.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(BlockTable, PredefinedBlocksSortAfterEveryUserBlock) {
  const block::map blocks;
  const auto& table = *blocks.table;
  EXPECT_EQ(table.size(), 5u);
  EXPECT_EQ(table.at(block::predef::imputation), 0u);
  EXPECT_EQ(table.at(block::predef::model), 1u);
  // These three take the top of the 32-bit range, 2^32 - 3 to 2^32 - 1.
  EXPECT_EQ(table.at(block::predef::hidden), 4294967293u);
  EXPECT_EQ(table.at(block::predef::parameter), 4294967294u);
  EXPECT_EQ(table.at(block::predef::computation), 4294967295u);
  EXPECT_EQ(table.count(block::predef::none), 0u);
}

TEST(BlockTable, NewNamesCountUpFromTwoInOrderOfRegistration) {
  const block::map blocks;
  const block::map copy = blocks;  // shares the table
  blocks.insert("b1");
  copy.insert("b2");
  blocks.insert("b1");
  blocks.insert(block::predef::none);
  blocks.insert("B1");  // names are case-sensitive
  EXPECT_EQ(blocks.table->at("b1"), 2u);
  EXPECT_EQ(blocks.table->at("b2"), 3u);
  EXPECT_EQ(blocks.table->at("B1"), 4u);
  EXPECT_EQ(blocks.table->at("model"), 1u);
  // Five predefined names plus b1, b2 and B1; the repeated b1 and `none` add nothing.
  EXPECT_EQ(copy.table->size(), 8u);
}

TEST(BlockStatement, KeepsTextAndBlockName) {
  const block::one_model statement("y ~ x", "b1");
  EXPECT_EQ(statement.text, "y ~ x");
  EXPECT_EQ(statement.block, "b1");
}

}  // namespace
}  // namespace velto
