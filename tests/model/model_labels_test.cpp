/*
 * Checks the row labels that a Model gives for its parameter, standardized and R-square tables, as
 * exact strings in exact order. The main test runs a table of cases through one loop: build the
 * fixture, parse the statement, replace the link where the case asks for it, then compare all
 * three lists. The remaining tests cover random products, several outcomes, multivariate blocks
 * and phantom models, whose rows follow patterns of their own.
 */
#include "model/model.hpp"

#include "core/variable_type.hpp"
#include "model/fixtures.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using labels = std::vector<std::string>;

/// The fixture at `levels` levels (1, 2 or 3) with a count outcome c and an
/// ordinal o4 of four categories at the records' level.
model_test::variables label_fixture(int levels) {
  model_test::variables v = model_test::with_levels(levels);
  // Levels count from 0 at the top, so the records are at levels - 1: 0 for one level, 2 for
  // three.
  const unsigned records = static_cast<unsigned>(levels - 1);
  v.add("c", records, data::count);
  v.categorical("o4", records, data::ordinal, {1, 2, 3, 4});
  // Runs after both additions, so that the ids take in c and o4.
  v.list.update_id();
  return v;
}

// These four rows stand in place of the single "Residual Var." row whenever the link includes a
// scale model, and also for heterogeneous variances, where the index row precedes them.
const labels merged_scale = {
    "Variance : Q25% Residual Var.",
    "Variance : Q50% Residual Var.",
    "Variance : Mean Residual Var.",
    "Variance : Q75% Residual Var.",
};

