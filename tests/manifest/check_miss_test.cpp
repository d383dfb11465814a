// Set-up checks, the exclusion warning and the printed names of the fully
// conditional engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/warning.hpp"
#include "manifest/mi.hpp"
#include "manifest_fixtures.hpp"
#include "report_fixtures.hpp"
#include "results/summary_settings.hpp"

namespace velto {
namespace {

using manifest_test::EngineSettings;
using testing::thrown;

TEST(ManifestNamesTest, GetName) {
  const auto mi = manifest_test::nominal_engine();
  const std::vector<std::string> names = manifest_test::nominal_predictor_names();
  struct Case {
    int index, code, category;
    std::vector<std::string> names;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {2, 0, 0, {}, "Col 3"},       {2, 5, 1, {}, "Col 3"},
      {1, 0, 0, names, "y"},        {5, 1, 2, names, "z"},
      {3, 5, 0, names, "x"},        {3, 5, 1, names, "x#2"},
      {4, 5, 2, names, "x#3"},      {7, 9, 1, names, "g#2.500000"},
      {7, 9, 0, names, "g"},        {1, 4, 1, names, "y#"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mi->getName(c.index, c.code, c.category, c.names), c.expected)
        << c.index << " " << c.code << " " << c.category;
}

std::vector<std::string> ninePlaces(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("variable" + std::to_string(i + 1));
  return out;
}

TEST(ManifestCheckMissTest, RefusalsInCheckOrder) {
  const double nan = arma::datum::nan;
  const std::vector<std::string> names = manifest_test::nominal_predictor_names();

  arma::mat complete = manifest_test::nominal_predictors();
  complete.col(1).replace(nan, 0.0);
  EXPECT_EQ(thrown<error>([&] {
              manifest_test::typed(complete, {0}, {1, 3, 4, 5, 7}, {0, 5, 5, 0, 9})
                  ->checkMiss(names);
            }),
            "ERROR: No missing variables in MODEL command.");

  // An exact linear combination (y appears twice: 2 y) and a constant
  // column (it repeats the intercept) fail the rank check, with the
  // condition number of X'X (not of X) in six decimals.
  arma::mat twice = manifest_test::nominal_predictors();
  twice.col(6) = 2 * twice.col(5);
  arma::mat constant = manifest_test::nominal_predictors();
  constant.col(6).fill(3.0);
  for (const arma::mat& d : {twice, constant}) {
    const auto mi = manifest_test::typed(d, {0}, {1, 3, 4, 5, 6}, {0, 5, 5, 0, 0});
    const std::string head =
        "ERROR: Linear dependency detected among variables in MODEL statement.\n"
        "       Check the input data for multicollinearity.\n"
        "       Condition number: ";
    const std::string message = thrown<error>([&] { mi->checkMiss(names); });
    ASSERT_EQ(message.substr(0, head.size()), head);
    // X'X is symmetric: its singular values are its eigenvalues' moduli.
    const arma::mat& X = mi->dataStore.level1;
    const arma::vec e = arma::abs(arma::eig_sym(arma::mat(X.t() * X)));
    char number[400];
    std::snprintf(number, sizeof number, "%f", e.max() / e.min());
    EXPECT_EQ(message.substr(head.size()), number);
    EXPECT_GT(e.max() / e.min(), 1e12);
  }
  // Nearly but not exactly dependent columns pass.
  arma::mat near = twice;
  near(0, 6) += 0.1;
  EXPECT_NO_THROW(
      manifest_test::typed(near, {0}, {1, 3, 4, 5, 6}, {0, 5, 5, 0, 0})->checkMiss(names));
}

// Three clusters of four records; y observed in `observed` rows only, x1 and
// x2 complete: three regression coefficients.
arma::mat fewCases(const arma::uvec& observed) {
  arma::arma_rng::set_seed(9);
  arma::mat d(12, 4, arma::fill::randn);
  for (arma::uword r = 0; r < 12; ++r) d(r, 0) = static_cast<double>(r / 4);
  arma::vec y(12);
  y.fill(arma::datum::nan);
  y(observed) = arma::vec(d.col(1)).elem(observed);
  d.col(1) = y;
  return d;
}

TEST(ManifestCheckMissTest, MiceChecks) {
  const std::vector<std::string> names = {"id", "y", "x1", "x2"};
  EngineSettings gibbs;
  EngineSettings mice;
  mice.mice = true;
  const std::string tail =
      "\n\n       Use the GIBBS keyword on the OPTIONS command"
      "\n           to avoid computational problems.";

  // As many complete cases as coefficients: refused under MICE only.
  const arma::mat three = fewCases({0, 4, 8});
  EXPECT_NO_THROW(manifest_test::engine(three, {0}, {1, 2, 3}, gibbs)->checkMiss(names));
  EXPECT_EQ(thrown<error>([&] {
              manifest_test::engine(three, {0}, {1, 2, 3}, mice)->checkMiss(names);
            }),
            "ERROR: The following variables have less complete observations\n"
            "       than predictors in the imputation model.\n\n"
            "           y " +
                tail);
  EXPECT_NO_THROW(
      manifest_test::engine(fewCases({0, 4, 8, 9}), {0}, {1, 2, 3}, mice)->checkMiss(names));

  // y missing in the whole first cluster: refused under MICE, accepted
  // under GIBBS.
  const arma::mat gap = fewCases({4, 5, 8, 9, 10});
  EXPECT_NO_THROW(manifest_test::engine(gap, {0}, {1, 2, 3}, gibbs)->checkMiss(names));
  EXPECT_EQ(thrown<error>([&] {
              manifest_test::engine(gap, {0}, {1, 2, 3}, mice)->checkMiss(names);
            }),
            "ERROR: One or more clusters have no complete observations\n"
            "       on the following variables.\n\n"
            "           y " +
                tail);

  // A variable of the top level is exempt from the cluster check: v, a
  // level-2 column of two-level data, misses every record of cluster 5.
  arma::mat d = manifest_test::three_levels();
  d.col(2).replace(arma::datum::nan, 0.0);
  EXPECT_NO_THROW(manifest_test::engine(d, {0}, {2, 3, 4}, mice)
                      ->checkMiss({"id2", "id3", "y", "x", "v", "t"}));
}

TEST(ManifestCheckMissTest, OffendingColumnsWrapAfterSixNineCharacterNames) {
  // Seven incomplete variables, each missing in all of cluster 0.
  arma::arma_rng::set_seed(4);
  arma::mat d(40, 8, arma::fill::randn);
  for (arma::uword r = 0; r < 40; ++r) d(r, 0) = static_cast<double>(r / 5);
  d(arma::span(0, 4), arma::span(1, 7)).fill(arma::datum::nan);
  EngineSettings mice;
  mice.mice = true;
  std::vector<std::string> names = {"id"};
  for (const std::string& n : ninePlaces(7)) names.push_back(n);
  EXPECT_EQ(thrown<error>([&] {
              manifest_test::engine(d, {0}, {1, 2, 3, 4, 5, 6, 7}, mice)->checkMiss(names);
            }),
            "ERROR: One or more clusters have no complete observations\n"
            "       on the following variables.\n\n"
            "           variable1 variable2 variable3 variable4 variable5 variable6 \n"
            "           variable7 \n"
            "\n       Use the GIBBS keyword on the OPTIONS command"
            "\n           to avoid computational problems.");
}

class ManifestWarnTest : public ::testing::Test {
 protected:
  void SetUp() override { warning::buffer.messages.clear(); }
  void TearDown() override { warning::buffer.messages.clear(); }
};

TEST_F(ManifestWarnTest, ExcludedPredictors) {
  const std::vector<std::string> names = manifest_test::nominal_predictor_names();
  const auto mi = manifest_test::nominal_engine();
  for (auto& flags : mi->levelUse) flags.ones();
  mi->printWarn(names);
  EXPECT_TRUE(warning::buffer.messages.empty());

  // Both dummy codes of x and the column z out at level 2: x named once.
  mi->levelUse[0][2] = 0;
  mi->levelUse[0][3] = 0;
  mi->levelUse[0][4] = 0;
  mi->printWarn(names);
  ASSERT_EQ(warning::buffer.messages.size(), 1u);
  EXPECT_EQ(warning::buffer.messages[0].text,
            "WARNING: Excluding the following variables as predictors at the listed level.\n\n"
            "           Variable \"x\" excluded from level-2 imputation.\n"
            "           Variable \"z\" excluded from level-2 imputation.\n"
            "\n"
            "         These variables are either orthogonal to all variables at that level\n"
            "         (e.g., because they lack variation at that level) or their cluster\n"
            "         mean is linearly dependent with another variable at that level.");
}

TEST_F(ManifestWarnTest, ANominalVariableOncePerLevel) {
  // Three-level data with a nominal x (data column 2, dummies 3 and 4).
  arma::mat d = manifest_test::three_levels();
  arma::mat x(d.n_rows, 3);
  for (arma::uword r = 0; r < d.n_rows; ++r) {
    x(r, 0) = static_cast<double>(1 + r % 3);
    x(r, 1) = x(r, 0) == 2 ? 1 : 0;
    x(r, 2) = x(r, 0) == 3 ? 1 : 0;
  }
  d = arma::join_rows(d, x);  // 6 x, 7 and 8 its dummies
  const auto mi = manifest_test::typed(d, {0, 1}, {2, 3, 7, 8}, {0, 0, 9, 9});
  for (auto& flags : mi->levelUse) flags.ones();
  for (auto& flags : mi->levelUse) flags.tail(2).zeros();
  mi->printWarn({"id2", "id3", "y", "w", "v", "t", "x", "x_2", "x_3"});
  ASSERT_EQ(warning::buffer.messages.size(), 1u);
  const std::string& text = warning::buffer.messages[0].text;
  EXPECT_NE(text.find("           Variable \"x\" excluded from level-2 imputation.\n"
                      "           Variable \"x\" excluded from level-3 imputation.\n\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace velto
