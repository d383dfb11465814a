/*
 * Drives a ModelList through add_model and add_seq and checks the equations it ends up holding.
 * Each test builds variables from a fixture, turns statement text into a block with
 * block::one_model and compares the resulting command texts, block numbers or error text.
 * add_model takes one equation, while add_seq splits a statement with several outcomes into one
 * equation per outcome. Neither call rolls the list back after a failure, so some tests look at
 * the list after the error has been thrown.
 */
#include "model/model_list.hpp"

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using model_test::with_levels;
using texts = std::vector<std::string>;

texts commands(const ModelList& list) {
  texts out;
  for (const Model& m : list.models) out.push_back(m.command());
  return out;
}

/// The text of the error a statement is refused with, "no error" otherwise.
std::string refusal(ModelList& list, const model_test::variables& v, const std::string& text) {
  // The list is taken by reference, so whatever was appended before the throw is still visible to
  // the caller afterwards.
  return model_test::thrown([&] { list.add_seq(block::one_model(text, ""), v.list); });
}

}  // namespace

TEST(ModelListBlocks, EquationsCarryTheNumberOfTheirBlock) {
  const auto v = model_test::single_level();
  // The map is const and still accepts insert, because the names live in a table that copies of
  // the map share.
  const block::map blocks;
  blocks.insert("b1");
  blocks.insert("b2");
  ModelList list(blocks);
  EXPECT_EQ(list.blocks.table, blocks.table);  // shared, not copied
  // Numbers follow registration, not use: b1 was inserted first and gets 2, b2 gets 3, although b2
  // is used first here. The empty name and "model" both stand for block 1.
  for (const char* name : {"", "model", "b2", "b1"}) {
    list.add_model(block::one_model("y ~ x", name), v.list);
  }
  const std::pair<std::string, std::uint32_t> expected[] = {
      {"", 1}, {"model", 1}, {"b2", 3}, {"b1", 2}};
  ASSERT_EQ(list.models.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list.models[i].blockName, expected[i].first);
    EXPECT_EQ(list.models[i].blockNumber, expected[i].second);
    EXPECT_EQ(list.models[i].defines, list.defines.get());
  }

  // A block registered after the list was made is known to it.
  blocks.insert("late");
  list.add_model(block::one_model("y ~ x", "late"), v.list);
  EXPECT_EQ(list.models.back().blockNumber, 4u);

  // Block names are case-sensitive.
  EXPECT_EQ(model_test::thrown([&] { list.add_model(block::one_model("y ~ x", "B1"), v.list); }),
            "internal error: Block doesn't exist!");
  // Four models from the loop, one in "late" and the refused one make 6. A caller that catches the
  // error has to deal with that last model itself.
  EXPECT_EQ(list.models.size(), 6u);  // the model stays appended
}

TEST(ModelListSequence, SeveralOutcomesBecomeOneEquationEach) {
  struct Row {
    // The statements with a "|" part need two levels of data, so each row picks its own.
    int levels;
    std::string statement;
    texts equations;
  };
  // Without braces an outcome is also regressed on the outcomes to its right: "y x z ~ fx" gives y
  // on x and z, x on z, and z on neither. Braces leave those terms out, so "{ y x } ~ z" gives
  // both outcomes the same predictors. A transformation stays on the outcome side only, so "x
  // log(y) ~ z" has plain y as a predictor of x.
  const Row rows[] = {
      {1, "y x z ~ fx", {"y ~ Intercept x z fx", "x ~ Intercept z fx", "z ~ Intercept fx"}},
      {1, "{ y x } ~ z", {"y ~ Intercept z", "x ~ Intercept z"}},
      {1, "{y x} ~ z", {"y ~ Intercept z", "x ~ Intercept z"}},
      {1, "{y  x } ~ z", {"y ~ Intercept z", "x ~ Intercept z"}},
      {1, "y   x ~ z", {"y ~ Intercept x z", "x ~ Intercept z"}},
      {1, "log(y) x ~ z", {"log(y) ~ Intercept x z", "x ~ Intercept z"}},
      {1, "x log(y) ~ z", {"x ~ Intercept y z", "log(y) ~ Intercept z"}},
      {1, "2*y x ~ z", {"2*y ~ Intercept x z", "x ~ Intercept z"}},
      {2, "y x ~ z | z", {"y ~ Intercept x z | Intercept z", "x ~ Intercept z | Intercept z"}},
      // One outcome: the statement goes to the model as it is.
      {2, "y ~ x | z", {"y ~ Intercept x | Intercept z"}},
      {1, "log( y ) ~ x", {"log(y) ~ Intercept x"}},
  };
  for (const Row& row : rows) {
    auto v = with_levels(row.levels);
    ModelList list;
    list.add_seq(block::one_model(row.statement, ""), v.list);
    EXPECT_EQ(commands(list), row.equations) << row.statement;
  }

  // Every equation lands in the block of the statement.
  auto v = model_test::single_level();
  const block::map blocks;
  blocks.insert("b1");
  ModelList list(blocks);
  list.add_seq(block::one_model("y x ~ z", "b1"), v.list);
  for (const Model& m : list.models) EXPECT_EQ(m.blockNumber, 2u);
}

