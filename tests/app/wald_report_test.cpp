// The Wald block of the model fit: its place and listings over fake samplers
// that record the draws they are given, and the statistics of a real run
// checked against a Wald statistic computed here from the saved draws.
#include <gtest/gtest.h>

#include <armadillo>
#include <boost/math/distributions/chi_squared.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "app/application.hpp"
#include "app/chain_group.hpp"
#include "app/run_draws.hpp"
#include "app/settings_guard.hpp"
#include "core/warning.hpp"
#include "fake_sampler.hpp"
#include "model/fixtures.hpp"
#include "model/model_reader_support.hpp"
#include "model/waldtest.hpp"
#include "results/summary_settings.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing_support::fake_sampler;

// --- the block over fake samplers -------------------------------------------

class WaldBlockTest : public ::testing::Test {
 protected:
  testing_support::settings_guard guard;
  testing_support::report_capture report;
  model_test::switches defaults;
  model_test::variables v = model_test::single_level();
  ModelList full = model_test::read(v, {"y ~ x@b1 z"});
  std::unique_ptr<chain_group<fake_sampler>> g;

  WaldBlockTest() {
    Application::print_iterations = false;
    chain_info::compute_corrs = false;
    chain_info::compute_DIC = false;
    warning::buffer.messages.clear();
  }
  ~WaldBlockTest() override { warning::buffer.messages.clear(); }

  /// K chains of seeded fake samplers, so that every chain's draws differ.
  chain_group<fake_sampler>& run(int K, std::uint32_t N) {
    g = std::make_unique<chain_group<fake_sampler>>();
    g->chains.reserve(K);
    for (int k = 1; k <= K; ++k) {
      chain_info plan;
      plan.burn = 2;
      plan.iterations = N;
      plan.chain_number = k;
      g->chains.emplace_back(std::make_shared<fake_sampler>(4, 40 + k), plan);
    }
    ::testing::internal::CaptureStdout();
    g->exec();
    ::testing::internal::GetCapturedStdout();
    return *g;
  }

  /// A dropped predictor, and an equality of a label and a value.
  std::vector<model::waldtest> tests() {
    std::vector<block::one_model> restricted = model_test::statements({"y ~ x@b1"});
    std::vector<model::waldtest> out;
    out.push_back(full - sem::parse_waldtest(restricted, v.list, full.blocks));
    out.emplace_back();
    out.back().add_constraints("b1 = 0", full);
    return out;
  }

  std::string printed(const std::vector<model::waldtest>& t) {
    const std::size_t before = report.text().size();
    g->print(v.list, full, t);
    return report.text().substr(before);
  }
};

TEST_F(WaldBlockTest, EachTestListsItsModelsThenItsResultOnEveryChainsDraws) {
  chain_group<fake_sampler>& group = run(2, 5);
  const std::string text = printed(tests());
  const std::string listing = "      [1]  y ~ Intercept x@b1 z\n\n";
  EXPECT_EQ(text.substr(0, text.find("\nOUTCOME MODEL ESTIMATES:")),
            "\nMODEL FIT:\n\n"
            "  WALD TESTS (Bayesian Wald test, 2021)\n\n"
            "  Test #1\n\n"
            "    Full:\n" + listing +
            "    Restricted:\n"
            "      [1]  y ~ Intercept x@b1\n\n"
            "\n"
            "[wald test on 4 x 10 draws]\n"
            "  Test #2\n\n"
            "    Full:\n" + listing +
            "    Restricted:\n" + listing +
            "    Constraints in Restricted:\n"
            "      [1]  b1 = 0\n\n"
            "\n"
            "[wald test on 4 x 10 draws]\n");

  // Chain 1's draws first, then chain 2's, for every test.
  const arma::mat joined =
      arma::join_rows(group.chains[0].iter_store.draws, group.chains[1].iter_store.draws);
  ASSERT_GT(arma::abs(group.chains[0].iter_store.draws - group.chains[1].iter_store.draws).max(),
            0.0);
  const auto& given = group.chains.front().sampler->wald_draws;
  ASSERT_EQ(given.size(), 2u);
  for (const arma::mat& d : given) EXPECT_TRUE(arma::approx_equal(d, joined, "absdiff", 0.0));
}

TEST_F(WaldBlockTest, ModelFitHoldsTheCriteriaAndTheTestsThatExist) {
  struct Case {
    bool likelihoods, with_tests;
    std::vector<std::string> headings;  // in order
  };
  const std::string fit = "\nMODEL FIT:\n", criteria = "\n  INFORMATION CRITERIA\n",
                    wald = "  WALD TESTS (Bayesian Wald test, 2021)\n";
  const std::vector<Case> cases = {
      {false, false, {}},
      {true, false, {fit, criteria}},
      {false, true, {fit, wald}},
      {true, true, {fit, criteria, wald}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.likelihoods) + std::to_string(c.with_tests));
    chain_info::compute_DIC = c.likelihoods;
    run(1, 5);
    const std::string text = printed(c.with_tests ? tests() : std::vector<model::waldtest>());
    std::size_t at = 0;
    for (const std::string& h : c.headings) {
      const std::size_t found = text.find(h, at);
      ASSERT_NE(found, std::string::npos) << h << text;
      at = found + h.size();
    }
    for (const std::string& h : {fit, criteria, wald}) {
      const bool expected = std::find(c.headings.begin(), c.headings.end(), h) != c.headings.end();
      EXPECT_EQ(text.find(h) != std::string::npos, expected) << h;
    }
  }
}

