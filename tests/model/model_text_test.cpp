/*
 * Pins down, character by character, the text a Model writes about itself: the statement rebuilt
 * by command() and the section dump written by operator<<. Models come from parse() where a
 * statement can express them, and are otherwise assembled by hand around an outcome term. Each
 * test makes its own variable set, so no test depends on another.
 */
#include "model/model.hpp"

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_print.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velto {
namespace {

using model_test::parse;
using model_test::with_levels;

/// A model whose outcome is a term of a new descriptor of data type `type`.
Model ownOutcome(const std::string& name, data::type type, model::type kind,
                 const std::string& modifier = "") {
  // The descriptor is made on the spot and entered in no variable list; the shared pointer handed
  // to the term keeps it alive.
  model::anyVariable term(std::make_shared<data::variable>(99, name, 0, type), kind);
  if (!modifier.empty()) term.modifier = data::modifier(modifier);
  return Model(term);
}

// The members in fixed are written on both sides of the arrow, each followed by a blank. At width
// 4 the break string goes before each right-hand member and once more at the end, while the left
// side stays on one line.
TEST(ModelText, BlockListsItsMembersTwiceAndKeepsTheFinalBlank) {
  auto v = model_test::single_level();
  Model block(model::anyVariable(data::variable::_multi, model::multivariate));
  block.fixed.emplace_back(v["y"], model::plain);
  block.fixed.emplace_back(v["x"], model::plain);
  EXPECT_EQ(block.command(), "y x <-> y x ");
  EXPECT_EQ(block.command(4, "|"), "y x <-> |y |x |");
}

TEST(ModelText, ParameterStatementsAndPhantomModels) {
  auto v = model_test::single_level();
  Model prior = ownOutcome("b", data::parameter, model::parameter_statement, "normal");
  // The arguments of the prior travel as coefficients fixed on intercept terms, in order: 0 then
  // 10 gives normal(0, 10).
  prior.fixed.emplace_back(v["1"], model::plain, data::modifier(), 0.0);
  prior.fixed.emplace_back(v["1"], model::plain, data::modifier(), 10.0);
  EXPECT_EQ(prior.command(), "b ~ normal(0, 10)");
  // With one argument left, the statement for normal cannot be written, and command() throws
  // instead of returning half a statement.
  prior.fixed.pop_back();
  EXPECT_THROW(prior.command(), error_debug);
  try {
    prior.command();
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Parameter command cannot be generated.");
  }

  // A computation prints its modifier after the equals sign; a phantom outcome without terms
  // prints its name alone.
  EXPECT_EQ(ownOutcome("c", data::computation, model::parameter_computation, "a*b+1").command(),
            "c = a*b+1");
  EXPECT_EQ(ownOutcome("y#cor#x", data::phantom, model::plain).command(), "y#cor#x");
}

TEST(ModelText, WrapsReportLinesAtWidth65) {
  auto v = model_test::single_level();
  // The term g yields one column each for g.2 and g.3, and so does every product with g. The first
  // line is 65 characters up to x*z, plus the blank kept before the break.
  const Model m = parse(v, "y ~ x z b01 b12 o3 f fx g x.missing y.missing x*z x*g z*g x*b01 fx*g");
  EXPECT_EQ(m.command(65, "\n                 "),
            "y ~ Intercept x z b01 b12 o3 f fx g.2 g.3 x.missing y.missing x*z \n"
            "                 x*g.2 x*g.3 z*g.2 z*g.3 x*b01 fx*g.2 fx*g.3");
}

const char* const dumpOfTwoLevelModel =
    "OUTCOMES: \n"
    "  [0] = y\n"
    "\n"
    "FIXED: \n"
    "  [0] = Intercept\n"
    "  [1] = x@b\n"
    "  [2] = z@2.500000\n"
    "\n"
    "RANDOM: \n"
    "  [0] = Intercept\n"
    "  [1] = x\n"
    "\n"
    "FIXEDCOMPUTE: \n"
    "  [0] = (x*z)@c\n"
    "\n"
    "RANDOMCOMPUTE: \n"
    "\n"
    "PHANTOM: \n"
    "\n"
    "RESIDUAL VARIANCE: \n"
    "  [0] Empty\n"
    "\n"
    "NUMBER OF LEVELS: \n"
    "  [0] = 1\n"
    "\n"
    "MODEL LINK: \n"
    "  [0] = identity\n"
    "\n"
    "BLOCK: \n"
    "  [0] = \n"
    "  [1] = 4294967295\n";

TEST(ModelText, DebugDumpOfAModelAndOfAList) {
  auto v = model_test::two_level();
  const Model m = parse(v, "y ~ x@B z@2.5 (x*z)@c | x");
  std::ostringstream one;
  one << m;
  EXPECT_EQ(one.str(), dumpOfTwoLevelModel);

  ModelList list;
  list.models.push_back(m);
  list.models.push_back(parse(v, "logit(b01) ~ x"));
  // Parsing a single statement leaves the block fields at their defaults, an empty name and
  // 4294967295, so they are set by hand here.
  list.models.back().blockName = "b1";
  list.models.back().blockNumber = 2;
  std::ostringstream both;
  both << list;
  const std::string text = both.str();
  const std::string head0 = "\n--- MODEL 0 ---\n\n";
  const std::string head1 = "\n--- MODEL 1 ---\n\n";
  ASSERT_EQ(text.compare(0, head0.size(), head0), 0) << text;
  const std::size_t second = text.find(head1);
  ASSERT_NE(second, std::string::npos) << text;
  // In a list each dump is followed by one more line break, hence the added one.
  EXPECT_EQ(text.substr(head0.size(), second - head0.size()),
            std::string(dumpOfTwoLevelModel) + "\n");
  EXPECT_NE(text.find("MODEL LINK: \n  [0] = logit\n", second), std::string::npos) << text;
  const std::string tail = "BLOCK: \n  [0] = b1\n  [1] = 2\n\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

}  // namespace
}  // namespace velto
