// Count outcomes run as a user would: a one-level negative-binomial model
// against an independent reference posterior, counts of small and large
// means (and one extreme count) against a maximum-likelihood fit, a
// two-level model with a random intercept, saved predictions and residuals,
// and counts as predictors.
//
// tests/data/count_one_level.dat (make_count_one_level.cpp): 2,000 records,
// columns y (a count, 201 missing at random, coded -99), x1, x2 (0/1).
// Model: y ~ x1 x2 with dispersion 0.5, x1 and x2 fixed, under the engine's
// priors: flat on the coefficients, p(alpha) proportional to exp(-1/(2 alpha)).
//
// tests/data/count_one_level.txt: posterior mean and SD of each parameter with
// their Monte Carlo errors, from a long random-walk Metropolis run over the
// observed records (count_one_level_reference.cpp).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;
using testing_support::run_engine;

struct reference_row {
  double mean = 0.0, sd = 0.0, mcse_mean = 0.0, mcse_sd = 0.0;
};

std::map<std::string, reference_row> reference_posterior() {
  std::ifstream in(std::string(VELTO_TEST_DATA_DIR) + "/count_one_level.txt");
  std::map<std::string, reference_row> rows;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {  // parameter mean sd mcse_mean mcse_sd
      header = false;
      continue;
    }
    std::istringstream cells(line);
    std::string name;
    reference_row r;
    cells >> name >> r.mean >> r.sd >> r.mcse_mean >> r.mcse_sd;
    rows[name] = r;
  }
  return rows;
}


// A negative-binomial regression data set: c ~ NB(size 2, mean exp(b0 + 0.5 x)),
// x ~ N(0, 1), one record per line "x c"; with `extreme` > 0 the first count
// is replaced by it.
std::string count_data(unsigned n, double mean, std::uint64_t seed, double extreme = 0.0) {
  Random g(static_cast<int>(seed), 1);
  std::ostringstream data;
  data.precision(10);
  for (unsigned i = 0; i < n; ++i) {
    const double x = g.rnorm();
    const double mu = mean * std::exp(0.5 * x);
    double c = g.rnbin(2.0, arma::vec{2.0 / (2.0 + mu)})[0];
    if (i == 0 && extreme > 0) c = extreme;
    data << x << ' ' << c << '\n';
  }
  return data.str();
}

// The log-likelihood of (b0, b1, log alpha) of NB(size 1/alpha, mean
// exp(b0 + b1 x)) over the records.
double nb_log_likelihood(const std::array<double, 3>& t, const arma::mat& rows) {
  const double alpha = std::exp(t[2]), r = 1.0 / alpha;
  double ll = 0.0;
  for (arma::uword i = 0; i < rows.n_rows; ++i) {
    const double x = rows(i, 0), y = rows(i, 1);
    const double log_mu = t[0] + t[1] * x;
    // log(r + mu) without overflow in exp.
    const double log_r_mu = std::max(std::log(r), log_mu) +
                            std::log1p(std::exp(-std::fabs(std::log(r) - log_mu)));
    ll += std::lgamma(y + r) - std::lgamma(r) - std::lgamma(y + 1) + r * (std::log(r) - log_r_mu) +
          y * (log_mu - log_r_mu);
  }
  return ll;
}

