// Two outcomes with correlated residuals ("y1 <-> y2") run through the
// engine as a user runs them: the report's covariance and correlation rows,
// and the posterior of the residual covariance matrix against its closed
// form, computed here from the data alone, without and with sampling weights.
//
// tests/data/residual_block.dat: 200 records y1 y2 x w, made once (Python's
// random, seed 3) with x ~ N(0, 1), y1 = 1 + 0.5 x + 1.2 e1,
// y2 = -0.5 + 0.8 x + 0.9 (0.6 e1 + 0.8 e2), e1, e2 ~ N(0, 1), and
// w = 1 + 3 U (U ~ U(0, 1)) when x > 0, else 1.
//
// tests/data/residual_block_clusters.dat: 40 clusters of 5 records id y x w a b,
// made once (Python's random, seed 12) with cluster-level w ~ N(0, 1),
// a = 1 + 0.5 w + e1, b = 0.3 w + 0.6 e1 + 0.8 e2 (e1, e2 ~ N(0, 1), one value
// per cluster), and record-level x ~ N(0, 1), y = a + x + N(0, 1).
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <map>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/draws_script.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;

class ResidualBlockCliTest : public testing_support::DrawsScriptTest {
 protected:
  /// Runs the block script with `extra` lines; exit code 0, nothing on
  /// standard error. Returns the report.
  std::string run(const std::string& extra) {
    return run("residual_block.dat",
               "VARIABLES: y1 y2 x w;\nFIXED: x;\n" + extra +
                   "MODEL: y1 ~ x; y2 ~ x; y1 <-> y2;\n");
  }

  /// Runs the script lines `body` over a copy of `data_file`, two chains of
  /// 10,000 draws with their iterations saved, and reads the draws back.
  std::string run(const std::string& data_file, const std::string& body) {
    copy_data(data_file);
    return run_saving_draws("DATA: " + data_file + ";\n" + body +
                            "OPTIONS: scientific;\nSEED: 90210;\nCHAINS: 2;\nBURN: 500;\n"
                            "ITERATIONS: 10000;\n"
                            "SAVE: iterations = draws.csv; labelfile = labels.dat;\n");
  }

  mc_moments moments(const std::string& label) {
    EXPECT_EQ(numbers.count(label), 1u) << label;
    if (numbers.count(label) == 0) return {};
    return batch_moments(draws.col(static_cast<arma::uword>(numbers.at(label) - 1)), 2);
  }
};

/// The records of a data file, as numbers.
arma::mat data_file(const std::string& name = "residual_block.dat") {
  arma::mat d;
  if (!d.load(std::string(VELTO_TEST_DATA_DIR) + "/" + name, arma::raw_ascii))
    throw std::runtime_error("cannot read " + name);
  return d;
}

/// The posterior mean of the residual covariance matrix under flat
/// coefficients and the default residual prior: the matrix is inverse Wishart
/// (n - k - p - 1, S) a posteriori, S the cross products of the (weighted)
/// least-squares residuals, so its mean is S / (n - k - 2p - 2). Weights are
/// normalised to sum to n, as the engine normalises them.
/// Columns of `d`: the two outcomes first, then the predictor, then the
/// weight.
arma::mat covariance_mean(const arma::mat& d, const bool weighted) {
  const arma::uword n = d.n_rows;
  const arma::mat Y = d.cols(0, 1);
  const arma::mat X = arma::join_rows(arma::ones(n), d.col(2));
  const arma::vec w = weighted ? arma::vec(d.col(3) * double(n) / arma::accu(d.col(3)))
                               : arma::vec(n, arma::fill::ones);
  const arma::vec root = arma::sqrt(w);
  const arma::mat B = arma::solve(X.each_col() % root, Y.each_col() % root);
  const arma::mat R = Y - X * B;
  const arma::mat S = R.t() * (R.each_col() % w);
  return S / static_cast<double>(n - 2 - 2 * 2 - 2);
}

TEST_F(ResidualBlockCliTest, CovarianceMatrixPosteriorMatchesTheClosedForm) {
  const arma::mat d = data_file();
  for (const bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weighted" : "unweighted");
    const std::string report = run(weighted ? "WEIGHTS: w;\n" : "");
    const std::size_t block = report.find("Covariance Matrix: y1 y2");
    ASSERT_NE(block, std::string::npos) << report;
    const std::size_t cov = report.find("Covariances:", block);
    const std::size_t cor = report.find("Correlations:", block);
    ASSERT_NE(cov, std::string::npos);
    ASSERT_NE(cor, std::string::npos);
    EXPECT_EQ(report.compare(report.find('\n', cov) + 1, 14, "  Cov(y1,y2)  "), 0) << report;
    EXPECT_EQ(report.compare(report.find('\n', cor) + 1, 14, "  Cor(y1,y2)  "), 0) << report;

    const arma::mat mean = covariance_mean(d, weighted);
    const std::vector<std::pair<std::string, double>> rows = {
        {"y1|Variance|Residual Var.", mean(0, 0)},
        {"y2|Variance|Residual Var.", mean(1, 1)},
        {"y1 y2|Variance|Cov(y1,y2)", mean(0, 1)},
    };
    for (const auto& r : rows) {
      const mc_moments m = moments(r.first);
      EXPECT_NEAR(m.mean.value, r.second, 4.0 * m.mean.mcse) << r.first;
    }
    if (weighted) {
      // The band tells the weighted scatter from the unweighted one.
      const arma::mat plain = covariance_mean(d, false);
      const mc_moments m = moments("y1|Variance|Residual Var.");
      EXPECT_GT(std::abs(plain(0, 0) - mean(0, 0)), 8.0 * m.mean.mcse);
    }
  }
}

// Two cluster-level outcomes joined at their own level: the block works on one
// row per cluster, so its posterior is that of the 40 clusters' regression.
TEST_F(ResidualBlockCliTest, ABlockAboveTheRecordsDrawsFromOneRowPerCluster) {
  run("residual_block_clusters.dat",
      "VARIABLES: id y x w a b;\nCLUSTERID: id;\nFIXED: x w;\n"
      "MODEL: y ~ x; a ~ w; b ~ w; a <-> b;\n");
  const arma::mat records = data_file("residual_block_clusters.dat");
  arma::mat clusters(40, 3);
  for (arma::uword j = 0; j < 40; ++j) {
    const arma::rowvec r = records.row(5 * j);
    clusters.row(j) = arma::rowvec{r[4], r[5], r[3]};
  }
  const arma::mat mean = covariance_mean(clusters, false);
  const std::vector<std::pair<std::string, double>> rows = {
      {"a|Variance|Residual Var.", mean(0, 0)},
      {"b|Variance|Residual Var.", mean(1, 1)},
      {"a b|Variance|Cov(a,b)", mean(0, 1)},
  };
  for (const auto& r : rows) {
    const mc_moments m = moments(r.first);
    EXPECT_NEAR(m.mean.value, r.second, 4.0 * m.mean.mcse) << r.first;
  }
}

}  // namespace
}  // namespace velto
