// Merge steps of the model list: two equations of one outcome, a variance
// model and its outcome model, a multivariate block and its members.

#include "model/model_list_test_support.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using model_test::flags;
using model_test::parse;
using model_test::terms;
using model_test::thrown;

// The first statement is the left operand and takes in the second, so a variance equation goes
// second to reach its outcome model.
Model merged(model_test::variables& v, const std::string& first, const std::string& second) {
  Model t = parse(v, first);
  Model o = parse(v, second);
  t += o;
  return t;
}

TEST(ModelMerge, SecondEquationOfAnOutcomeJoinsTheFirst) {
  struct row {
    int levels;
    const char* first;
    const char* second;
    const char* fixed;
    const char* random;
    const char* flags;
  };
  // The expected flags follow from the equations: F goes with an intercept or offset in the merged
  // fixed part, f and r with a 0 written in one equation's fixed or random part, o with an offset.
  // They do not exclude one another: `y ~ 0` plus `y ~ 1@z` gives Ffo, so the removal stays
  // recorded after the offset comes in.
  const std::vector<row> rows = {
      {1, "y ~ x", "y ~ z", "Intercept x z", "", "F"},
      // the added equation removes the intercept
      {1, "y ~ x", "y ~ 0 z", "x z", "", "f"},
      // an intercept written in the added equation enters a model without one
      {1, "f ~ x", "f ~ 1 z", "Intercept x z", "", "F"},
      // an offset replaces the intercept
      {1, "y ~ x", "y ~ 1@z", "z@1 x", "", "Fo"},
      {2, "y ~ x | x", "y ~ z | x.mean", "Intercept x z", "Intercept x x.mean", "FR"},
      {2, "y ~ x", "y ~ z | 0", "Intercept x z", "", "Fr"},
      {2, "y ~ x", "y ~ 1@z", "z@1 x", "", "Fo"},
      // A leading term that is no intercept stays where it is.
      {1, "f ~ x", "f ~ 0 z", "x z", "", "f"},
      {2, "f ~ x | x", "f ~ z | 0", "x z", "x", "r"},
      {1, "y ~ 0", "y ~ 1@z", "z@1", "", "Ffo"},
      {2, "y ~ 0", "y ~ 1@z", "z@1", "", "Ffo"},
  };
  for (const row& r : rows) {
    // The variables are built anew for each row because the number of data levels differs between
    // rows.
    auto v = model_test::with_levels(r.levels);
    const std::string what = std::string(r.first) + " + " + r.second;
    Model t = parse(v, r.first);
    const Model o = parse(v, r.second);
    Model added = o;
    ASSERT_NO_THROW(t += added) << what;
    EXPECT_EQ(terms(t.fixed), r.fixed) << what;
    EXPECT_EQ(terms(t.random), r.random) << what;
    EXPECT_EQ(flags(t), r.flags) << what;
  }
}

TEST(ModelMerge, SecondEquationAddsComputationsPhantomsAndAnUnsetResidual) {
  auto v = model_test::single_level();
  Model t = parse(v, "y ~ x");
  Model o = parse(v, "y ~ x*z");
  o.phantom.emplace_back(v["f"], model::type::phantom);
  // A number makes the parameter fixed, so t, whose own residual variance is still unset, ends up
  // with isEstimated false and the value 2.
  o.residualVariance = model::parameter(2.0);
  t += o;
  EXPECT_EQ(terms(t.fixedCompute), "x*z");
  EXPECT_EQ(terms(t.phantom), "f");
  EXPECT_FALSE(t.residualVariance.isEstimated);
  EXPECT_EQ(t.residualVariance.fixedValue, 2.0);

  // A residual variance already given is kept.
  Model u = parse(v, "y ~ x");
  // A label counts as given, so the fixed 3 of the second equation is dropped.
  u.residualVariance = model::parameter::labelled("v");
  Model p = parse(v, "y ~ z");
  p.residualVariance = model::parameter(3.0);
  u += p;
  EXPECT_EQ(u.residualVariance.rawLabel, "v");
}

TEST(ModelMerge, BlockOfTheEquationWithTheSmallerBlockNumberWins) {
  struct row {
    const char* firstName;
    std::uint32_t firstNumber;
    const char* secondName;
    std::uint32_t secondNumber;
    const char* name;
    std::uint32_t number;
  };
  // Name and number move together. With 3 against 2 the second pair replaces the first, with 1
  // against 2 the first stays, and the very large numbers of `_hidden` and `#_parameter` lose to
  // 2. The last row is the exception: 1 is smaller than 2, but an unnamed block does not take
  // over.
  const std::vector<row> rows = {
      {"", 1, "b2", 2, "", 1},
      {"b3", 3, "b2", 2, "b2", 2},
      {"_hidden", 4294967293u, "b2", 2, "b2", 2},
      {"b2", 2, "#_parameter", 4294967294u, "b2", 2},
      // a statement outside any block never hands over its number
      {"b2", 2, "", 1, "b2", 2},
  };
  auto v = model_test::single_level();
  for (const row& r : rows) {
    Model t = parse(v, "y ~ x");
    t.blockName = r.firstName;
    t.blockNumber = r.firstNumber;
    Model o = parse(v, "y ~ z");
    o.blockName = r.secondName;
    o.blockNumber = r.secondNumber;
    t += o;
    EXPECT_EQ(t.blockName, r.name) << r.firstName << " + " << r.secondName;
    EXPECT_EQ(t.blockNumber, r.number) << r.firstName << " + " << r.secondName;
  }
}

