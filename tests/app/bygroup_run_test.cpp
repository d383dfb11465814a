// BYGROUP analyses run through the application: each group under its heading
// with the sections of a single run, the warnings kept apart until the end
// (and all of them reported when a group fails), the random streams of each
// group's chains, and each group's result files under its label.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "app/application.hpp"
#include "app/application_run_fixture.hpp"
#include "app/chain_group.hpp"
#include "app/input_file.hpp"
#include "app/mcmc_chains.hpp"
#include "app/run_draws.hpp"
#include "app/settings_guard.hpp"
#include "core/random.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/simple_list.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

using testing_support::occurrences;
using testing_support::read_text;

std::string heading(const std::string& label) {
  const std::string rule(75, '-');
  return "\n" + rule + "\n\nGROUP " + label + " SAMPLER\n\n" + rule + "\n";
}

/// The section headings of a report in order, with the group headings and
/// the chain tables and notes that the tests look for.
std::vector<std::string> skeleton(const std::string& report) {
  static const std::regex section("^[A-Z][A-Z ()-]+:$");
  static const std::regex group("^(GROUP .* SAMPLER|  GROUP .* MESSAGES:|  GLOBAL MESSAGES:)$");
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, section) || std::regex_match(line, group) ||
        line.rfind("  NOTE:", 0) == 0 || (line.rfind("  Chain ", 0) == 0 && line.back() == ':'))
      lines.push_back(line);
  }
  return lines;
}

/// Records of a regression of y on x per group: `slopes` gives each group's
/// value and slope, in the order the records are written; `missing` marks
/// the records (counted within their group) whose y is missing ("-99").
struct group_rows {
  double value;
  double slope;
  int records;
  std::set<int> missing;
};

std::string regression_data(const std::vector<group_rows>& groups) {
  std::ostringstream rows;
  for (const group_rows& g : groups)
    for (int i = 0; i < g.records; ++i) {
      const double x = 0.25 * ((i * 7) % 9) - 1.0;
      const double y = 1.0 + g.slope * x + 0.3 * ((i * 5) % 7 - 3) / 3.0;
      rows << g.value << ' ' << x << ' ';
      if (g.missing.count(i))
        rows << "-99";
      else
        rows << y;
      rows << '\n';
    }
  return rows.str();
}

using GroupRunTest = testing_support::ApplicationRunTest;

// --- headings and sections ------------------------------------------------------

TEST_F(GroupRunTest, GroupsRunInAscendingOrderUnderHeadingsOnStandardOutputAndInTheReport) {
  const std::string script =
      "DATA: d.dat;\nVARIABLES: g x y;\nBYGROUP: g;\nMODEL: y ~ x;\nSEED: 90291;\n"
      "BURN: 100;\nITERATIONS: 100;\n";
  const std::string data =
      regression_data({{2, 1.0, 8, {}}, {-1, -1.0, 8, {}}, {0.5, 0.5, 8, {}}});
  const std::vector<std::string> labels = {"-1", "0.5", "2"};

  // Each heading once, in the order of the labels.
  const auto in_order = [&](const std::string& text) {
    std::size_t from = 0;
    for (const std::string& label : labels) {
      SCOPED_TRACE(label);
      EXPECT_EQ(occurrences(text, heading(label)), 1u);
      const std::size_t at = text.find(heading(label), from);
      ASSERT_NE(at, std::string::npos);
      from = at + 1;
    }
  };
  run(script, data);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(err, "");
  in_order(out);

  // With a report file each heading is printed on both streams.
  run(script, data, {"--output", "r.txt"});
  ASSERT_EQ(code, 0) << out;
  in_order(out);
  in_order(report);
  EXPECT_EQ(out.rfind(heading("-1"), 0), 0u) << "the banner and options went to the report";
}