// Takes its first list by value and extends that copy, so the shared merged_scale can be passed
// again and calls can be nested.
labels joined(labels a, const labels& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One model with its three expected tables. The text in what is reported with a failure, so it
// should tell the rows apart.
struct LabelCase {
  const char* what;
  int levels;
  std::string statement;
  int link;  ///< replaces the parsed link (as the model list's merges do) unless -1
  labels parameters;
  labels standardized;
  labels rsquare;
};

TEST(ModelLabels, NameEveryEstimateRowInOrder) {
  // Variance rows come first, level by level, each level as the lower triangle of its matrix:
  // Var(Intercept), Cov(x,Intercept), Var(x). Fixed effects follow, then thresholds or the
  // transform. Four ordered categories need three thresholds. The standardized list drops the
  // intercept, except for logit and count outcomes. The logit has no residual variance row, the
  // count shows a dispersion parameter instead and has no R-square rows, and a variance model
  // lists only its fixed effects. R-square rows name intercepts or slopes at a level only where
  // that level has them.
  const LabelCase rows[] = {
      {"two-level random intercept and slope", 2, "y ~ x | x", -1,
       {"Variance : L2 : Var(Intercept)", "Variance : L2 : Cov(x,Intercept)",
        "Variance : L2 : Var(x)", "Variance : Residual Var.", "   Fixed : Intercept",
        "   Fixed : x"},
       {"x"},
       {"R2: Coefficients", "R2: Level-2 Random Intercepts", "R2: Level-2 Random Slopes",
        "R2: Level-1 Residual Variation"}},
      {"random intercept only", 2, "y ~ x", -1,
       {"Variance : L2 : Var(Intercept)", "Variance : Residual Var.", "   Fixed : Intercept",
        "   Fixed : x"},
       {"x"},
       {"R2: Coefficients", "R2: Level-2 Random Intercepts", "R2: Level-1 Residual Variation"}},
      {"random slope only", 2, "y ~ x | 0 x", -1,
       {"Variance : L2 : Var(x)", "Variance : Residual Var.", "   Fixed : Intercept",
        "   Fixed : x"},
       {"x"},
       {"R2: Coefficients", "R2: Level-2 Random Slopes", "R2: Level-1 Residual Variation"}},
      {"single level, nominal predictor by dummy codes", 1, "y ~ x g", -1,
       {"Variance : Residual Var.", "   Fixed : Intercept", "   Fixed : x", "   Fixed : g.2",
        "   Fixed : g.3"},
       {"x", "g.2", "g.3"},
       {"R2: Coefficients", "R2: Residual Variation"}},
      {"no intercept keeps the first predictor standardized", 1, "y ~ 0 x z", -1,
       {"Variance : Residual Var.", "   Fixed : x", "   Fixed : z"},
       {"x", "z"},
       {"R2: Coefficients", "R2: Residual Variation"}},
      {"three levels, level 2 before level 3", 3, "y ~ x | x", -1,
       {"Variance : L2 : Var(Intercept)", "Variance : L2 : Cov(x,Intercept)",
        "Variance : L2 : Var(x)", "Variance : L3 : Var(Intercept)",
        "Variance : L3 : Cov(x,Intercept)", "Variance : L3 : Var(x)", "Variance : Residual Var.",
        "   Fixed : Intercept", "   Fixed : x"},
       {"x"},
       {"R2: Coefficients", "R2: Level-2 Random Intercepts", "R2: Level-2 Random Slopes",
        "R2: Level-3 Random Intercepts", "R2: Level-3 Random Slopes",
        "R2: Level-1 Residual Variation"}},
      {"three levels, slope selected at level 2 only", 3, "y ~ x | x[L2]", -1,
       {"Variance : L2 : Var(Intercept)", "Variance : L2 : Cov(x[L2],Intercept)",
        "Variance : L2 : Var(x[L2])", "Variance : L3 : Var(Intercept)",
        "Variance : Residual Var.", "   Fixed : Intercept", "   Fixed : x"},
       {"x"},
       {"R2: Coefficients", "R2: Level-2 Random Intercepts", "R2: Level-2 Random Slopes",
        "R2: Level-3 Random Intercepts", "R2: Level-1 Residual Variation"}},
      {"ordinal of four categories", 1, "o4 ~ x", -1,
       {"Variance : Residual Var.", "   Fixed : Intercept", "   Fixed : x", "Threshold: Tau 1",
        "Threshold: Tau 2", "Threshold: Tau 3"},
       {"x"},
       {"R2: Coefficients", "R2: Residual Variation"}},
      {"ordinal with a merged scale model", 1, "o4 ~ x", model::link_with_scale,
       joined(merged_scale, {"   Fixed : Intercept", "   Fixed : x", "Threshold: Tau 1",
                             "Threshold: Tau 2", "Threshold: Tau 3"}),
       {"x"},
       {"R2: Coefficients", "R2: Residual Variation"}},
      {"logit", 1, "logit(b01) ~ x", -1,
       {"   Fixed : Intercept", "   Fixed : x"},
       {"Intercept", "x"},
       {"R2: Coefficients", "R2: Residual Variation"}},
      {"count", 1, "c ~ x", -1,
       {"Variance : Dispersion Parameter", "   Fixed : Intercept", "   Fixed : x"},
       {"Intercept", "x"},
       {}},
      {"heterogeneous variances", 1, "y ~ x", model::link_hev,
       joined(joined({"Variance : Heterogeneity Index"}, merged_scale),
              {"   Fixed : Intercept", "   Fixed : x"}),
       {"x"},
       {"R2: Coefficients", "R2: Residual Variation"}},
      {"merged scale model", 1, "y ~ x", model::link_with_scale,
       joined(merged_scale, {"   Fixed : Intercept", "   Fixed : x"}),
       {"x"},
       {"R2: Coefficients", "R2: Residual Variation"}},
      {"Yeo-Johnson with a merged scale model", 1, "yjt(y) ~ x", model::link_yjt_scale,
       joined(merged_scale,
              {"   Fixed : Intercept", "   Fixed : x", "Transform: Yeo-Johnson (lambda)"}),
       {"x"},
       {"R2: Coefficients", "R2: Residual Variation"}},
      {"Yeo-Johnson", 1, "yjt(y) ~ x", -1,
       {"Variance : Residual Var.", "   Fixed : Intercept", "   Fixed : x",
        "Transform: Yeo-Johnson (lambda)"},
       {"x"},
       {"R2: Coefficients", "R2: Residual Variation"}},
      {"variance model", 1, "var(y) ~ x", -1,
       {"   Fixed : Intercept", "   Fixed : x"},
       {},
       {}},
  };
  for (const LabelCase& row : rows) {
    SCOPED_TRACE(row.what);
    model_test::variables v = label_fixture(row.levels);
    Model m = model_test::parse(v, row.statement);
    // The link has to be replaced before the three calls below, because the labels depend on it.
    // With -1 the link chosen by the parser stays, as in the plain ordinal and logit cases.
    if (row.link != -1) m.link = static_cast<model::link>(row.link);
    EXPECT_EQ(m.parameters(), row.parameters);
    EXPECT_EQ(m.standardized(), row.standardized);
    EXPECT_EQ(m.rsquare(), row.rsquare);
  }
}

TEST(ModelLabels, RandomComputationsCountAtEveryLevel) {
  model_test::variables v = label_fixture(3);
  const Model m = model_test::parse(v, "y ~ x | x*z");
  // Stops the test here if the product was not parsed, since front() on an empty list is
  // undefined.
  ASSERT_EQ(m.randomCompute.size(), 1u);
  // The product's name is read from the model, so the test fixes where the name appears but not
  // how it is spelled.
  const std::string product = m.randomCompute.front().names().front();
  // The product acts as a second random effect beside the intercept at both cluster levels: three
  // rows for each of two levels, one residual row and two fixed rows make nine.
  EXPECT_EQ(m.parameters(),
            (labels{"Variance : L2 : Var(Intercept)", "Variance : L2 : Cov(" + product + ",Intercept)",
                    "Variance : L2 : Var(" + product + ")", "Variance : L3 : Var(Intercept)",
                    "Variance : L3 : Cov(" + product + ",Intercept)",
                    "Variance : L3 : Var(" + product + ")", "Variance : Residual Var.",
                    "   Fixed : Intercept", "   Fixed : x"}));
}

TEST(ModelLabels, SeveralOutcomesListVariancesCovariancesThenEachOutcomesPredictors) {
  // Switches the static flag on for this test only. The destructor resets it even when an ASSERT
  // returns early, so later tests in the same process do not inherit it. It sets false rather than
  // the earlier value, so it must not be nested.
  struct Allow {
    Allow() { Model::allow_multivariate = true; }
    ~Allow() { Model::allow_multivariate = false; }
  } allow;
  model_test::variables v = label_fixture(1);
  // Parsed while the flag is on; the two outcomes in parentheses share the predictor x.
  const Model m = model_test::parse(v, "(y z) ~ x");
  ASSERT_EQ(m.outcomes.size(), 2u);
  // Both variances come before the covariance, unlike the triangle used for random effects. Each
  // fixed row then carries its outcome's name, because the predictors repeat: 2 + 1 + 2 * 2 = 7
  // rows.
  EXPECT_EQ(m.parameters(),
            (labels{"Variance : Var(y)", "Variance : Var(z)", "Variance : Cov(y,z)",
                    "   Fixed : y ~ Intercept", "   Fixed : y ~ x", "   Fixed : z ~ Intercept",
                    "   Fixed : z ~ x"}));
  // The standardized table lists standard deviations and the correlation instead of predictors.
  // The space before SD is part of the label.
  EXPECT_EQ(m.standardized(), (labels{" SD(y)", " SD(z)", "Cor(y,z)"}));
  EXPECT_TRUE(m.rsquare().empty());
}

TEST(ModelLabels, BlockOfThreeListsEachMemberPairOnce) {
  model_test::variables v = label_fixture(1);
  Model block(model::anyVariable(data::variable::_multi, model::multivariate));
  // Members go into the fixed list, and their order there decides the order of the pairs.
  for (const char* member : {"x", "y", "z"}) block.fixed.emplace_back(v[member], model::plain);
  // Three members give 3 * 2 / 2 = 3 pairs, each with the earlier member first. The members'
  // variances are not listed.
  EXPECT_EQ(block.parameters(),
            (labels{"Variance : Cov(x,y)", "Variance : Cov(x,z)", "Variance : Cov(y,z)"}));
  EXPECT_EQ(block.standardized(), (labels{"Cor(x,y)", "Cor(x,z)", "Cor(y,z)"}));
  EXPECT_TRUE(block.rsquare().empty());
}

TEST(ModelLabels, PhantomCorrelationModelOwnsOneRowNamedAfterIt) {
  model_test::variables v = label_fixture(1);
  // The variable returned by add() serves directly as the outcome, and the model has no terms at
  // all.
  const Model phantom(model::anyVariable(v.add("x#cor#z", 0, data::phantom), model::phantom));
  // The label is the bare variable name, without a group prefix such as "Variance :".
  EXPECT_EQ(phantom.parameters(), labels{"x#cor#z"});
  EXPECT_TRUE(phantom.standardized().empty());
}

}  // namespace
}  // namespace velto