TEST(ModelListSequence, RefusalsNameTheStatement) {
  // Begins with the quote that closes the statement, so each row adds only its prefix and the
  // statement without its outer blanks.
  const std::string notAnEquation =
      "\" is not correctly specified.\n"
      "       Each equation must be separated by semicolon and take on the following form:\n"
      "           outcome ~ predictors";
  const std::string misspecified =
      "ERROR: Misspecified outcome transformation.\n"
      "       - There must be only one variable.\n"
      "       - Cannot contain 'vec' function.\n"
      "       - Cannot contain 'abs' function.\n"
      "       - Cannot contain 'ismissing' function.\n"
      "       - Cannot contain 'lag1' function.\n"
      "       - Cannot contain parameters.\n"
      "       Problem Specificaiton:\n         ";
  // For a parenthesis left open the caret stands one place past the text, under the closing quote.
  // For one never opened it stands under the ")" itself.
  const std::pair<std::string, std::string> rows[] = {
      {" y x ", "ERROR: The MODEL command \"y x" + notAnEquation},
      {"y | x ~ z", "ERROR: The MODEL command \"y | x ~ z" + notAnEquation},
      // An empty outcome side names no equation.
      {" ~ x", "ERROR: The MODEL command \"~ x" + notAnEquation},
      {"{ } ~ x", "ERROR: The MODEL command \"{ } ~ x" + notAnEquation},
      {"(y x ~ z",
       "ERROR: There are mismatched parentheses in the '(y x ~ z' model:\n"
       "       \"(y x\"\n"
       "            ^"},
      {"y  x) ~ z",
       "ERROR: There are mismatched parentheses in the 'y  x) ~ z' model:\n"
       "       \"y  x)\"\n"
       "            ^"},
      {"y + ~ z", misspecified + "y + ~ z"},
      {"y 2 ~ z", misspecified + "y 2 ~ z"},
      // The term reader's own refusals pass unchanged.
      {"vec(y) x ~ z", "ERROR: Cannot find variable \"vec\" in VARIABLE command."},
      {"y x ~ nothing",
       "ERROR: The following sequential model statement caused an error:\n\n"
       "          'y x ~ nothing'\n\n"
       "       The auto-generated model:\n\n"
       "          'y ~ x nothing'\n\n"
       "       produced the following error:\n\n"
       "ERROR: Cannot find variable \"nothing\" in VARIABLE command."},
  };
  const auto v = model_test::single_level();
  for (const auto& row : rows) {
    // A fresh list for each row keeps equations left by one refusal out of the next.
    ModelList list;
    EXPECT_EQ(refusal(list, v, row.first), row.second) << row.first;
  }
}

TEST(ModelListSequence, EquationsBeforeAFailureStay) {
  const auto v = model_test::single_level();
  ModelList list;
  // The first equation is sound; the second regresses y on itself.
  const std::string text = refusal(list, v, "{ x y } ~ y");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("ERROR: The following sequential model statement caused an error:", 0), 0u)
      << text;
  EXPECT_NE(text.find("'y ~ y'"), std::string::npos) << text;
  // Only the failing equation is missing, so a caller that catches the error holds a partly filled
  // list.
  EXPECT_EQ(commands(list), texts{"x ~ Intercept y"});
}

}  // namespace velto