TEST_F(GroupRunTest, EachGroupPrintsTheSectionsOfASingleRunAndTheWarningsComeLast) {
  // With the conjugate solvers off the mediator is drawn by Metropolis steps,
  // so each group has an acceptance-rate table.
  std::ostringstream rows;
  for (int i = 0; i < 60; ++i) {
    const double x = 0.1 * ((i * 7) % 11) - 0.5;
    const double m = 0.8 * x + 0.3 * ((i * 5) % 7 - 3);
    const double y = 1.0 + 0.6 * m - 0.4 * x + 0.2 * ((i * 3) % 5 - 2);
    rows << i / 30 + 1 << ' ' << i / 4 + 1 << ' ' << x << ' ';
    if (i % 5 == 2)
      rows << "-99";
    else
      rows << m;
    rows << ' ' << y << '\n';
  }
  run("DATA: d.dat;\nVARIABLES: g id x m y;\nMISSING: -99;\nCLUSTERID: id;\nBYGROUP: g;\n"
      "MODEL: y ~ m x; m ~ x;\nSEED: 90291;\nBURN: 600;\nITERATIONS: 200;\n"
      "DEBUG: use_autosolver = false;\n",
      rows.str(), {"--output", "r.txt"});
  ASSERT_EQ(code, 0) << out;
  std::vector<std::string> expected = {"ALGORITHMIC OPTIONS SPECIFIED:"};
  for (const char* label : {"1", "2"}) {
    const std::vector<std::string> group = {
        std::string("GROUP ") + label + " SAMPLER",
        "BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:",
        "  NOTE: Split chain PSR is being used. This splits each chain's",
        "METROPOLIS-HASTINGS ACCEPTANCE RATES:",
        "  Chain 1:",
        "  NOTE: Suppressing printing of 1 chains.",
        "DATA INFORMATION:",
        "MODEL INFORMATION:",
        "MODEL FIT:",
        "CORRELATIONS AMONG RESIDUALS:",
        "OUTCOME MODEL ESTIMATES:"};
    expected.insert(expected.end(), group.begin(), group.end());
  }
  expected.insert(expected.end(), {"WARNING MESSAGES:", "  GLOBAL MESSAGES:"});
  EXPECT_EQ(skeleton(report), expected) << report;
}

// --- warnings -----------------------------------------------------------------