// A local maximum of the likelihood by Newton steps on central differences
// from `t`, halved until the likelihood does not fall.
std::array<double, 3> nb_newton(const arma::mat& rows, std::array<double, 3> t) {
  const double h = 1e-4;
  for (int iteration = 0; iteration < 200; ++iteration) {
    const auto at = [&](int i, double di, int j, double dj) {
      std::array<double, 3> u = t;
      u[static_cast<std::size_t>(i)] += di;
      u[static_cast<std::size_t>(j)] += dj;
      return nb_log_likelihood(u, rows);
    };
    arma::vec g(3);
    arma::mat H(3, 3);
    for (int i = 0; i < 3; ++i) {
      g(i) = (at(i, h, i, 0) - at(i, -h, i, 0)) / (2 * h);
      for (int j = 0; j < 3; ++j)
        H(i, j) = (at(i, h, j, h) - at(i, h, j, -h) - at(i, -h, j, h) + at(i, -h, j, -h)) /
                  (4 * h * h);
    }
    const arma::vec d = -arma::solve(H, g);
    const double before = nb_log_likelihood(t, rows);
    double step = 1.0;
    std::array<double, 3> next = t;
    for (; step > 1e-8; step /= 2) {
      for (int i = 0; i < 3; ++i) next[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i)] + step * d(i);
      if (nb_log_likelihood(next, rows) >= before - 1e-9) break;
    }
    t = next;
    if (arma::abs(d).max() * step < 1e-9) break;
  }
  return t;
}

// The maximum-likelihood fit: the best of Newton runs from alpha = 0.1, 1
// and 10 (one extreme count gives the likelihood more than one hill).
std::array<double, 3> nb_maximum_likelihood(const arma::mat& rows) {
  const double log_mean = std::log(arma::mean(rows.col(1)));
  std::array<double, 3> best{};
  double best_ll = -arma::datum::inf;
  for (const double alpha : {0.1, 1.0, 10.0}) {
    const std::array<double, 3> t = nb_newton(rows, {log_mean, 0.0, std::log(alpha)});
    const double ll = nb_log_likelihood(t, rows);
    if (ll > best_ll) {
      best_ll = ll;
      best = t;
    }
  }
  return best;
}

// The highest PSR of the burn-in table's last window.
double last_burn_in_psr(const std::string& report) {
  const std::size_t table = report.find("BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:");
  if (table == std::string::npos) return arma::datum::nan;
  std::istringstream lines(report.substr(table));
  std::string line;
  double last = arma::datum::nan;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream cells(line);
    double from = 0, until = 0, psr = 0;
    std::string to;
    if (!(cells >> from >> to >> until >> psr) || to != "to") {
      if (!std::isnan(last) && line.find_first_not_of(' ') == std::string::npos) break;
      continue;
    }
    last = psr;
  }
  return last;
}

class CountCliTest : public testing_support::ScriptTest {};

