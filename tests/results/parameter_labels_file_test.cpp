// The label file of the trace plots: a fixed first line, then one quoted
// group, kind and label per parameter with the parameter's number.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "results/parameter_label_fixtures.hpp"
#include "results/parameter_label_text.hpp"
#include "results/summary_settings.hpp"
#include "sem/sampler/chain_fixture.hpp"

namespace velto {
namespace {

using label_test::hand_sampler;
using label_test::no_level;
using testing::printed;

// Number 0 belongs to no parameter, so the numbers of the parameters start at 1.
const std::string first_line = "\"latent\" \"latent\" \"latent\" 0\n";

// The variables, the model list and the chain are filled separately and have to agree: a variable
// left on the covariate side of `v` needs its covariate model in `chain`. Tests about outcome
// models therefore empty the covariate side with `label_test::model_only`.
class ParameterLabelFile : public ::testing::Test {
 protected:
  model_test::variables v = model_test::single_level();
  ModelList models;
  hand_sampler chain;

  // Reads the three members at the time of the call, so a test finishes its setup first.
  std::string file() {
    return printed([&](FILE* f) { chain.mcmc->printParameterLabelsFile(f, v.list, models); });
  }
};

TEST(VarianceLabel, LevelRuleOfRandomEffectVariances) {
  // A variance keeps its level and name, and the intercept's gains "(i)". In a covariance the
  // intercept is spelled out when it comes second but shrinks to "(i)" when it comes first. Text
  // without a level prefix passes unchanged.
  const std::pair<std::string, std::string> rows[] = {
      {"L2 : Var(Intercept)", "L2 Intercept (i)"},
      {"L2 : Var(x1)", "L2 x1"},
      {"L3 : Cov(x1,Intercept)", "L3 x1, Intercept"},
      {"L2 : Cov(Intercept,x1)", "L2 (i), x1"},
      {"L2 : Cov(x1,x2)", "L2 x1, x2"},
      {"Residual Var.", "Residual Var."},
      {"Q25% Residual Var.", "Q25% Residual Var."},
      // Residual (co)variances of several outcomes have no level part.
      {"Var(y)", "Var(y)"},
      {"Cov(a,b)", "Cov(a,b)"},
  };
  for (const auto& row : rows) EXPECT_EQ(sem::variance_label(row.first), row.second) << row.first;
}

TEST(CategoryValueText, IntegersOnlyForWholeValuesInThe32BitRange) {
  // The limits are tested on both sides: 2147483647 and -2147483648 still print as integers, and
  // one step beyond either gives six decimals. A double holds these values exactly, so the
  // comparison involves no rounding. NaN and infinity do not count as whole.
  const std::pair<double, std::string> rows[] = {
      {2.0, "2"},
      {-3.0, "-3"},
      {0.0, "0"},
      {1.5, "1.500000"},
      {2147483647.0, "2147483647"},
      {-2147483648.0, "-2147483648"},
      {2147483648.0, "2147483648.000000"},
      {-2147483649.0, "-2147483649.000000"},
      {3e9, "3000000000.000000"},
      {1e300, std::string()},  // long, but fixed-point all the same
      {arma::datum::nan, "nan"},
      {arma::datum::inf, "inf"},
  };
  for (const auto& row : rows) {
    const bool whole = sem::whole_category_value(row.first);
    const std::string text = sem::category_value_text(row.first, whole);
    // An empty expected text marks the 1e300 row, whose digits are too many to list. Its last
    // seven characters, the point and six zeros, show that no exponent form was used.
    if (row.second.empty()) {
      EXPECT_FALSE(whole);
      EXPECT_EQ(text.substr(text.size() - 7), ".000000");
    } else {
      EXPECT_EQ(text, row.second) << row.first;
    }
  }
}

TEST_F(ParameterLabelFile, EmptyModelListAndNoCovariateModelsGiveTheFirstLineOnly) {
  EXPECT_EQ(file(), first_line);
}

TEST_F(ParameterLabelFile, RandomInterceptAndSlopeVariancesPassTheLevelRule) {
  v = model_test::two_level();
  // The bar gives y a random intercept and a random slope of x, hence three level-2 entries:
  // variance, covariance, variance.
  label_test::add(models, v, "y ~ x | x");
  label_test::model_only(v, {});
  // In two-level data the outcome's cluster means would count as a covariate column, while the
  // chain here holds no covariate model to go with it.
  v["y"]->means.clear();  // no covariate model of the outcome's cluster means
  chain.with_outcomes();
  EXPECT_EQ(file(),
            "\"latent\" \"latent\" \"latent\" 0\n"
            "\"y\" \"Variance\" \"L2 Intercept (i)\" 1\n"
            "\"y\" \"Variance\" \"L2 x, Intercept\" 2\n"
            "\"y\" \"Variance\" \"L2 x\" 3\n"
            "\"y\" \"Variance\" \"Residual Var.\" 4\n"
            "\"y\" \"Beta\" \"Intercept\" 5\n"
            "\"y\" \"Beta\" \"x\" 6\n"
            "\"y\" \"Standardized Beta\" \"x\" 7\n"
            "\"y\" \"R2\" \"Coefficients\" 8\n"
            "\"y\" \"R2\" \"Level-2 Random Intercepts\" 9\n"
            "\"y\" \"R2\" \"Level-2 Random Slopes\" 10\n"
            "\"y\" \"R2\" \"Level-1 Residual Variation\" 11\n");
}

TEST_F(ParameterLabelFile, CorrelationsExtraParametersAndNominalOutcomeFollowTheWalk) {
  label_test::add(models, v, "y ~ x");
  // A correlation has no group or kind of its own, so its label fills the three quoted fields.
  // Extra and computed parameters are written the same way, as p1 and c1 show.
  models.models.push_back(label_test::phantom_model(v, "y#cor#z", block::predef::none));
  label_test::add(models, v, "g ~ x", "second");
  label_test::add(models, v, "z ~ 1", "second");
  models.add_parameter("p1 ~ normal(0, 1)");
  models.add_computation("c1 = p1*2");
  label_test::model_only(v, {});
  chain.with_outcomes();
  // The nominal outcome g is walked one dummy at a time: g.2 takes 8 to 13 and g.3 takes 14 to 19,
  // six lines apiece. The model z ~ 1 has no predictor and so no "Standardized Beta" line.
  EXPECT_EQ(file(),
            "\"latent\" \"latent\" \"latent\" 0\n"
            "\"y\" \"Variance\" \"Residual Var.\" 1\n"
            "\"y\" \"Beta\" \"Intercept\" 2\n"
            "\"y\" \"Beta\" \"x\" 3\n"
            "\"y\" \"Standardized Beta\" \"x\" 4\n"
            "\"y\" \"R2\" \"Coefficients\" 5\n"
            "\"y\" \"R2\" \"Residual Variation\" 6\n"
            "\"y <-> z\" \"y <-> z\" \"y <-> z\" 7\n"
            "\"g.2\" \"Beta\" \"Intercept\" 8\n"
            "\"g.2\" \"Beta\" \"x\" 9\n"
            "\"g.2\" \"Odds Ratio\" \"Intercept\" 10\n"
            "\"g.2\" \"Odds Ratio\" \"x\" 11\n"
            "\"g.2\" \"R2\" \"Coefficients\" 12\n"
            "\"g.2\" \"R2\" \"Residual Variation\" 13\n"
            "\"g.3\" \"Beta\" \"Intercept\" 14\n"
            "\"g.3\" \"Beta\" \"x\" 15\n"
            "\"g.3\" \"Odds Ratio\" \"Intercept\" 16\n"
            "\"g.3\" \"Odds Ratio\" \"x\" 17\n"
            "\"g.3\" \"R2\" \"Coefficients\" 18\n"
            "\"g.3\" \"R2\" \"Residual Variation\" 19\n"
            "\"z\" \"Variance\" \"Residual Var.\" 20\n"
            "\"z\" \"Beta\" \"Intercept\" 21\n"
            "\"z\" \"R2\" \"Coefficients\" 22\n"
            "\"z\" \"R2\" \"Residual Variation\" 23\n"
            "\"p1\" \"p1\" \"p1\" 24\n"
            "\"c1\" \"c1\" \"c1\" 25\n");
}

TEST_F(ParameterLabelFile, CovariateModelsByLevelWithCategoryValuesAndThresholds) {
  v = model_test::two_level();
  label_test::two_level_covariates(v, chain);
  // The numbers run on across models: x takes 7, o3 6, g 12, w 2 and y 4, which makes 31. The
  // skipped level 2 of o3 gives no lines, not even a residual variance. For g the two dummies are
  // named by category value, as "#2" and "#3", and their covariance matrix is listed by rows of
  // its lower triangle.
  EXPECT_EQ(file(),
            "\"latent\" \"latent\" \"latent\" 0\n"
            "\"x\" \"Grand Mean\" \"Grand Mean\" 1\n"
            "\"x\" \"Level-1\" \"o3\" 2\n"
            "\"x\" \"Level-1\" \"g.2\" 3\n"
            "\"x\" \"Level-1\" \"g.3\" 4\n"
            "\"x\" \"Level-1\" \"Residual Var.\" 5\n"
            "\"x\" \"Level-2\" \"w\" 6\n"
            "\"x\" \"Level-2\" \"Residual Var.\" 7\n"
            "\"o3\" \"Grand Mean\" \"Grand Mean\" 8\n"
            "\"o3\" \"Level-1\" \"x\" 9\n"
            "\"o3\" \"Level-1\" \"Residual Var.\" 10\n"
            "\"o3\" \"Threshold\" \"Tau 1\" 11\n"
            "\"o3\" \"Threshold\" \"Tau 2\" 12\n"
            "\"o3\" \"Threshold\" \"Tau 3\" 13\n"
            "\"g\" \"Grand Mean#2\" \"Grand Mean#2\" 14\n"
            "\"g\" \"Grand Mean#3\" \"Grand Mean#3\" 15\n"
            "\"g\" \"Level-1\" \"#2 ~ x\" 16\n"
            "\"g\" \"Level-1\" \"#3 ~ x\" 17\n"
            "\"g\" \"Level-1\" \"Var(#2)\" 18\n"
            "\"g\" \"Level-1\" \"Cov(#3,#2)\" 19\n"
            "\"g\" \"Level-1\" \"Var(#3)\" 20\n"
            "\"g\" \"Level-2\" \"#2 ~ w\" 21\n"
            "\"g\" \"Level-2\" \"#3 ~ w\" 22\n"
            "\"g\" \"Level-2\" \"Var(#2)\" 23\n"
            "\"g\" \"Level-2\" \"Cov(#3,#2)\" 24\n"
            "\"g\" \"Level-2\" \"Var(#3)\" 25\n"
            "\"w\" \"Grand Mean\" \"Grand Mean\" 26\n"
            "\"w\" \"Level-2\" \"Residual Var.\" 27\n"
            "\"y\" \"Grand Mean\" \"Grand Mean\" 28\n"
            "\"y\" \"Level-1\" \"x\" 29\n"
            "\"y\" \"Level-1\" \"Residual Var.\" 30\n"
            "\"y\" \"Level-2\" \"Residual Var.\" 31\n");
}

// The lines of the nominal covariate g below level 2.
std::string nominal_lines(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string l; std::getline(in, l);) {
    // `rfind` with position 0 tests for a prefix. The closing quote is part of that prefix, so a
    // longer group name beginning with g does not match.
    if (l.rfind("\"g\" ", 0) == 0 && l.find("Level-2") == std::string::npos) out += l + "\n";
  }
  return out;
}

TEST_F(ParameterLabelFile, CategoryValuesNotWholeOrBeyond32BitsAreWrittenFixedPoint) {
  // The first value is the reference category and gets no line: {1, 1.5, 2} yields labels for 1.5
  // and 2. Numbers start at 14 because x and o3 use up 13. A covariance writes both values with
  // decimals as soon as one of them needs it, so 2 appears as "#2" in its variance but as
  // "#2.000000" beside "#1.500000".
  const std::pair<arma::Col<double>, std::string> rows[] = {
      {{1, 1.5, 2},
       "\"g\" \"Grand Mean#1.500000\" \"Grand Mean#1.500000\" 14\n"
       "\"g\" \"Grand Mean#2\" \"Grand Mean#2\" 15\n"
       "\"g\" \"Level-1\" \"#1.500000 ~ x\" 16\n"
       "\"g\" \"Level-1\" \"#2 ~ x\" 17\n"
       "\"g\" \"Level-1\" \"Var(#1.500000)\" 18\n"
       "\"g\" \"Level-1\" \"Cov(#2.000000,#1.500000)\" 19\n"
       "\"g\" \"Level-1\" \"Var(#2)\" 20\n"},
      {{0, -1, 3e9},
       "\"g\" \"Grand Mean#-1\" \"Grand Mean#-1\" 14\n"
       "\"g\" \"Grand Mean#3000000000.000000\" \"Grand Mean#3000000000.000000\" 15\n"
       "\"g\" \"Level-1\" \"#-1 ~ x\" 16\n"
       "\"g\" \"Level-1\" \"#3000000000.000000 ~ x\" 17\n"
       "\"g\" \"Level-1\" \"Var(#-1)\" 18\n"
       "\"g\" \"Level-1\" \"Cov(#3000000000.000000,#-1.000000)\" 19\n"
       "\"g\" \"Level-1\" \"Var(#3000000000.000000)\" 20\n"},
  };
  for (const auto& row : rows) {
    v = model_test::two_level();
    // `two_level_covariates` appends its models to the chain, so a sampler kept from the previous
    // row would hold them twice.
    chain = hand_sampler();
    label_test::two_level_covariates(v, chain, row.first);
    EXPECT_EQ(nominal_lines(file()), row.second);
  }
}

TEST_F(ParameterLabelFile, TooFewCategoryValuesForTheDummyCodesAreAnInternalError) {
  v = model_test::two_level();
  // The model of g has two dummy columns, which need the second and third category values. With
  // {1, 2} the third is absent.
  label_test::two_level_covariates(v, chain, {1, 2});
  EXPECT_THROW(file(), error_debug);
}

// The numbers of the table's lines and of the file's lines, in order of output.
std::vector<unsigned> numbers(const std::string& text, const std::regex& line) {
  std::vector<unsigned> out;
  std::istringstream in(text);
  std::smatch match;
  for (std::string l; std::getline(in, l);) {
    // The whole line has to match, so headings, blank lines and continuation lines without a
    // number drop out. The number must be the first group of the pattern.
    if (std::regex_match(l, match, line)) out.push_back(static_cast<unsigned>(std::stoul(match[1])));
  }
  return out;
}

TEST_F(ParameterLabelFile, TableAndFileNumberEveryParameterOnceInTheSameOrder) {
  v = model_test::two_level();
  // Outcomes y, b01 and b12; x, the only predictor, has a covariate model.
  label_test::add(models, v, "y ~ x | x");
  models.models.push_back(label_test::phantom_model(v, "y#cor#b01", block::predef::none));
  label_test::add(models, v, "b01 ~ x", "second");
  models.models.push_back(label_test::phantom_model(v, "b12#cor#b01", "second"));
  // Models in the hidden block count too: their parameters take numbers like those of other
  // blocks.
  label_test::add(models, v, "b12 ~ x", block::predef::hidden);
  models.add_parameter("p1 p2 ~ normal(0, 1)");
  models.add_computation("c1 = p1*2");
  label_test::two_level_covariates(v, chain);
  chain.with_outcomes();

  // The expected total is worked out from the model list and not from the printed text, so a
  // parameter missing from both outputs is still noticed.
  unsigned outcome_rows = 0;
  for (const Model& m : models.models) outcome_rows += ModelList::estimate_rows(m);
  // Covariate side: x 1 + 4 + 2, o3 1 + 2 + 3 thresholds, g 2 + 5 + 5, w 1 + 1, y 1 + 2 + 1.
  const unsigned total = outcome_rows + 31;

  // One row of draws per parameter is required, because the table refuses a burn-in with fewer PSR
  // columns than parameters.
  const Summary burn(label_test::burn_draws(total, 10));
  const std::string table = printed(
      [&](FILE* f) { chain.mcmc->printParameterLabels(f, v.list, models, burn); });
  // Two spaces after the number tell a table row from other text. In the file the number stands at
  // the end of the line.
  const std::vector<unsigned> in_table = numbers(table, std::regex(" *([0-9]+)  .*"));
  const std::vector<unsigned> in_file = numbers(file(), std::regex(".* ([0-9]+)"));

  // The extra line is the fixed first one, numbered 0, which the table does not have. It is left
  // out of the comparison below.
  ASSERT_EQ(in_file.size(), total + 1) << file();
  EXPECT_EQ(in_file.front(), 0u);
  EXPECT_EQ(std::vector<unsigned>(in_file.begin() + 1, in_file.end()), in_table) << table;
  std::vector<unsigned> sorted = in_table;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, position n - 1 must hold n, which rules out both gaps and duplicates.
  for (unsigned n = 1; n <= total; ++n) EXPECT_EQ(sorted.at(n - 1), n);
}

// The label file's number of each label, by "group kind label".
std::map<std::string, unsigned> file_numbers(const std::string& text) {
  std::map<std::string, unsigned> out;
  std::istringstream in(text);
  std::smatch match;
  const std::regex line("\"(.*)\" \"(.*)\" \"(.*)\" ([0-9]+)");
  for (std::string l; std::getline(in, l);) {
    if (std::regex_match(l, match, line)) {
      // Two lines with the same group, kind and label would share one entry, the later number
      // replacing the earlier. The caller's check of the map's size detects that.
      out[match[1].str() + " " + match[2].str() + " " + match[3].str()] =
          static_cast<unsigned>(std::stoul(match[4]));
    }
  }
  return out;
}

// A chain of two-level normal models (a random slope, a coefficient fixed at
// 0.5, a hidden model) and a fake covariate model: every label's number is
// the position of its parameter in the chain's parameter vector.
TEST(ParameterLabelNumbers, AreThePositionsInTheChainsParameterVector) {
  Random data(77, 0);
  chain_test::columns values;
  for (int r = 0; r < 120; ++r) {
    // Integer division puts six rows in a cluster: rows 0 to 5 get ID 1 and rows 114 to 119 get ID
    // 20.
    values["ID"].push_back(r / 6 + 1);
    values["x"].push_back(data.rnorm());
    // The middle term shifts whole clusters by 0, 0.2, 0.4 or 0.6. x is pushed first because y and
    // z read its last value.
    values["y"].push_back(1.0 + 0.5 * values["x"].back() + 0.2 * ((r / 6) % 4) + data.rnorm());
    values["z"].push_back(-1.0 + 0.3 * values["x"].back() + data.rnorm());
  }
  chain_test::normal_chain c(model_test::two_level(), {"y ~ x@0.5 | x", "z ~ x"}, values, {"x"});
  c.list.models[1].blockName = block::predef::hidden;
  sem::Mcmc& mcmc = c.start(2027);
  for (int i = 0; i < 20; ++i) mcmc.oneRep();
  // The level-2 variable w gets a covariate model without predictors.
  c.v["w"]->covariate();
  // Added after the draws, so the fake takes no part in them, but before `getParams`, so its value
  // is in the vector. Its lists hold no level at all, unlike w in `two_level_covariates`.
  mcmc.covariate_models.push_back(std::make_unique<label_test::LabelFakeVariable>(
      false, std::vector<bool>{}, std::vector<sem::estimator::index_column>{},
      sem::estimator::index_column{0}, no_level, 1, false, 0));
  const arma::Col<double> params = mcmc.getParams();

  const std::string text =
      printed([&](FILE* f) { mcmc.printParameterLabelsFile(f, c.v.list, c.list); });
  const std::map<std::string, unsigned> numbers = file_numbers(text);
  // One entry more than there are parameters, for the line numbered 0. A smaller map would also
  // mean that two labels were equal.
  ASSERT_EQ(numbers.size(), params.n_elem + 1) << text;
  std::vector<unsigned> sorted;
  for (const auto& n : numbers) sorted.push_back(n.second);
  std::sort(sorted.begin(), sorted.end());
  for (unsigned n = 0; n <= params.n_elem; ++n) EXPECT_EQ(sorted.at(n), n);

  // Label number 1 is element 0 of the vector. `at` throws on a key that was not printed.
  const auto at = [&](const std::string& key) { return params(numbers.at(key) - 1); };
  // A coefficient fixed at 0.5 must come back exactly, so a label that points at a neighbouring
  // sampled value would be noticed.
  EXPECT_EQ(at("y Beta x"), 0.5) << text;
  EXPECT_GT(at("y Variance L2 x"), 0.0);
  EXPECT_GT(at("y Variance L2 Intercept (i)"), 0.0);
  EXPECT_GT(at("z Variance Residual Var."), 0.0);
  EXPECT_EQ(at("w Grand Mean Grand Mean"), 7.0);  // the fake's parameter
}

}  // namespace
}  // namespace velto
