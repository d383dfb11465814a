// The conditional-effects table of one outcome model: labels of the moderator
// settings, number formats per column, the notes, and the count-only call.

#include <gtest/gtest.h>

#include <armadillo>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "results/summary_settings.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_test_support.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/sampler_shell.hpp"

namespace velto {
namespace {

using sem::sstype;

std::string captured(const std::function<void(FILE*)>& print) { return testing::printed(print); }

// Each test gets a fresh model and a sampler shell, fills simple_list through group(), and prints
// tables from made-up statistics, so no sampling is involved.
struct SimpleReport : ::testing::Test {
  // Must stay declared before model: members are initialised in declaration order, and
  // make_model() adds a variable to v while model is being built.
  model_test::variables v = model_test::two_level();
  Model model;
  std::unique_ptr<sem::Mcmc> mcmc = sem_test::sampler_shell();
  const std::vector<std::string> columns = {"Median", "StdDev", "2.5%", "97.5%"};

  SimpleReport() : model(make_model()) {
    // printSimpleSlopes() prints nothing unless outcomes is set, and its note on standard
    // deviations needs at least two levels.
    mcmc->outcomes = std::make_unique<sem_test::ReportEstimator>();
    mcmc->levels = 2;
  }
  Model make_model() {
    v.add("a_long_predictor_name", 1);
    return model_test::parse(v, "y ~ x z a_long_predictor_name x*z a_long_predictor_name*z");
  }