TEST(ModelMerge, EquationsOfDifferentOutcomesOrLinksAreAnInternalError) {
  auto v = model_test::single_level();
  // The last two pairs share their outcome variable and differ in link: plain y against yjt, and
  // the probit that a plain b01 gets against logit.
  for (const auto& pair : std::vector<std::pair<std::string, std::string>>{
           {"y ~ x", "z ~ x"}, {"y ~ x", "yjt(y) ~ x"}, {"b01 ~ x", "logit(b01) ~ x"}}) {
    EXPECT_EQ(thrown([&] { merged(v, pair.first, pair.second); }),
              "internal error: Models do not have same Outcomes!")
        << pair.first << " + " << pair.second;
  }
}

TEST(ModelMerge, VarianceModelMarksItsOutcomeModel) {
  auto v = model_test::single_level();
  // The merge leaves its trace in the link. Plain y and probit b01 both turn into link_with_scale,
  // so that value alone does not tell which it was, while yjt gets a form of its own.
  EXPECT_EQ(merged(v, "y ~ x", "var(y) ~ z").link, model::link_with_scale);
  EXPECT_EQ(merged(v, "yjt(y) ~ x", "var(y) ~ z").link, model::link_yjt_scale);
  EXPECT_EQ(merged(v, "b01 ~ x", "var(b01) ~ z").link, model::link_with_scale);
  EXPECT_EQ(merged(v, "f ~ x", "var(f) ~ z").link, model::link_with_scale);

  // Nothing of the variance model enters the outcome model.
  const Model m = merged(v, "y ~ x", "var(y) ~ z");
  EXPECT_EQ(terms(m.fixed), "Intercept x");

  // The variance equation must name the outcome variable of the left model; otherwise it fails
  // with the same text as two unrelated equations.
  EXPECT_EQ(thrown([&] { merged(v, "z ~ x", "var(y) ~ z"); }),
            "internal error: Models do not have same Outcomes!");
}

TEST(ModelMerge, TwoVarianceEquationsOfOneOutcomeJoin) {
  auto v = model_test::single_level();
  // With a variance model on the left too, the terms join as for two ordinary equations, with one
  // shared intercept, and the link stays link_scale.
  const Model m = merged(v, "var(y) ~ x", "var(y) ~ z");
  EXPECT_EQ(m.link, model::link_scale);
  EXPECT_EQ(terms(m.fixed), "Intercept x z");
}

TEST(ModelMerge, VarianceModelRefusals) {
  auto v = model_test::single_level();
  struct row {
    const char* outcome;
    const char* variance;
    const char* residual;  // "label", "fixed" or ""
    const char* expected;
  };
  const std::vector<row> rows = {
      {"logit(b01) ~ x", "var(b01) ~ z", "",
       "ERROR: The Model \"logit(b01) ~ Intercept x\" has a scale model specified \n"
       "       but is not a continuous variable or ordered probit."},
      {"g ~ x", "var(g) ~ z", "",
       "ERROR: The Model \"g ~ Intercept x\" has a scale model specified \n"
       "       but is not a continuous variable or ordered probit."},
      {"y ~ x", "var(y) ~ z", "label",
       "ERROR: The Model \"y ~ Intercept x\" has a labeled variance\n"
       "       parameter and a scale model specified."},
      {"y ~ x", "var(y) ~ z", "fixed",
       "ERROR: The Model \"y ~ Intercept x\" has a fixed variance\n"
       "       parameter and a scale model specified."},
  };
  for (const row& r : rows) {
    Model t = parse(v, r.outcome);
    // The statements in the rows give no residual variance, so the label or the fixed value is set
    // on the parsed model.
    if (std::string(r.residual) == "label") t.residualVariance = model::parameter::labelled("v");
    if (std::string(r.residual) == "fixed") t.residualVariance = model::parameter(1.0);
    Model o = parse(v, r.variance);
    // The copy lets the last check show that a refused merge leaves the link as it was.
    const Model before = t;
    EXPECT_EQ(thrown([&] { t += o; }), r.expected) << r.outcome;
    EXPECT_EQ(t.link, before.link) << r.outcome;
  }

  // A second variance model for one outcome.
  Model t = merged(v, "y ~ x", "var(y) ~ z");
  Model again = parse(v, "var(y) ~ x");
  EXPECT_EQ(thrown([&] { t += again; }),
            "ERROR: The Model \"y ~ Intercept x\" already has\n"
            "       a variance model specified.");
}

