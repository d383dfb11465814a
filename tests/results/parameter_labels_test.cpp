// The report's parameter-label table: numbered lines in parameter order with
// the burn-in PSR of the last comparison windows.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "results/parameter_label_fixtures.hpp"
#include "results/summary_settings.hpp"

namespace velto {
namespace {

using label_test::hand_sampler;
using label_test::no_level;
using testing::printed;

// `Summary::interval`, which some tests set, is static and decides how many comparison windows a
// burn-in gives: 28 iterations at interval 4 make seven. The tests fill `v`, `models` and `chain`
// before they ask for the table, and the covariate side of `v` has to match the covariate models
// of `chain`.
class ParameterLabelTable : public testing::SummarySettings {
 protected:
  model_test::variables v = model_test::single_level();
  ModelList models;
  hand_sampler chain;

  // Returns the printed text, so that layout and padding can be compared to the last space.
  std::string table(const Summary& burn) {
    return printed([&](FILE* f) { chain.mcmc->printParameterLabels(f, v.list, models, burn); });
  }
  // A burn-in too short for any comparison window: no PSR column.
  std::string table() { return table(Summary(arma::Mat<double>(60, 10, arma::fill::zeros), 10)); }
};

TEST_F(ParameterLabelTable, OutcomeModelsPhantomCorrelationsAndExtraParametersInWalkOrder) {
  v.add("alpha_long_name", 0);
  v.add("bravo_long_name", 0);
  v.add("charlie_long_name", 0);
  v.add("abcdefghijklmnopqrstuvwxyz012", 0);  // 29 characters
  // A product of three long names wraps onto two continuation lines; a
  // label of 29 characters stays whole.
  label_test::add(models, v,
                  "y ~ x alpha_long_name*bravo_long_name*charlie_long_name "
                  "abcdefghijklmnopqrstuvwxyz012");
  // Correlations are held back until the next block starts. This one and the next are therefore
  // printed together under a single heading, as 11 and 12, after y and before g.
  models.models.push_back(label_test::phantom_model(v, "y#cor#z", block::predef::none));
  models.models.push_back(label_test::phantom_model(v, "b12#cor#z", block::predef::none));
  label_test::add(models, v, "g ~ x", "second");  // starting a block prints the queue
  // A hidden block is still printed here, since its parameters take up numbers 25 to 33.
  label_test::add(models, v, "o3 ~ x", block::predef::hidden);
  models.models.push_back(label_test::phantom_model(v, "o3#cor#y", block::predef::hidden));
  // One statement with two names gives two numbered lines, 34 and 35.
  models.add_parameter("p1 p2 ~ normal(0, 1)");
  models.add_computation("c1 = p1*2");
  // With no name to keep, the covariate side is left empty, which agrees with a chain that has no
  // covariate models.
  label_test::model_only(v, {});
  chain.with_outcomes();

  // Without PSR cells a numbered line is 35 characters wide: a two-digit number, two spaces and a
  // label padded to 31. A wrapped product takes a single number, as at 5 and 8, and its
  // continuation lines have blanks in that place.
  EXPECT_EQ(table(),
            "  Printing out PSR for last 0 comparisons:\n"
            "\n"
            "       Comparing iterations within 1 chain\n"
            "\n"
            "                                   \n"
            "Outcome Variable:  y          \n"
            "\n"
            "Variances:                      \n"
            " 1  Residual Var.                  \n"
            "\n"
            "    Coefficients:                   \n"
            " 2  Intercept                      \n"
            " 3  x                              \n"
            " 4  abcdefghijklmnopqrstuvwxyz012  \n"
            " 5  alpha_long_name*               \n"
            "    bravo_long_name*            \n"
            "    charlie_long_name           \n"
            "\n"
            "    Standardized Coefficients:      \n"
            " 6  x                              \n"
            " 7  abcdefghijklmnopqrstuvwxyz012  \n"
            " 8  alpha_long_name*               \n"
            "    bravo_long_name*            \n"
            "    charlie_long_name           \n"
            "\n"
            "    Proportion Variance Explained   \n"
            " 9  by Coefficients                \n"
            "10  by Residual Variation          \n"
            "\n"
            "\n"
            "Phantom Variable Correlations:\n"
            "\n"
            "11  y <-> z                        \n"
            "12  b12 <-> z                      \n"
            "\n"
            "Outcome Variable:  g          \n"
            "\n"
            "g.2                             \n"
            "\n"
            "    Coefficients:                   \n"
            "13  Intercept                      \n"
            "14  x                              \n"
            "\n"
            "    Odds Ratio:                     \n"
            "15  Intercept                      \n"
            "16  x                              \n"
            "\n"
            "    Proportion Variance Explained   \n"
            "17  by Coefficients                \n"
            "18  by Residual Variation          \n"
            "g.3                             \n"
            "\n"
            "    Coefficients:                   \n"
            "19  Intercept                      \n"
            "20  x                              \n"
            "\n"
            "    Odds Ratio:                     \n"
            "21  Intercept                      \n"
            "22  x                              \n"
            "\n"
            "    Proportion Variance Explained   \n"
            "23  by Coefficients                \n"
            "24  by Residual Variation          \n"
            "\n"
            "\n"
            "Outcome Variable:  o3         \n"
            "\n"
            "Variances:                      \n"
            "25  Residual Var.                  \n"
            "\n"
            "    Coefficients:                   \n"
            "26  Intercept                      \n"
            "27  x                              \n"
            "\n"
            "    Thresholds:                     \n"
            "28  Tau 1                          \n"
            "29  Tau 2                          \n"
            "\n"
            "    Standardized Coefficients:      \n"
            "30  x                              \n"
            "\n"
            "    Proportion Variance Explained   \n"
            "31  by Coefficients                \n"
            "32  by Residual Variation          \n"
            "\n"
            "\n"
            "Phantom Variable Correlations:\n"
            "\n"
            "33  o3 <-> y                       \n"
            "\n"
            "Additional Parameters:\n"
            "\n"
            "34  p1                             \n"
            "35  p2                             \n"
            "\n"
            "Generated Parameters:\n"
            "\n"
            "36  c1                             \n");
}

TEST_F(ParameterLabelTable, LastFiveWindowsOfSevenAreShownForEachParameter) {
  label_test::add(models, v, "y ~ x");
  models.models.push_back(label_test::phantom_model(v, "y#cor#z", block::predef::none));
  label_test::model_only(v, {});
  chain.with_outcomes();
  // Six rows for y ~ x (variance, intercept, x, standardized x and two variance shares) and one
  // for the correlation make 7.
  unsigned rows = 0;
  for (const Model& m : models.models) rows += ModelList::estimate_rows(m);
  // Has to be set before the PSR matrix is computed, because the number of windows depends on it:
  // 28 / 4 = 7.
  Summary::interval = 4;
  const Summary burn = label_test::burn_draws(rows, 28);
  // Rows are windows and columns are parameters.
  const arma::Mat<double> psr = burn.psrMatrix();
  ASSERT_EQ(psr.n_rows, 7u);

  const std::string text = table(burn);
  // The preamble is printed by the summary's own header method, so this test depends on its place
  // and on the count 5, not on its wording.
  const std::string preamble = printed([&](FILE* f) {
    std::fprintf(f, "  Printing out PSR for last 5 comparisons:\n\n");
    burn.printPSRHeader(f, 5);
  });
  // Stops the test on a mismatch, as the next check cuts the text at the preamble's length and
  // would mean nothing otherwise.
  ASSERT_EQ(text.substr(0, preamble.size()), preamble);
  // A line break, 35 blanks over the label column and five cells of 7 characters make 71. The
  // cells are numbered from 1 although they show windows 3 to 7.
  EXPECT_EQ(text.substr(preamble.size(), 71),
            "\n                                   "
            "  [1]    [2]    [3]    [4]    [5]  ");

  // Every numbered line ends in the PSR of windows 3 to 7 of its parameter.
  std::istringstream in(text);
  unsigned seen = 0;
  for (std::string line; std::getline(in, line);) {
    unsigned number = 0;
    // `%u` skips leading blanks and needs a digit next, so headings and empty lines convert
    // nothing and are passed over.
    if (std::sscanf(line.c_str(), "%u", &number) != 1) continue;
    std::string expected;
    // Index 2 is the third window, the first of the last five out of seven.
    for (arma::uword k = 2; k < 7; ++k) {
      char cell[32];
      // Column `number - 1` belongs to the parameter printed as `number`. Swapped columns would
      // show up, because `burn_draws` gives the parameters different draws.
      std::snprintf(cell, sizeof cell, " %5.2f ", psr(k, number - 1));
      expected += cell;
    }
    // Keeps the unsigned subtraction in the next check from wrapping round on a short line.
    ASSERT_GE(line.size(), expected.size()) << line;
    EXPECT_EQ(line.substr(line.size() - expected.size()), expected) << line;
    ++seen;
  }
  // Without this count a table with no numbered lines would pass the loop above.
  EXPECT_EQ(seen, rows);
}

TEST_F(ParameterLabelTable, NumberColumnWidensWithTheWindowCountNotTheParameterCount) {
  label_test::add(models, v, "y ~ 1");
  label_test::model_only(v, {});
  chain.with_outcomes();
  unsigned rows = ModelList::estimate_rows(models.models.front());
  // Interval 1 over 150 iterations gives 150 windows, while the model has just four parameters.
  // The number column still grows from two characters to four.
  Summary::interval = 1;
  const std::string wide = table(label_test::burn_draws(rows, 150));
  EXPECT_NE(wide.find("\n   1  Residual Var.                   "), std::string::npos) << wide;
  // Headings move with the column: six blanks here, four in the narrow table.
  EXPECT_NE(wide.find("\n      Coefficients:"), std::string::npos) << wide;
  // Ten iterations are fewer than one interval, so no window is complete and the column is back at
  // two characters.
  Summary::interval = 100;
  const std::string none = table();
  EXPECT_NE(none.find("  Printing out PSR for last 0 comparisons:\n\n"), std::string::npos);
  // "Residual Var." has 13 characters, and 18 blanks fill the label up to 31. The line break right
  // after them shows that no PSR cell follows.
  EXPECT_NE(none.find("\n 1  Residual Var." + std::string(18, ' ') + "\n"), std::string::npos)
      << none;
}

TEST_F(ParameterLabelTable, InconsistentInputsAreInternalErrors) {
  label_test::add(models, v, "y ~ x");
  label_test::model_only(v, {});
  chain.with_outcomes();
  // With 14 iterations this gives seven windows, so the draws below fall short in parameters and
  // not in windows.
  Summary::interval = 2;
  // Fewer PSR columns than parameters: nothing is printed.
  char* buffer = nullptr;
  std::size_t length = 0;
  FILE* f = open_memstream(&buffer, &length);
  // The model y ~ x needs six PSR columns and gets two. The comparison has to come before the
  // first write, or the caller would be left with half a table.
  EXPECT_THROW(chain.mcmc->printParameterLabels(f, v.list, models, label_test::burn_draws(2, 14)),
               error_debug);
  // The buffer and its length are brought up to date when the stream is flushed or closed, so the
  // length is read after this. The buffer then belongs to the caller, who frees it.
  std::fclose(f);
  EXPECT_EQ(length, 0u);
  std::free(buffer);
  // A covariate model too many for the covariate side.
  chain.add(false, {}, {}, no_level, 0);
  // The burn-in is large enough here, so the error comes from the model count: `model_only` left
  // no covariate column for the added model.
  EXPECT_THROW(table(), error_debug);
  EXPECT_THROW(chain.mcmc->printParameterLabels(nullptr, v.list, models, Summary()), error_debug);
}

TEST_F(ParameterLabelTable, ResidualBlockHeadingsFollowTheLinksOfItsMembers) {
  // Just the link of z changes and y keeps its own, so one member with a scale link is enough to
  // turn the heading into "Average Covariances:".
  const std::pair<model::link, const char*> rows[] = {
      {model::link_identity, "Covariances:"},
      {model::link_with_scale, "Average Covariances:"},
      {model::link_yjt_scale, "Average Covariances:"},
  };
  for (const auto& row : rows) {
    // Starts from an empty list, since models left from the previous row would shift the numbers.
    models = ModelList();
    label_test::add(models, v, "y ~ x");
    label_test::add(models, v, "z ~ x");
    models.models.back().link = row.first;
    // The residual block is a model of its own whose fixed terms name the members. It is appended
    // after the models of y and z, so its numbers follow theirs.
    Model block(model::anyVariable(data::variable::_multi, model::multivariate));
    block.fixed.emplace_back(v["y"], model::plain);
    block.fixed.emplace_back(v["z"], model::plain);
    models.models.push_back(block);
    label_test::model_only(v, {});
    chain.with_outcomes();
    const std::string text = table();
    const std::string expected = std::string("\nCovariance Matrix: y z        \n\n") + row.second;
    // The first number after the rows of both members. With the identity link that is 6 + 6 + 1 =
    // 13, and the correlation follows as 14.
    const unsigned number = ModelList::estimate_rows(models.models[0]) +
                            ModelList::estimate_rows(models.models[1]) + 1;
    // The first heading of a group starts at the left margin and is padded to 32 characters. The
    // number is searched for without padding, which works because it has two digits and fills its
    // column.
    EXPECT_NE(text.find(expected + std::string(32 - std::strlen(row.second), ' ') + "\n" +
                        std::to_string(number) + "  Cov(y,z)"),
              std::string::npos)
        << text;
    // Later headings are indented by four and then padded to 32: "Correlations:" has 13
    // characters, so 19 blanks follow.
    EXPECT_NE(text.find("\n    Correlations:" + std::string(19, ' ') + "\n" +
                        std::to_string(number + 1) + "  Cor(y,z)"),
              std::string::npos)
        << text;
  }
}

/// The covariate side of `label_test::two_level_covariates`.
class CovariateLabels : public testing::SummarySettings {
 protected:
  model_test::variables v = model_test::two_level();
  ModelList models;
  hand_sampler chain;