TEST_F(GroupRunTest, WarningsArePrintedAtTheEndGlobalOnesFirstThenEachGroupWithAny) {
  struct row {
    std::string name;
    std::vector<std::string> options;
    std::vector<group_rows> groups;
    std::string tail;
  };
  const std::string dropped =
      "  WARNING: Performing listwise deletion (listwise on OPTIONS).\n"
      "           %s observations have been dropped from data set.\n";
  const auto drop = [&](const char* n) {
    return std::regex_replace(dropped, std::regex("%s"), n);
  };
  const std::vector<row> rows = {
      {"none", {}, {{1, 1.0, 8, {}}, {2, -1.0, 8, {}}},
       "\nWARNING MESSAGES:\n\n  GLOBAL MESSAGES:\n\n  No warning messages.\n\n"},
      {"global and two of three groups",
       {"--seed", "90291"},
       {{1, 1.0, 8, {3}}, {2, -1.0, 8, {}}, {3, 0.5, 9, {0, 5}}},
       "\nWARNING MESSAGES:\n\n  GLOBAL MESSAGES:\n\n"
       "  WARNING: Overriding SEED command in input.\n\n"
       "  GROUP 1 MESSAGES:\n\n" +
           drop("1") + "\n  GROUP 3 MESSAGES:\n\n" + drop("2") + "\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> options = {"--output", "r.txt"};
    options.insert(options.end(), r.options.begin(), r.options.end());
    run("DATA: d.dat;\nVARIABLES: g x y;\nMISSING: -99;\nBYGROUP: g;\nMODEL: y ~ x;\n"
        "SEED: 90291;\nBURN: 100;\nITERATIONS: 100;\nOPTIONS: listwise;\n",
        regression_data(r.groups), options);
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(occurrences(report, "WARNING MESSAGES:"), 1u) << report;
    ASSERT_GE(report.size(), r.tail.size());
    EXPECT_EQ(report.substr(report.size() - r.tail.size()), r.tail) << report;
  }
}

TEST_F(GroupRunTest, AFailingGroupIsReportedAndTheOthersStillRun) {
  // Group 2's predictors are nearly one column: its coefficients' covariance
  // is not positive definite. Group 3 is analysed all the same.
  std::ostringstream failing;
  const char* const collinear[] = {"1 1 2.000000001", "2 2 4", "4 3 6.000000002",
                                   "3 4 8",           "6 5 10.000000001", "5 6 12", "-99 7 14"};
  for (int i = 0; i < 8; ++i)
    failing << 1 << ' ' << (i == 2 ? std::string("-99") : std::to_string(1.0 + 0.5 * i)) << ' '
            << i % 3 << ' ' << (i * 5) % 7 << '\n';
  for (const char* line : collinear) failing << 2 << ' ' << line << '\n';
  for (int i = 0; i < 4; ++i) failing << 3 << ' ' << i << ' ' << i % 2 << ' ' << i * i << '\n';
  const std::string script =
      "DATA: d.dat;\nVARIABLES: g y x1 x2;\nMISSING: -99;\nBYGROUP: g;\nMODEL: y ~ x1 x2;\n"
      "SEED: 3;\nBURN: 10;\nITERATIONS: 10;\nOPTIONS: listwise;\n";
  run(script, failing.str(), {"--seed", "3"});
  ASSERT_EQ(code, 1) << out;
  EXPECT_EQ(err, "");
  // The group's error under its heading, before the next group's.
  const std::size_t second = out.find(heading("2"));
  const std::size_t error = out.find("ERROR: A matrix is numerically not positive definite.\n");
  const std::size_t third = out.find(heading("3"));
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(second, error) << out;
  EXPECT_LT(error, third) << out;
  // Every warning in its group's block, then the message naming the group.
  const std::string listwise =
      "  WARNING: Performing listwise deletion (listwise on OPTIONS).\n"
      "           1 observations have been dropped from data set.\n\n";
  const std::string tail =
      "\nWARNING MESSAGES:\n\n  GLOBAL MESSAGES:\n\n"
      "  WARNING: Overriding SEED command in input.\n\n"
      "  GROUP 1 MESSAGES:\n\n" + listwise +
      "  GROUP 2 MESSAGES:\n\n" + listwise +
      "ERROR: The analysis of group 2 failed; the error is printed under\n"
      "       the group's heading. The files of the other groups were written,\n"
      "       and the imputed data sets hold only their records.\n"
      "       Correct the cause for group 2 and run the script again.\n";
  ASSERT_GE(out.size(), tail.size()) << out;
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;

  // In a report file the failing group's information still precedes the
  // warnings.
  run(script, failing.str(), {"--seed", "3", "--output", "r.txt"});
  ASSERT_EQ(code, 1) << out;
  const std::vector<std::string> completed = {
      "GROUP 1 SAMPLER",   "BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:",
      "DATA INFORMATION:", "MODEL INFORMATION:",
      "MODEL FIT:",        "CORRELATIONS AMONG RESIDUALS:",
      "OUTCOME MODEL ESTIMATES:"};
  std::vector<std::string> expected = {"ALGORITHMIC OPTIONS SPECIFIED:"};
  expected.insert(expected.end(), completed.begin(), completed.end());
  expected.insert(expected.end(), {"GROUP 2 SAMPLER", "DATA INFORMATION:", "MODEL INFORMATION:",
                                   "GROUP 3 SAMPLER"});
  expected.insert(expected.end(), completed.begin() + 1, completed.end());
  expected.insert(expected.end(), {"WARNING MESSAGES:", "  GLOBAL MESSAGES:",
                                   "  GROUP 1 MESSAGES:", "  GROUP 2 MESSAGES:"});
  EXPECT_EQ(skeleton(report), expected) << report;

  // Failing while the groups are formed keeps the warnings queued before.
  run("DATA: d.dat;\nVARIABLES: g y x1 x2;\nBYGROUP: g;\nMODEL: y ~ x1 x2;\nSEED: 3;\n"
      "BURN: 10;\nITERATIONS: 10;\n",
      "1 1 2 3\nNA 2 3 1\n", {"--seed", "3"});
  ASSERT_EQ(code, 1) << out;
  const std::string forming =
      "ERROR: BYGROUP variable: \"g\" has missing data.\n"
      "       BYGROUP variable must be completely observed.\n"
      "\nWARNING MESSAGES:\n\n  WARNING: Overriding SEED command in input.\n\n";
  ASSERT_GE(out.size(), forming.size()) << out;
  EXPECT_EQ(out.substr(out.size() - forming.size()), forming) << out;
}

// --- random streams ---------------------------------------------------------------

using GroupStreamTest = testing_support::AnalysisTest;

TEST_F(GroupStreamTest, ChainKOfGroupGDrawsOnStreamsAfterThoseOfTheEarlierGroups) {
  // Two outcomes, so that the residual correlations draw from the second
  // generator.
  run_all("1 2 3\n2 1 5\n4 3 2\n3 5 4\n6 4 7\n5 6 5\n",
          "VARIABLES: x y1 y2;\nMODEL: y1 ~ x; y2 ~ x;\nSEED: 4242;\nBURN: 3;\nITERATIONS: 6;\n"
          "CHAINS: 3;\n");
  script->check();
  const std::vector<chain_info> plans = script->chainInfo();
  ASSERT_EQ(plans.size(), 3u);
  struct row {
    std::uint32_t group;
    int first[3], second[3];  // streams of chains 1 to 3
  };
  const std::vector<row> rows = {
      {1, {1, 2, 3}, {4, 5, 6}},
      {2, {4, 5, 6}, {7, 8, 9}},
      {3, {7, 8, 9}, {10, 11, 12}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.group);
    chain_group<sem::Mcmc> group;
    add_mcmc_chains(group, plans, *script, variables, data, models, sem::SimpleList(), false,
                    r.group);
    ASSERT_EQ(group.chains.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k + 1);
      const sem::Mcmc& built = *group.chains[k].sampler;
      const Random first(4242, r.first[k], plans[k].dispersion);
      EXPECT_TRUE(built.rng->engine == first.engine);
      EXPECT_EQ(built.rng->start_scale(), first.start_scale());
      EXPECT_EQ(built.rng->start_shift(), first.start_shift());
      ASSERT_TRUE(built.rng_corr);
      EXPECT_TRUE(built.rng_corr->engine == Random(4242, r.second[k], 1.0).engine);
      EXPECT_EQ(built.rng_corr->start_scale(), 2.0);
      EXPECT_EQ(built.rng_corr->start_shift(), 4.0);
    }
  }
  // Without a group number, the streams of a single run: those of group 1.
  chain_group<sem::Mcmc> single;
  add_mcmc_chains(single, plans, *script, variables, data, models, sem::SimpleList(), false);
  EXPECT_TRUE(single.chains[2].sampler->rng->engine == Random(4242, 3, 0.0).engine);
  EXPECT_TRUE(single.chains[2].sampler->rng_corr->engine == Random(4242, 6, 1.0).engine);
}

