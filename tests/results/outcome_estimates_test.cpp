// The outcome-model estimates of the report: the walk over the model list
// with its row offset, the table of one model and the tables collected after
// the models. Summaries of ready statistics make every printed cell name its
// row (the integer part) and column (the first decimal).

#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/model_list.hpp"
#include "model/model_reader.hpp"
#include "model/model_reader_support.hpp"
#include "results/outcome_report_support.hpp"
#include "results/summary_settings.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/sampler/simple_list.hpp"

namespace velto {
namespace {

using report_test::default_columns;
using report_test::expect_golden;
using report_test::lines_starting;
using report_test::statistics;
using velto::testing::printed;
using lines = std::vector<std::string>;

// The fixture variables without the latent f (which would get an equation of
// its own), with a count outcome c and, at two levels, the cluster-level w.
model_test::variables fixture_variables(int levels) {
  // Starts from the shared fixture for the given number of levels; the changes below apply to this
  // copy alone.
  model_test::variables v = model_test::with_levels(levels);
  auto& all = v.list.variables;
  // remove shifts the kept pointers forward and erase drops the tail, so the order of the other
  // variables is unchanged.
  all.erase(std::remove(all.begin(), all.end(), v["f"]), all.end());
  // Level indexes count from the cluster side, so levels - 1 is the observation level: 0 in a
  // single-level run and 1 in a two-level run.
  v.add("c", static_cast<unsigned>(levels - 1), data::count);
  // Runs after both the removal and the addition, so the ids describe the final list.
  v.list.update_id();
  return v;
}

// Tests read statements into a model list, print it with made-up statistics and compare lines or
// whole golden files. A cell such as 4.200 comes from row 4, second column, so a wrong row offset
// shows up as a wrong integer part.
class OutcomeEstimates : public velto::testing::SummarySettings {
 protected:
  void TearDown() override {
    // The switch is static and would otherwise carry over from one test to the next.
    sem::Mcmc::print_fixed_values = false;
    SummarySettings::TearDown();
  }

  // Statements in named blocks ("" for none), read and sorted as the script
  // reader does unless `sort` is off.
  ModelList read_blocks(const std::vector<block::one_model>& statements, bool sort = true) {
    const model_test::switches on(true, true, sort);
    block::map blocks;
    // Block names are registered before parsing, the empty one included.
    for (const auto& s : statements) blocks.insert(s.block);
    // The reader works on a copy, so the caller's statements stay unchanged whatever it does with
    // them.
    std::vector<block::one_model> copy = statements;
    return sem::parse(copy, v.list, blocks);
  }
  // Puts the statements in no named block and leaves sorting on. Tests that address models by
  // position turn sorting off through read_blocks or check the name first.
  ModelList read(const std::vector<std::string>& statements) {
    return read_blocks(model_test::statements(statements));
  }

  std::string print(const ModelList& models, const Summary& estimates,
                    const Summary& simple = Summary()) {
    // Besides the text, the return value of printOutcomes is kept in returned. It is the number of
    // summary rows taken by the model list, and each print overwrites it.
    return printed([&](FILE* f) {
      returned = sampler->printOutcomes(f, v.list, models, estimates, simple);
    });
  }