// --- a real run --------------------------------------------------------------

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Sixty records of y, x, z and w; y depends on x strongly and on z and w
/// weakly, so that dropping z and w gives a moderate statistic.
std::string regression_data() {
  std::ostringstream rows;
  for (int i = 0; i < 60; ++i) {
    const double x = 0.1 * ((i * 7) % 11) - 0.5;
    const double z = 0.2 * ((i * 5) % 9) - 0.8;
    const double w = 0.15 * ((i * 4) % 13) - 0.9;
    const double y = 1.0 + 0.8 * x + 0.12 * z - 0.1 * w + 0.3 * ((i * 3) % 7 - 3) / 3.0;
    rows << y << ' ' << x << ' ' << z << ' ' << w << '\n';
  }
  return rows.str();
}

const char* const kRegressionScript =
    "DATA: d.dat;\nVARIABLES: y x z w;\n"
    "MODEL: y ~ x@b1 z w;\n"
    "WALDTEST: y ~ x@b1;\n"
    "WALDTEST: b1 = 0.75;\n"
    "SEED: 52711;\nCHAINS: 2;\nBURN: 500;\nITERATIONS: 1000;\n"
    "OPTIONS: scientific;\n"
    "SAVE: iterations = i.csv; waldtest = w.csv; labelfile = l.dat;\n";

/// One contrast row: coefficients by label-file key, and the tested value.
struct contrast_row {
  std::map<std::string, double> coefficients;
  double value;
};

/// The Wald statistic of `rows` on the saved draws (one row per iteration of
/// every chain, one column per parameter), worked out from the definition:
/// d the posterior mean of the contrasts minus their values, V the sample
/// covariance of the contrasts' draws, chi-square d' V^-1 d.
std::pair<double, double> wald_from_draws(const arma::mat& draws,
                                          const std::map<std::string, int>& numbers,
                                          const std::vector<contrast_row>& rows) {
  const arma::uword n = draws.n_rows;
  arma::mat c(n, rows.size(), arma::fill::zeros);
  arma::vec values(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    for (const auto& [key, coefficient] : rows[k].coefficients)
      c.col(k) += coefficient * draws.col(numbers.at(key) - 1);
    values(k) = rows[k].value;
  }
  arma::vec mean(rows.size(), arma::fill::zeros);
  for (arma::uword i = 0; i < n; ++i) mean += c.row(i).t();
  mean /= static_cast<double>(n);
  arma::mat V(rows.size(), rows.size(), arma::fill::zeros);
  for (arma::uword i = 0; i < n; ++i) {
    const arma::vec e = c.row(i).t() - mean;
    V += e * e.t();
  }
  V /= static_cast<double>(n - 1);
  const arma::vec d = mean - values;
  const double chi2 = arma::as_scalar(d.t() * arma::solve(V, d));
  const boost::math::chi_squared dist(static_cast<double>(rows.size()));
  return {chi2, boost::math::cdf(boost::math::complement(dist, chi2))};
}

class WaldRunTest : public testing_support::SettingsTest {
 protected:
  std::string out;

  int run(const std::string& script, const std::string& data) {
    testing_support::reset_reader_settings();
    Application::print_iterations = true;
    Application::print_debug = false;
    Application::traceplotPath.clear();
    write(script, "s.imp");
    write(data, "d.dat");
    fs::current_path(folder);
    const std::vector<const char*> argv = {"velto", "s.imp"};
    Application app(static_cast<int>(argv.size()), argv.data());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = app.exec("s.imp");
    ::testing::internal::GetCapturedStderr();
    out = ::testing::internal::GetCapturedStdout();
    return code;
  }
};

TEST_F(WaldRunTest, StatisticsMatchTheWaldStatisticOfTheSavedDraws) {
  ASSERT_EQ(run(kRegressionScript, regression_data()), 0) << out;

  const std::map<std::string, int> numbers = testing_support::read_label_numbers(folder / "l.dat");
  const arma::mat draws = testing_support::read_csv_numbers(folder / "i.csv");
  ASSERT_EQ(draws.n_rows, 1000u);  // the iterations shared by both chains, chain 1 first

  const std::string bx = "y|Beta|x", bz = "y|Beta|z", bw = "y|Beta|w";
  const std::vector<std::vector<contrast_row>> expected = {
      {{{{bz, 1.0}}, 0.0}, {{{bw, 1.0}}, 0.0}},
      {{{{bx, 1.0}}, 0.75}},
  };

  const std::string file = file_text(folder / "w.csv");
  ASSERT_EQ(file.substr(0, file.find('\n')), "test_number,df,statistic,probability");
  const arma::mat saved = testing_support::read_csv_numbers(folder / "w.csv", 1);
  ASSERT_EQ(saved.n_rows, 2u);
  ASSERT_EQ(saved.n_cols, 4u);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k + 1);
    const auto [chi2, p] = wald_from_draws(draws, numbers, expected[k]);
    EXPECT_EQ(saved(k, 0), static_cast<double>(k + 1));
    EXPECT_EQ(saved(k, 1), static_cast<double>(expected[k].size()));
    EXPECT_NEAR(saved(k, 2), chi2, 1e-8 * chi2);
    EXPECT_NEAR(saved(k, 3), p, 1e-8 * p);
    // A statistic far in either tail would not show a wrong covariance.
    EXPECT_GT(p, 1e-6);
    EXPECT_LT(p, 1.0 - 1e-6);

    // The report shows the same test, rounded.
    char line[128];
    std::snprintf(line, sizeof line, "    Wald Statistic (Chi-Square)            %10.3f\n", chi2);
    const std::size_t test_at = out.find("  Test #" + std::to_string(k + 1) + "\n\n");
    ASSERT_NE(test_at, std::string::npos) << out;
    EXPECT_NE(out.find(line, test_at), std::string::npos) << line << out;
  }
}

}  // namespace
}  // namespace velto