TEST_F(GroupRunTest, TheFirstGroupDrawsWhatARunOfItsRecordsAloneDraws) {
  const std::string commands =
      "VARIABLES: g x y;\nMODEL: y ~ x;\nSEED: 777;\nBURN: 50;\nITERATIONS: 60;\n";
  const std::vector<group_rows> both = {{1, 1.0, 8, {}}, {2, 1.0, 8, {}}};
  run("DATA: d.dat;\n" + commands + "BYGROUP: g;\nSAVE: iterations = it*.csv;\n",
      regression_data(both), {"--output", "r.txt"});
  ASSERT_EQ(code, 0) << out;
  const std::string group1 = read_text(folder / "it1_1.csv") + read_text(folder / "it1_2.csv");
  const std::string group2 = read_text(folder / "it2_1.csv") + read_text(folder / "it2_2.csv");
  ASSERT_FALSE(group1.empty());
  // The two groups hold the same records, but the second draws on other
  // streams (and continues the start dispersions).
  EXPECT_NE(group1, group2);

  run("DATA: d.dat;\n" + commands + "SAVE: iterations = alone*.csv;\n",
      regression_data({both.front()}), {"--output", "r.txt"});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(read_text(folder / "alone1.csv") + read_text(folder / "alone2.csv"), group1);
}

// --- files ----------------------------------------------------------------------