// Starts with the placeholder outcome and no members; the level stays at -1 until a member is
// added.
Model emptyBlock() {
  return Model(model::anyVariable(data::variable::_multi, model::type::multivariate));
}

TEST(ModelMerge, BlockTakesMembersInTermOrder) {
  auto v = model_test::two_level();
  Model block = emptyBlock();
  EXPECT_EQ(block.levels, -1);
  Model y = parse(v, "y ~ x");
  y.blockName = "b3";
  y.blockNumber = 3;
  Model f = parse(v, "f ~ x");
  f.blockName = "b2";
  f.blockNumber = 2;
  Model b = parse(v, "b12 ~ x");
  b.residualVariance = model::parameter(1.0);  // a fixed variance rides on the member
  // The members come in as y, f, b12 and are stored as b12, f, y. The block keeps b3 and 3 from y
  // although f brings the smaller number 2, so the smaller-number rule for two equations does not
  // hold here. The fixed variance of b12 shows up as the coefficient 1 of its term.
  block += y;
  block += f;
  block += b;
  EXPECT_EQ(terms(block.fixed), "b12@1 f y");
  EXPECT_EQ(block.levels, 1);
  EXPECT_EQ(block.blockName, "b3");
  EXPECT_EQ(block.blockNumber, 3u);
  // The members stay models of their own.
  EXPECT_EQ(terms(y.fixed), "Intercept x");

  Model oneLevel = parse(v, "z ~ x");
  // The block is at level 1 by now, so a model at level 0 cannot join it.
  oneLevel.levels = 0;
  EXPECT_EQ(thrown([&] { block += oneLevel; }), "internal error: Cannot make multi model!");
}

TEST(ModelMerge, BlockRefusesModelsWithoutAJointResidual) {
  auto v = model_test::single_level();
  for (const std::string statement :
       {"logit(b01) ~ x", "g ~ x", "var(y) ~ x", "y.missing ~ x"}) {
    // A new block for each statement means that the refusal is due to the model and not to members
    // added before.
    Model block = emptyBlock();
    Model m = parse(v, statement);
    EXPECT_EQ(thrown([&] { block += m; }), "internal error: Cannot add to multi model.")
        << statement;
  }
  Model block = emptyBlock();
  Model two = parse(v, "y ~ x");
  // Two outcomes in one model fail with the other message, the same one as a level mismatch.
  two.outcomes.push_back(two.outcomes.front());
  EXPECT_EQ(thrown([&] { block += two; }), "internal error: Cannot make multi model!");
}

TEST(ModelMerge, CorrelationTermsGoOnlyIntoBlocks) {
  auto v = model_test::single_level();
  const model::anyVariable correlation(v["f"], model::type::phantom);
  const model::anyVariable plain(v["x"], model::type::plain);

  Model block = emptyBlock();
  // An empty list is accepted and adds nothing, and a repeated term is stored twice, not merged.
  block += std::vector<model::anyVariable>{};
  block += std::vector<model::anyVariable>{correlation, correlation};
  EXPECT_EQ(terms(block.random), "f f");
  // The list is checked whole before anything is added.
  EXPECT_EQ(thrown([&] { block += std::vector<model::anyVariable>{correlation, plain}; }),
            "internal error: Cannot add non phantom variable!");
  // The valid correlation stands first in the refused list. Added one by one, it would have been
  // stored before the plain term failed, and the size would be 3.
  EXPECT_EQ(block.random.size(), 2u);

  // An ordinary model refuses even a phantom term that a block would accept.
  Model m = parse(v, "y ~ x");
  EXPECT_EQ(thrown([&] { m += std::vector<model::anyVariable>{correlation}; }),
            "internal error: Models cannot add variables!");
}

TEST(ModelMerge, IsEquivalentAsksOnlyForTheOtherModelsOutcomes) {
  auto v = model_test::single_level();
  // The switch belongs to the class and not to one model, so it is set back after parsing;
  // otherwise it would stay on for later tests.
  Model::allow_multivariate = true;
  const Model pair = parse(v, "(y z) ~ x");
  const Model y = parse(v, "y ~ x");
  const Model logY = parse(v, "log(y) ~ x");
  Model::allow_multivariate = false;
  // The relation is not symmetric. The pair has y among its outcomes and so covers the y model,
  // but the y model has no outcome z, so the reverse fails and the caller must choose the side.
  EXPECT_TRUE(pair.isEquivalent(y));
  EXPECT_FALSE(y.isEquivalent(pair));
  EXPECT_TRUE(y.isEquivalent(logY));  // a transformed outcome matches the plain one
  EXPECT_FALSE(y.isEquivalent(parse(v, "y.missing ~ x")));
}

}  // namespace
}  // namespace velto