  // Replaces the base class's `SetUp`, so it has to call that one itself before it adds the
  // covariate models.
  void SetUp() override {
    testing::SummarySettings::SetUp();
    label_test::two_level_covariates(v, chain);
  }

  std::string table() {
    return printed([&](FILE* f) {
      chain.mcmc->printParameterLabels(f, v.list, models,
                                       Summary(arma::Mat<double>(40, 10, arma::fill::zeros), 10));
    });
  }
};

TEST_F(CovariateLabels, LevelsPredictorsCategoriesAndThresholds) {
  // The presence of an outcome set is what makes the headers say "predictor". No outcome model is
  // added, so the numbering starts with the covariate models.
  chain.with_outcomes();
  // The 31 numbers stand for the same parameters as in the label file, but the dummies of g are
  // named "g.2" and "g.3" here, where the file writes category values. Labels below a level or
  // threshold heading are indented by one more blank. The level-2 part of o3 is skipped and its
  // heading goes with it.
  EXPECT_EQ(table(),
            "  Printing out PSR for last 0 comparisons:\n"
            "\n"
            "       Comparing iterations within 1 chain\n"
            "\n"
            "                                   \n"
            "\n"
            "Missing predictor:  x          \n"
            "\n"
            " 1  Grand Mean                     \n"
            "\n"
            "    Level 1:                       \n"
            " 2   o3                            \n"
            " 3   g.2                           \n"
            " 4   g.3                           \n"
            " 5   Residual Var.                 \n"
            "\n"
            "    Level 2:                       \n"
            " 6   w                             \n"
            " 7   Residual Var.                 \n"
            "\n"
            "\n"
            "Complete predictor: o3         \n"
            "\n"
            " 8  Grand Mean                     \n"
            "\n"
            "    Level 1:                       \n"
            " 9   x                             \n"
            "10   Residual Var.                 \n"
            "\n"
            "    Thresholds:                    \n"
            "11   Tau 1                         \n"
            "12   Tau 2                         \n"
            "13   Tau 3                         \n"
            "\n"
            "\n"
            "Complete predictor: g          \n"
            "\n"
            "14  Grand Mean: g.2                \n"
            "15  Grand Mean: g.3                \n"
            "\n"
            "    Level 1:                       \n"
            "16   g.2 ~ x                       \n"
            "17   g.3 ~ x                       \n"
            "18   Var(g.2)                      \n"
            "19   Cov(g.3, g.2)                 \n"
            "20   Var(g.3)                      \n"
            "\n"
            "    Level 2:                       \n"
            "21   g.2 ~ w                       \n"
            "22   g.3 ~ w                       \n"
            "23   Var(g.2)                      \n"
            "24   Cov(g.3, g.2)                 \n"
            "25   Var(g.3)                      \n"
            "\n"
            "\n"
            "Complete predictor: w          \n"
            "\n"
            "26  Grand Mean                     \n"
            "\n"
            "    Level 2:                       \n"
            "27   Residual Var.                 \n"
            "\n"
            "\n"
            "Means Model:        y          \n"
            "\n"
            "28  Grand Mean                     \n"
            "\n"
            "    Level 1:                       \n"
            "29   x                             \n"
            "30   Residual Var.                 \n"
            "\n"
            "    Level 2:                       \n"
            "31   Residual Var.                 \n");
}

// Here the sampler has no outcome set, so x and o3 are not called predictors of anything.
TEST_F(CovariateLabels, WithoutOutcomeSetTheHeadersSayVariable) {
  const std::string text = table();
  // "Missing" or "Complete" follows the model's missing flag, set for x and not for o3.
  EXPECT_NE(text.find("\nMissing variable:   x          \n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nComplete variable:  o3         \n"), std::string::npos) << text;
  // The flag is set for y as well, but an outcome's cluster means keep their own header, with or
  // without an outcome set.
  EXPECT_NE(text.find("\nMeans Model:        y          \n"), std::string::npos) << text;
  // Searches the whole text, so the headers of g and w, which are not checked by name, are covered
  // too.
  EXPECT_EQ(text.find("predictor:"), std::string::npos) << text;
}

}  // namespace
}  // namespace velto