TEST_F(GroupRunTest, EachGroupWritesItsResultFilesUnderItsLabel) {
  // Slopes of opposite sign, one missing outcome per group; numbers in
  // exponent form keep the draws' digits for the Wald statistic.
  const std::vector<group_rows> groups = {{1, 2.0, 12, {4}}, {2, -2.0, 10, {7}}};
  run("DATA: d.dat;\nVARIABLES: g x y;\nMISSING: -99;\nBYGROUP: g;\nMODEL: y ~ x@b1;\n"
      "WALDTEST: b1 = 2;\nSEED: 4711;\nBURN: 500;\nITERATIONS: 4000;\nOPTIONS: scientific;\n"
      "SAVE: estimates = est*.csv, iterations = it*.csv, avgimp = avg*.csv,\n"
      "  varimp = var*.csv, likelihood = like*.csv, waldtest = wald*.csv,\n"
      "  labelfile = lab*.dat;\n",
      regression_data(groups), {"--output", "r.txt"});
  ASSERT_EQ(code, 0) << out;

  std::set<std::string> files, expected = {"s.imp", "d.dat", "r.txt"};
  for (const auto& e : fs::directory_iterator(folder)) files.insert(e.path().filename().string());
  for (const std::string l : {"1", "2"})
    expected.insert({"est" + l + ".csv", "it" + l + "_1.csv", "it" + l + "_2.csv",
                     "avg" + l + ".csv", "var" + l + ".csv", "like" + l + ".csv",
                     "wald" + l + ".csv", "lab" + l + ".dat"});
  EXPECT_EQ(files, expected);

  const arma::mat all = [&] {
    std::istringstream in(regression_data(groups));
    arma::mat m;
    m.load(in, arma::raw_ascii);
    return m;
  }();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string l = std::to_string(g + 1);
    SCOPED_TRACE(l);
    const arma::mat records = all.rows(arma::find(all.col(0) == groups[g].value));

    // The slope's draws of both chains centre on the group's least-squares
    // slope (flat priors), within the Monte Carlo error.
    const auto numbers = testing_support::read_label_numbers(folder / ("lab" + l + ".dat"));
    ASSERT_EQ(numbers.count("y|Beta|x"), 1u);
    const int slope = numbers.at("y|Beta|x");
    const arma::mat draws =
        arma::join_cols(testing_support::read_csv_numbers(folder / ("it" + l + "_1.csv")),
                        testing_support::read_csv_numbers(folder / ("it" + l + "_2.csv")));
    ASSERT_EQ(draws.n_rows, 4000u);
    const arma::uvec observed = arma::find(records.col(2) != -99.0);
    const arma::vec x = records.col(1), y = records.col(2);
    const arma::mat design = arma::join_rows(arma::ones(observed.n_elem), x.elem(observed));
    const arma::vec ols = arma::solve(design, arma::vec(y.elem(observed)));
    const auto m = testing_support::batch_moments(draws.col(slope - 1), 2);
    EXPECT_NEAR(m.mean.value, ols(1), 4.0 * m.mean.mcse);

    // The estimates have one row per parameter of the draws.
    const arma::mat estimates = testing_support::read_csv_numbers(folder / ("est" + l + ".csv"), 1);
    EXPECT_EQ(estimates.n_rows, draws.n_cols);

    // The imputation mean and variance cover the group's records: observed
    // values as they are, the missing outcome imputed with a spread.
    const arma::mat avg = testing_support::read_csv_numbers(folder / ("avg" + l + ".csv"));
    const arma::mat var = testing_support::read_csv_numbers(folder / ("var" + l + ".csv"));
    ASSERT_EQ(avg.n_rows, records.n_rows);
    for (arma::uword i = 0; i < records.n_rows; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(avg(i, 1), records(i, 1), 1e-9);
      if (records(i, 2) == -99.0) {
        EXPECT_NEAR(avg(i, 2), ols(0) + ols(1) * records(i, 1), 0.5);
        EXPECT_GT(var(i, 2), 0.0);
      } else {
        EXPECT_NEAR(avg(i, 2), records(i, 2), 1e-9);
        EXPECT_EQ(var(i, 2), 0.0);
      }
    }

    // The Wald test of the slope against 2 on the group's own draws.
    EXPECT_EQ(read_text(folder / ("wald" + l + ".csv")).rfind("test_number,df,statistic,probability\n", 0), 0u);
    const arma::mat wald = testing_support::read_csv_numbers(folder / ("wald" + l + ".csv"), 1);
    ASSERT_EQ(wald.n_rows, 1u);
    const arma::vec b = draws.col(slope - 1);
    const double statistic = std::pow(arma::mean(b) - 2.0, 2) / arma::var(b);
    EXPECT_EQ(wald(0, 0), 1.0);
    EXPECT_EQ(wald(0, 1), 1.0);
    EXPECT_NEAR(wald(0, 2), statistic, 1e-6 * statistic);
    EXPECT_EQ(read_text(folder / ("like" + l + ".csv")).rfind("model_number,", 0), 0u);
  }
}

}  // namespace
}  // namespace velto