  std::unique_ptr<sem::Mcmc> sampler = report_test::bare_sampler();
  model_test::variables v = fixture_variables(1);
  int returned = -1;
};

// The fixed coefficient z@1 still owns row 4 of the summary. If it were skipped in the count, the
// standardized rows and R-squared after it would read the wrong statistics.
TEST_F(OutcomeEstimates, RegressionWithDefaultColumnsShowsFixedCoefficientAsItsValue) {
  // Residual variance, Intercept, x, z; standardized x, z; two R-squared rows.
  const ModelList models = read({"y ~ x z@1"});
  expect_golden("outcome_default_columns.txt", print(models, statistics(8)));
  EXPECT_EQ(returned, 8);
}

// The coefficient z sits in row 4 and its standardized value in row 6. The standardized row prints
// its statistics in all three cases, whereas the coefficient row changes to the fixed value with
// dashes when Mean comes first and fixed values are not printed.
TEST_F(OutcomeEstimates, SwitchesAndColumnsDecideFixedAndVarianceCells) {
  const ModelList models = read({"y ~ x z@1"});
  struct Case {
    const char* what;
    bool fixed_values;
    std::vector<std::string> columns;
    lines z_rows, variance_rows;
  } cases[] = {
      {"print_fixed_values shows the fixed coefficient's summaries and clears the suppression",
       true,
       default_columns(),
       {"  z                                   4.100      4.200      4.300      4.400      "
        "4.500      4.600      4.700 ",
        "  z                                   6.100      6.200      6.300      6.400      "
        "6.500      6.600      6.700 "},
       {"  Residual Var.                       1.100      1.200      1.300      1.400      "
        "1.500      1.600      1.700 "}},
      {"StdDev as first column shows no fixed cell",
       false,
       {"StdDev", "Median", "ChiSq"},
       {"  z                                   4.100      4.200      4.300 ",
        "  z                                   6.100      6.200      6.300 "},
       {"  Residual Var.                       1.100      1.200        --- "}},
      {"Mean as first column shows the fixed cell",
       false,
       {"Mean", "PValue"},
       {"  z                                 @ 1.000        --- ",
        "  z                                   6.100      6.200 "},
       {"  Residual Var.                       1.100        --- "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sem::Mcmc::print_fixed_values = c.fixed_values;
    // Suppression is the opposite of the first switch. With it off, the variance row also fills
    // its fifth and sixth columns; with it on, ChiSq and PValue show dashes for a variance.
    Summary::supress_print = !c.fixed_values;
    const std::string text = print(models, statistics(8, c.columns));
    // The coefficient row, then the standardized row of z.
    EXPECT_EQ(lines_starting(text, "  z "), c.z_rows);
    EXPECT_EQ(lines_starting(text, "  Residual Var."), c.variance_rows);
  }
}

TEST_F(OutcomeEstimates, FixedResidualVarianceShowsItsValueAndThresholdsStayGuarded) {
  ModelList models = read({"o3 ~ x", "y ~ x"});
  // The next line overwrites the residual variance by position, so the test stops here if the
  // reader placed the models in another order.
  ASSERT_EQ(models.models[1].name(), "y");
  // A parameter built from a number is held at that value, which is why y's row shows @ 1.000
  // followed by dashes.
  models.models[1].residualVariance = model::parameter(1.0);
  const std::string text = print(models, statistics(20));
  // The ordinal model's residual variance is estimated, y's is fixed.
  EXPECT_EQ(lines_starting(text, "  Residual Var."),
            (lines{"  Residual Var.                       1.100      1.200      1.300      1.400  "
                   "      ---        ---      1.700 ",
                   "  Residual Var.                     @ 1.000        ---        ---        ---  "
                   "      ---        ---        --- "}));
  // The threshold follows the residual variance, Intercept and x of the ordinal model, so it reads
  // row 4. Its two test columns are dashed like those of a variance.
  EXPECT_EQ(lines_starting(text, "  Tau 1"),
            lines{"  Tau 1                               4.100      4.200      4.300      4.400  "
                  "      ---        ---      4.700 "});
}

// The second x row moves with the kind of outcome. The count model has a dispersion parameter and
// an exponentiated intercept ahead of it, so x is in row 5, while for y the standardized x follows
// three unstandardized rows and is in row 4. Test columns are dashed for the ratio and
// exponentiated cells but filled for y.
TEST_F(OutcomeEstimates, StandardizedHeadingAndCellsFollowTheOutcome) {
  struct Case {
    const char* statement;
    const char* heading;
    std::string x_row;  // the standardized row of x
  } cases[] = {
      {"logit(b01) ~ x", "Odds Ratio:",
       "  x                                   4.100      4.200      4.300      4.400        ---  "
       "      ---      4.700 "},
      {"c ~ x", "Exponentiated Coefficients:",
       "  x                                   5.100      5.200      5.300      5.400        ---  "
       "      ---      5.700 "},
      {"y ~ x", "Standardized Coefficients:",
       "  x                                   4.100      4.200      4.300      4.400      4.500  "
       "    4.600      4.700 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    // Eight rows are enough for any of the three; the largest, y ~ x, takes six.
    const std::string text = print(read({std::string(c.statement)}), statistics(8));
    EXPECT_EQ(lines_starting(text, c.heading).size(), 1u);
    const lines x_rows = lines_starting(text, "  x ");
    // Guards the access to the second row below: the first is the coefficient, the second its
    // transformed value.
    ASSERT_EQ(x_rows.size(), 2u);
    EXPECT_EQ(x_rows[1], c.x_row);
  }
}

TEST_F(OutcomeEstimates, NominalOutcomeRepeatsItsRowsPerCategory) {
  const ModelList models = read({"g ~ x"});
  expect_golden("outcome_nominal.txt", print(models, statistics(12)));
  // Equal to the rows supplied, so the repeated categories together use up the whole summary.
  EXPECT_EQ(returned, 12);
}

TEST_F(OutcomeEstimates, LongCentredListsAndLabelsWrap) {
  const char* names[] = {"predictor_one", "predictor_two", "predictor_three", "predictor_four",
                         "predictor_five", "predictor_six"};
  // The centred version takes a new column from next_column, and the increment keeps two variables
  // from sharing one.
  for (const char* n : names) v.add(n, 0)->setCentered(v.next_column++, data::center_grand);
  v.list.update_id();
  // x is centred by group while the six others use the grand mean, so two centred lists are
  // printed, of which the second has the long names.
  v["x"]->setCentered(v.next_column++, data::center_group);
  const ModelList models = read(
      {"y ~ x predictor_one predictor_two predictor_three predictor_four predictor_five "
       "predictor_six predictor_one*predictor_two*predictor_three"});
  // Eight slopes, counting x, the six predictors and their product, need twenty rows: residual
  // variance, Intercept, eight coefficients, eight standardized ones and two R-squared values. The
  // product label alone is 43 characters long.
  expect_golden("outcome_centred_wrap.txt", print(models, statistics(20)));
}

TEST_F(OutcomeEstimates, HiddenModelsAreCountedButNotPrinted) {
  // Sorting is off, so positions 0 and 1 in the loop below are surely y and z.
  ModelList models = read_blocks(model_test::statements({"y ~ x", "z ~ x", "c ~ x"}), false);
  for (int k : {0, 1}) models.models[k].blockName = block::predef::hidden;
  const std::string text = print(models, statistics(17));
  EXPECT_EQ(lines_starting(text, "  WARNING"),
            lines{"  WARNING: 2 models were suppressed from printing."});
  EXPECT_EQ(lines_starting(text, "Outcome Variable:").size(), 1u);
  // The two hidden models own 6 rows each, so c reads from row 13 on.
  EXPECT_EQ(lines_starting(text, "  Dispersion Parameter"),
            lines{"  Dispersion Parameter               13.100     13.200     13.300     13.400  "
                  "      ---        ---     13.700 "});
  // Six, six and five rows: hidden models count towards the returned total although they print
  // nothing.
  EXPECT_EQ(returned, 17);
}

TEST_F(OutcomeEstimates, ParametersAndGeneratedQuantitiesFollowInTheirOwnTables) {
  // y ~ x owns 6 rows, c ~ x 5, the PARAMETER a one and the generated d one.
  ModelList models = read({"y ~ x", "c ~ x"});
  models.add_parameter("a ~ normal(0, 1)");
  models.add_computation("d = a*2");
  expect_golden("outcome_collected_tables.txt", print(models, statistics(13)));
  // The two collected tables add one row each to the eleven of the models, so rows of a parameter
  // and a computation are part of the offset as well.
  EXPECT_EQ(returned, 13);
}

TEST_F(OutcomeEstimates, ResidualCorrelationsPrintBeforeTheNextBlockOrAtTheEnd) {
  // Replaces the single-level variables, since a correlation between y[ID] and w needs a cluster
  // level.
  v = fixture_variables(2);
  v.add("outcome_with_a_long_name", 1);
  v.add("cluster_level_long_name", 0);
  v.list.update_id();
  // The first correlation is of the default block and printed after the
  // last model; the second, of block First, before the block Second.
  const ModelList models =
      read_blocks({{"y ~ x", ""},
            {"w ~ 1", ""},
            {"y[ID] <-> w", ""},
            {"outcome_with_a_long_name ~ x", "First"},
            {"cluster_level_long_name ~ 1", "First"},
            {"outcome_with_a_long_name[ID] <-> cluster_level_long_name", "First"},
            {"z ~ x", "Second"}});
  // Forty rows are supplied so that the summary covers the whole list; the golden file decides
  // which are read.
  expect_golden("outcome_phantom_correlations.txt", print(models, statistics(40)));
}

TEST_F(OutcomeEstimates, ResidualCovarianceBlockHeadingsAndFixedCovariances) {
  // Four members of 28 characters: the heading breaks before the fourth.
  const std::vector<std::string> names = {"first_outcome_with_long_name", "outcome_number_two_long_name",
                                          "outcome_number_three_longest", "outcome_number_four_longname"};
  for (const std::string& n : names) v.add(n, 0);
  // Must follow the loop, so that the four new names are numbered before the statements refer to
  // them.
  v.list.update_id();
  // One statement joins the first name with the three others, and the second holds the covariance
  // of the second and third names at 0. That gives both estimated and fixed cells in the same
  // block.
  ModelList models = read({names[0] + " ~ x", names[1] + " ~ x", names[2] + " ~ x", names[3] + " ~ x",
                           names[0] + " <-> " + names[1] + " " + names[2] + " " + names[3],
                           names[1] + " <-> " + names[2] + "@0"});
  // The covariance block comes last in the list, after the four regressions, and is recognised by
  // its kind.
  ASSERT_EQ(models.models.back().kind(), data::multi_marker);
  expect_golden("outcome_covariance_block.txt", print(models, statistics(60)));

  // A member with a variance model makes the covariances averages.
  models.models[0].link = model::link_with_scale;
  const std::string text = print(models, statistics(60));
  EXPECT_EQ(lines_starting(text, "Average Covariances:").size(), 1u);
  // The match is on the start of a line, so the heading with Average in front doesn't count as the
  // plain one.
  EXPECT_TRUE(lines_starting(text, "Covariances:").empty());
}

// Conditional effects: one record of x at +1 SD of z for every listed model
// index, the summary of their draws with row k holding 100 + k.
class OutcomeConditionalEffects : public OutcomeEstimates {
 protected:
  // The base setup runs first; the estimator is then added to the sampler that the fixture built.
  void SetUp() override {
    OutcomeEstimates::SetUp();
    sampler->outcomes = std::make_unique<sem_test::FakeEstimator>();
  }
  // Builds one group per listed model, in the order given, and replaces the sampler's earlier
  // list. The indexes must be valid positions in models.models.
  void effects(const ModelList& models, const std::vector<unsigned>& indexes) {
    sem::SimpleList list;
    for (const unsigned k : indexes) {
      // Both vectors have one entry per column and are addressed by variable index. z is the only
      // moderator set, at 1.0 in units of its standard deviation; the rest stay at zero with type
      // none.
      arma::Col<double> values(v.next_column, arma::fill::zeros);
      std::vector<sem::sstype> types(v.next_column, sem::sstype::none);
      values[v["z"]->index] = 1.0;
      types[v["z"]->index] = sem::sstype::sd;
      sem::SimpleGroup group;
      group.model = k;
      group.slopes.emplace_back(v["x"]->index, models.models[k], values, types);
      list.push_back(group);
    }
    sampler->simple_list = list;
  }
  static Summary effect_statistics(arma::uword rows) {
    Summary s = statistics(rows);
    // Shifts the first row from 1.1 to 100.1, so a conditional effect can't be mistaken for a cell
    // of the outcome tables, which stay below 100 in these tests.
    s.chains.front() += 99.0;
    return s;
  }
};

TEST_F(OutcomeConditionalEffects, EachModelReadsItsOwnRowsEvenAfterHiddenModels) {
  ModelList models = read_blocks(model_test::statements({"y ~ x z x*z", "c ~ x z", "z ~ x"}), false);
  models.models[0].blockName = block::predef::hidden;
  // Two models with an intercept and a slope each make the four rows of the effect summary. The
  // third model, z ~ x, gets no effect.
  effects(models, {0, 1});
  const std::string text = print(models, statistics(40), effect_statistics(4));
  // The hidden model's two rows (100, 101) are skipped: c shows 102 and 103.
  EXPECT_EQ(lines_starting(text, "Conditional Effects").size(), 1u);
  EXPECT_EQ(lines_starting(text, "    Intercept"),
            lines{"    Intercept                       102.100    102.200    102.300    102.400    "
                  "102.500    102.600    102.700 "});
  EXPECT_EQ(lines_starting(text, "    Slope"),
            lines{"    Slope                           103.100    103.200    103.300    103.400    "
                  "103.500    103.600    103.700 "});
}

TEST_F(OutcomeConditionalEffects, SummaryWithoutDrawsPrintsNone) {
  const ModelList models = read({"y ~ x z x*z"});
  effects(models, {0});
  const std::string with = print(models, statistics(10), effect_statistics(2));
  // Saved now because the second print overwrites it. The equality at the end shows that
  // conditional effects are not part of the returned row count.
  const int rows_with = returned;
  const std::string without = print(models, statistics(10), Summary());
  EXPECT_EQ(lines_starting(with, "Conditional Effects").size(), 1u);
  EXPECT_TRUE(lines_starting(without, "Conditional Effects").empty());
  EXPECT_EQ(returned, rows_with);
}

TEST_F(OutcomeConditionalEffects, PrintedUnderTheirModelsAfterACorrelationOfAnEarlierBlock) {
  v = fixture_variables(2);
  const ModelList models = read_blocks({{"y ~ x", "First"},
                                        {"w ~ 1", "First"},
                                        {"y[ID] <-> w", "First"},
                                        {"z ~ x", "Second"},
                                        {"c ~ x z", "Second"}});
  // The position of z is looked up by name, since the reader may have sorted the models. The loop
  // relies on z being in the list.
  unsigned z_model = 0;
  while (models.models[z_model].name() != "z") ++z_model;
  effects(models, {z_model});
  const std::string text = print(models, statistics(60), effect_statistics(2));
  const std::size_t table = text.find("Outcome Variable:  z");
  const std::size_t effect = text.find("Conditional Effects");
  // Searching from one past the heading of z finds the following model's table, or npos if z is
  // printed last, and the final check allows for both.
  const std::size_t next = text.find("Outcome Variable:", table + 1);
  ASSERT_NE(effect, std::string::npos);
  // The correlation belongs to the first block and must be flushed before the heading of the
  // second, even though conditional effects are printed in between the tables.
  EXPECT_LT(text.find("Phantom Variable Correlations:"), text.find("  second block:"));
  EXPECT_LT(table, effect);
  EXPECT_TRUE(next == std::string::npos || effect < next);
}

TEST_F(OutcomeEstimates, SummaryLineCountsIterationsOfAllChains) {
  struct Case {
    std::vector<arma::uword> lengths;
    std::string line;
  } cases[] = {
      {{5000}, "  Summaries based on 5000 iterations using 1 chain.\n\n"},
      {{1000, 1000, 1000}, "  Summaries based on 3000 iterations using 3 chains.\n\n"},
  };
  for (const Case& c : cases) {
    Summary draws;
    // The draws are constant because only their number matters here: three chains of 1000 are
    // reported as 3000 iterations.
    for (const arma::uword n : c.lengths) draws.push_back(arma::Mat<double>(1, n, arma::fill::ones));
    // With no models the summary line is the entire output, so the text can be compared in full
    // and no rows are consumed.
    EXPECT_EQ(print(ModelList(), draws), c.line);
    EXPECT_EQ(returned, 0);
  }
}

// The models need 6 + 5 = 11 rows and the summary has 10. Zero characters written shows that the
// size is checked up front, so no half-finished table is left in the report.
TEST_F(OutcomeEstimates, SummaryShorterThanTheModelListFailsBeforePrinting) {
  const ModelList models = read({"y ~ x", "c ~ x"});
  EXPECT_EQ(report_test::written_before_failure([&](FILE* f) {
              sampler->printOutcomes(f, v.list, models, statistics(10), Summary());
            }),
            0);
}

}  // namespace
}  // namespace velto