// Two chains of 2,000 sampling draws. The engine's Monte Carlo errors come
// from its own draws by batch means (5 batches of 400 per chain: the
// dispersion's draws are correlated over some sixty iterations); each mean
// and SD must lie within 4 sqrt(mcse_engine^2 + mcse_reference^2) of the
// reference.
TEST_F(CountCliTest, OneLevelPosteriorMatchesTheReferenceWithRateRatios) {
  std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/count_one_level.dat",
                             folder / "count_one_level.dat");
  write(
      "DATA: count_one_level.dat;\nVARIABLES: y x1 x2;\nCOUNT: y;\nMISSING: -99;\n"
      "FIXED: x1 x2;\nMODEL: y ~ x1 x2;\nSEED: 90210;\nCHAINS: 2;\nBURN: 500;\n"
      "ITERATIONS: 4000;\nSAVE: iterations = draws.csv; labelfile = labels.dat;\n",
      "count.imp");
  const auto o = run_engine(folder, {"count.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("Exponentiated Coefficients:"), std::string::npos) << o.out;
  const std::map<std::string, arma::vec> draws =
      testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");

  const std::map<std::string, std::string> label_of = {
      {"intercept", "y|Beta|Intercept"},
      {"x1", "y|Beta|x1"},
      {"x2", "y|Beta|x2"},
      {"dispersion", "y|Variance|Dispersion Parameter"},
      {"rate_ratio_intercept", "y|Exponentiated Coefficients|Intercept"},
      {"rate_ratio_x1", "y|Exponentiated Coefficients|x1"},
      {"rate_ratio_x2", "y|Exponentiated Coefficients|x2"}};
  const std::map<std::string, reference_row> reference = reference_posterior();
  ASSERT_EQ(reference.size(), label_of.size());
  for (const auto& [name, ref] : reference) {
    SCOPED_TRACE(name);
    ASSERT_EQ(label_of.count(name), 1u);
    const auto column = draws.find(label_of.at(name));
    ASSERT_NE(column, draws.end()) << label_of.at(name);
    ASSERT_EQ(column->second.n_elem, 4000u);
    const mc_moments engine = batch_moments(column->second, 2, 5);
    EXPECT_NEAR(engine.mean.value, ref.mean, 4.0 * std::hypot(engine.mean.mcse, ref.mcse_mean));
    EXPECT_NEAR(engine.sd.value, ref.sd, 4.0 * std::hypot(engine.sd.mcse, ref.mcse_sd));
  }
}

// The intercept lives on the log scale: counts of large means must start
// there (not at the mean count), and one extreme count must not throw the
// chains far from the posterior; the dispersion must leave its start along
// the ridge where the expected counts stay; and the slope must not crawl
// where the Polya-Gamma weights make its weighted step far too narrow
// (counts of mean 1,000: one effective draw in a hundred). At the count
// example's BURN each case converges (last burn-in PSR below 1.1) and lands
// on the maximum-likelihood fit within 4 posterior SDs (the flat priors make
// the posterior mode the ML fit; 300-500 records keep the posterior near
// normal).
TEST_F(CountCliTest, CountsOfEveryMeanConvergeOnTheMaximumLikelihoodFit) {
  struct row {
    const char* what;
    unsigned n;
    double mean, extreme;
    std::uint64_t seed;
  };
  const std::vector<row> rows = {
      {"mean 2", 500, 2.0, 0.0, 31},
      {"mean 100", 500, 100.0, 0.0, 32},
      {"mean 1,000", 500, 1000.0, 0.0, 33},
      {"mean 2, one count of 100,000", 300, 2.0, 100000.0, 34},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string data = count_data(r.n, r.mean, r.seed, r.extreme);
    write(data, "c.dat");
    write(
        "DATA: c.dat;\nVARIABLES: x c;\nCOUNT: c;\nFIXED: x;\nMODEL: c ~ x;\nSEED: 2105;\n"
        "BURN: 2000;\nITERATIONS: 2000;\nSAVE: iterations = draws.csv; labelfile = labels.dat;\n",
        "c.imp");
    const auto o = run_engine(folder, {"c.imp"});
    ASSERT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_LT(last_burn_in_psr(o.out), 1.1) << o.out;

    arma::mat records;
    std::istringstream in(data);
    ASSERT_TRUE(records.load(in, arma::raw_ascii));
    const std::array<double, 3> ml = nb_maximum_likelihood(records);
    const std::map<std::string, arma::vec> draws =
        testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
    const std::vector<std::pair<std::string, double>> checks = {
        {"c|Beta|Intercept", ml[0]},
        {"c|Beta|x", ml[1]},
        {"c|Variance|Dispersion Parameter", std::exp(ml[2])}};
    for (const auto& [label, value] : checks) {
      SCOPED_TRACE(label);
      const auto column = draws.find(label);
      ASSERT_NE(column, draws.end());
      EXPECT_NEAR(arma::mean(column->second), value, 4.0 * arma::stddev(column->second));
    }
  }
}

// 40 clusters of 6: y ~ NB(size 2, mean exp(0.3 + 0.5 x + u_j)), u_j ~
// N(0, 0.3), two counts missing per cluster in the first ten clusters.
TEST_F(CountCliTest, ATwoLevelCountModelRunsAndReportsItsRateRatios) {
  Random g(77, 1);
  std::ostringstream data;
  for (int j = 1; j <= 40; ++j) {
    const double u = std::sqrt(0.3) * g.rnorm();
    for (int i = 0; i < 6; ++i) {
      const double x = g.rnorm();
      const double mu = std::exp(0.3 + 0.5 * x + u);
      const double y = g.rnbin(2.0, arma::vec{2.0 / (2.0 + mu)})[0];
      data << j << ' ' << (j <= 10 && i < 2 ? -99.0 : y) << ' ' << x << '\n';
    }
  }
  write(data.str(), "d.dat");
  write(
      "DATA: d.dat;\nVARIABLES: id y x;\nCLUSTERID: id;\nCOUNT: y;\nMISSING: -99;\n"
      "FIXED: x;\nMODEL: y ~ x | 1;\nSEED: 5;\nBURN: 200;\nITERATIONS: 400;\n",
      "two.imp");
  const auto o = run_engine(folder, {"two.imp"});
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  const std::size_t ratios = o.out.find("Exponentiated Coefficients:");
  ASSERT_NE(ratios, std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  x ", ratios), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Dispersion Parameter"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
}

// Saved predictions of a count are its expected count r exp(psi), the value
// its residual is taken from: predicted + residual is the count, row by row.
TEST_F(CountCliTest, SavedPredictionPlusResidualIsTheCount) {
  write(count_data(200, 100.0, 35), "c.dat");
  write(
      "DATA: c.dat;\nVARIABLES: x c;\nCOUNT: c;\nFIXED: x;\nMODEL: c ~ x;\nSEED: 3;\n"
      "BURN: 500;\nITERATIONS: 500;\nNIMPS: 2;\nOPTIONS: savepred saveresid;\n"
      "SAVE: stacked = imps.dat;\n",
      "c.imp");
  const auto o = run_engine(folder, {"c.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  arma::mat saved;
  ASSERT_TRUE(saved.load((folder / "imps.dat").string(), arma::raw_ascii));
  // imputation, x, c, c.residual, c.predicted
  ASSERT_EQ(saved.n_rows, 400u);
  ASSERT_EQ(saved.n_cols, 5u);
  for (arma::uword i = 0; i < saved.n_rows; ++i) {
    EXPECT_GT(saved(i, 4), 1.0) << "row " << i;  // a count of mean ~100, not a fraction
    EXPECT_NEAR(saved(i, 4) + saved(i, 3), saved(i, 2), 2e-4) << "row " << i;
  }
}

// A count predictor has no model of its own: an incomplete one is refused;
// a complete one is fixed even when another predictor's FIXED turns the
// automatic fixing off.
TEST_F(CountCliTest, CountPredictorsAreFixedOrRefused) {
  const std::string base =
      "VARIABLES: y c x;\nCOUNT: c;\nMISSING: -99;\nFIXED: x;\nMODEL: y ~ c x;\n"
      "SEED: 7;\nBURN: 20;\nITERATIONS: 20;\n";
  write("1.2 0 0.3\n0.4 2 -0.2\n2.1 1 0.8\n0.3 3 1.5\n1.9 0 1.1\n0.8 1 -0.7\n", "full.dat");
  write("1.2 0 0.3\n0.4 2 -0.2\n2.1 -99 0.8\n0.3 3 1.5\n1.9 0 1.1\n0.8 1 -0.7\n", "gap.dat");

  write("DATA: full.dat;\n" + base, "full.imp");
  const auto complete = run_engine(folder, {"full.imp"});
  EXPECT_EQ(complete.code, 0) << complete.out;
  EXPECT_EQ(complete.out.find("ERROR"), std::string::npos) << complete.out;

  write("DATA: gap.dat;\n" + base, "gap.imp");
  const auto incomplete = run_engine(folder, {"gap.imp"});
  EXPECT_EQ(incomplete.code, 1);
  EXPECT_NE(incomplete.out.find("\nERROR: Incomplete count variables cannot serve as a predictor.\n"),
            std::string::npos)
      << incomplete.out;
  EXPECT_EQ(incomplete.out.find("internal error"), std::string::npos) << incomplete.out;
}

}  // namespace
}  // namespace velto
