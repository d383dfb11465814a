// Two outcomes with correlated residuals ("y1 <-> y2") run through the
// engine as a user runs them: the report's covariance and correlation rows,
// and the posterior of the residual covariance matrix against its closed
// form, computed here from the data alone, without and with sampling weights.
//
// tests/data/residual_block.dat: 200 records y1 y2 x w, made once (Python's
// random, seed 3) with x ~ N(0, 1), y1 = 1 + 0.5 x + 1.2 e1,
// y2 = -0.5 + 0.8 x + 0.9 (0.6 e1 + 0.8 e2), e1, e2 ~ N(0, 1), and
// w = 1 + 3 U (U ~ U(0, 1)) when x > 0, else 1.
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
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;
using testing_support::run_engine;

class ResidualBlockCliTest : public testing_support::ScriptTest {
 protected:
  /// Runs the block script with `extra` lines; exit code 0, nothing on
  /// standard error. Returns the report.
  std::string run(const std::string& extra) {
    std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/residual_block.dat",
                               folder / "residual_block.dat",
                               std::filesystem::copy_options::overwrite_existing);
    write("DATA: residual_block.dat;\nVARIABLES: y1 y2 x w;\nFIXED: x;\n" + extra +
              "MODEL: y1 ~ x; y2 ~ x; y1 <-> y2;\nOPTIONS: scientific;\nSEED: 90210;\n"
              "CHAINS: 2;\nBURN: 500;\nITERATIONS: 10000;\n"
              "SAVE: iterations = draws.csv; labelfile = labels.dat;\n",
          "a.imp");
    const auto o = run_engine(folder, {"a.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    draws = testing_support::read_csv_numbers(folder / "draws.csv");
    numbers = testing_support::read_label_numbers(folder / "labels.dat");
    return o.out;
  }

  mc_moments moments(const std::string& label) {
    EXPECT_EQ(numbers.count(label), 1u) << label;
    if (numbers.count(label) == 0) return {};
    return batch_moments(draws.col(static_cast<arma::uword>(numbers.at(label) - 1)), 2);
  }

  arma::mat draws;
  std::map<std::string, int> numbers;
};

/// The records of the data file, as numbers.
arma::mat data_file() {
  arma::mat d;
  if (!d.load(std::string(VELTO_TEST_DATA_DIR) + "/residual_block.dat", arma::raw_ascii))
    throw std::runtime_error("cannot read residual_block.dat");
  return d;
}

/// The posterior mean of the residual covariance matrix under flat
/// coefficients and the default residual prior: the matrix is inverse Wishart
/// (n - k - p - 1, S) a posteriori, S the cross products of the (weighted)
/// least-squares residuals, so its mean is S / (n - k - 2p - 2). Weights are
/// normalised to sum to n, as the engine normalises them.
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

}  // namespace
}  // namespace velto