  // Builds the effect of focal at one setting of z. Types and values have an entry per variable
  // column, and those of other variables stay at none and 0. Just the first pair is read, so the
  // list must not be empty.
  sem::SimpleSlopes effect(const std::string& focal, std::vector<std::pair<sstype, double>> z) {
    std::vector<sstype> types(v.next_column, sstype::none);
    arma::vec values(v.next_column, arma::fill::zeros);
    const unsigned c = v["z"]->index;
    types[c] = z.front().first;
    values[c] = z.front().second;
    return sem::SimpleSlopes(v[focal]->index, model, values, types);
  }
  // Files the effects under the model number that printSimpleSlopes() is later asked for. A second
  // call with the same number adds another group and does not replace the first.
  void group(unsigned index, std::vector<sem::SimpleSlopes> slopes) {
    mcmc->simple_list.push_back(sem::SimpleGroup{std::move(slopes), index});
  }
  // Rows 2r and 2r + 1 hold record r: statistics 10 r + column (intercept)
  // and -(10 r + column) (slope).
  arma::mat statistics(arma::uword records, arma::uword n_columns) const {
    // Record 1, column 2 gets 12.125 and -12.5. With four columns no two cells are equal, so a
    // swapped row or column shows, and the fractions are exact in binary.
    arma::mat s(2 * records, n_columns);
    for (arma::uword r = 0; r < records; ++r) {
      for (arma::uword j = 0; j < n_columns; ++j) {
        s(2 * r, j) = 10.0 * r + j + 0.125;
        s(2 * r + 1, j) = -(10.0 * r + j) - 0.5;
      }
    }
    return s;
  }
};

// The third setting is given in standard deviations but prints as a plain 0, without sign or unit.
// In the second block one large number puts the 2.5% column into scientific notation, while the
// other blocks keep three decimals.
const char* const four_settings_golden =
    "\n"
    "\n"
    "\n"
    "Conditional Effects                  Median     StdDev       2.5%      97.5% \n"
    "                                ---------------------------------------------\n"
    "  x | z @ +1 SD                                                              \n"
    "    Intercept                         0.125      1.125      2.125      3.125 \n"
    "    Slope                            -0.500     -1.500     -2.500     -3.500 \n"
    "                                                                             \n"
    "  x | z @ -1 SD                                                              \n"
    "    Intercept                        10.125     11.125  1.21250e+01     13.125 \n"
    "    Slope                           -10.500    -11.500  -1.23457e+07    -13.500 \n"
    "                                                                             \n"
    "  x | z @ 0                                                                  \n"
    "    Intercept                        20.125     21.125     22.125     23.125 \n"
    "    Slope                           -20.500    -21.500    -22.500    -23.500 \n"
    "                                                                             \n"
    "  x | z @ 2.5                                                                \n"
    "    Intercept                        30.125     31.125     32.125     33.125 \n"
    "    Slope                           -30.500    -31.500    -32.500    -33.500 \n"
    "                                                                             \n"
    "                                ---------------------------------------------\n"
    "\n"
    "                                NOTE: Intercepts are computed by setting all predictors\n"
    "                                      not involved in the conditional effect to zero.\n"
    "\n"
    "                                NOTE: Standard deviation units are determined by\n"
    "                                      centering. Group mean centering uses a within-\n"
    "                                      cluster standard deviation, and grand mean\n"
    "                                      centering uses a total standard deviation.\n";

TEST_F(SimpleReport, FourSettingsOfOneModeratorWithBothNotes) {
  // A group of another model, which must not leak into the table or the count for model 3.
  group(1, {effect("x", {{sstype::sd, 1}})});
  group(3, {effect("x", {{sstype::sd, 1}}), effect("x", {{sstype::sd, -1}}),
            effect("x", {{sstype::sd, 0}}), effect("x", {{sstype::value, 2.5}})});
  arma::mat s = statistics(4, columns.size());
  // Row 3 is the slope of record 1. It prints as -1.23457e+07, and the intercept above it changes
  // from 12.125 to 1.21250e+01.
  s(3, 2) = -12345678.9;  // switches column 2 of record 1 only
  int rows = -1;
  const std::string text =
      captured([&](FILE* out) { rows = mcmc->printSimpleSlopes(out, 3, model, s, columns); });
  EXPECT_EQ(rows, 8);
  EXPECT_EQ(text, four_settings_golden);

  // Without a stream: the same count, and statistics are not needed.
  EXPECT_EQ(mcmc->printSimpleSlopes(nullptr, 3, model, arma::mat(), columns), 8);
  EXPECT_EQ(mcmc->printSimpleSlopes(nullptr, 1, model, arma::mat(), columns), 2);
}

TEST_F(SimpleReport, TheNoteOnStandardDeviationsNeedsClustersAndAnSDSetting) {
  const std::string note = "NOTE: Standard deviation units";
  struct Case {
    unsigned levels;
    sstype type;
    bool noted;
  };
  for (const Case& c : {Case{1, sstype::sd, false}, Case{2, sstype::sd, true},
                        Case{2, sstype::value, false}, Case{3, sstype::sd, true}}) {
    SCOPED_TRACE(c.levels);
    // The fixture lives through the loop, so the previous round's effect has to go before model 0
    // gets its new one.
    mcmc->simple_list.clear();
    mcmc->levels = c.levels;
    group(0, {effect("x", {{c.type, 1}})});
    const std::string text = captured(
        [&](FILE* out) { mcmc->printSimpleSlopes(out, 0, model, statistics(1, 1), {"Mean"}); });
    EXPECT_NE(text.find("NOTE: Intercepts are computed"), std::string::npos);
    EXPECT_EQ(text.find(note) != std::string::npos, c.noted);
  }
}

TEST_F(SimpleReport, NothingForAModelWithoutEffectsAnEmptyListOrNoOutcomeSet) {
  // Checks that nothing is printed and hands back the count. rows starts at -1, so a 0 can come
  // from the call alone.
  const auto silent = [&](unsigned index) {
    int rows = -1;
    const std::string text = captured([&](FILE* out) {
      rows = mcmc->printSimpleSlopes(out, index, model, statistics(1, 4), columns);
    });
    EXPECT_EQ(text, "");
    return rows;
  };
  EXPECT_EQ(silent(0), 0);  // empty list
  group(2, {effect("x", {{sstype::sd, 1}})});
  EXPECT_EQ(silent(0), 0);  // no group of model 0
  EXPECT_EQ(silent(1), 0);
  // Model 2 does have effects, so the lack of an outcome set is what gives 0 here.
  mcmc->outcomes.reset();
  EXPECT_EQ(silent(2), 0);
}

TEST_F(SimpleReport, LongLabelsBreakBeforeTheModeratorAndNoColumnsLeaveLabelsOnly) {
  // On one line the label would take 2 + 21 + 3 + 9 = 35 characters, more than the 32 before the
  // first column, so the moderator moves to its own line.
  group(0, {effect("a_long_predictor_name", {{sstype::sd, -1}})});
  // Two rows and no columns: the row count still fits the one effect, and the rule shrinks to a
  // single dash.
  const std::string text = captured(
      [&](FILE* out) { mcmc->printSimpleSlopes(out, 0, model, statistics(1, 0), {}); });
  EXPECT_EQ(text.substr(0, text.find("\n\n                                NOTE")),
            "\n\n\nConditional Effects              \n"
            "                                -\n"
            "  a_long_predictor_name |        \n"
            "         z @ -1 SD               \n"
            "    Intercept                    \n"
            "    Slope                        \n"
            "                                 \n"
            "                                -");
}

TEST_F(SimpleReport, TheNamesFormTakesEachColumnsNameFromTheList) {
  const sem::SimpleSlopes e = effect("x", {{sstype::value, 0.25}});
  // A question mark would show up in the label if a name were looked up at the wrong column.
  std::vector<std::string> names(v.next_column, "?");
  names[v["x"]->index] = "focal";
  names[v["z"]->index] = "mod";
  // print() writes this effect's block alone, without headings, rules or notes.
  const std::string text =
      captured([&](FILE* out) { e.print(out, names, statistics(1, 1)); });
  EXPECT_EQ(text,
            "  focal | mod @ 0.25                        \n"
            "    Intercept                         0.125 \n"
            "    Slope                            -0.500 \n"
            "                                            \n");
}

TEST_F(SimpleReport, TooFewStatisticRowsAreAnInternalFault) {
  // Two effects need 2 * 2 = 4 rows, and statistics(1, 4) has two. Its four columns match the
  // headings, so the rows alone cause the error.
  group(0, {effect("x", {{sstype::sd, 1}}), effect("x", {{sstype::sd, 2}})});
  EXPECT_EQ(model_test::thrown([&] {
              captured([&](FILE* out) {
                mcmc->printSimpleSlopes(out, 0, model, statistics(1, 4), columns);
              });
            }),
            "internal error: Conditional effects of model 0 need 4 rows of statistics; 2 given.");
}

}  // namespace
}  // namespace velto
