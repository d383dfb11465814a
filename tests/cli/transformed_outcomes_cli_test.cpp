// Whole analyses of transformed outcomes, run through the engine as a user
// runs them: an incomplete log-transformed outcome that predicts another
// outcome, and a labelled Yeo-Johnson lambda.
//
// Both data files were made once with Python's random.Random, x ~ N(0, 1):
// - tests/data/transformed_predictor.dat (seed 4001): 400 records "y1 y2 x",
//   log(y1) = 0.5 x + 0.5 e1, y2 = 1 + 0.8 y1 + 0.8 e2, e ~ N(0, 1); 120
//   values of y1 (30%) missing completely at random, coded -999.
// - tests/data/shared_lambda.dat (seed 4002): 100 records "y1 y2 x",
//   yjt(y1, 0) = 1 + 0.8 x + 0.7 e1, yjt(y2, 0) = 0.5 - 0.6 x + 0.7 e2 (each
//   made by the inverse transformation); y1 missing with probability 0.25
//   when x > 0, else 0.05 (23 values, -999), so the posterior of the
//   parameters is that of the complete records of each outcome.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;

constexpr unsigned chains = 2;

arma::mat data_file(const std::string& file) {
  arma::mat all;
  if (!all.load(std::string(VELTO_TEST_DATA_DIR) + "/" + file, arma::raw_ascii))
    throw std::runtime_error("cannot read " + file);
  return all;
}

class TransformedOutcomeCliTest : public testing_support::ScriptTest {
 protected:
  // Runs `model` (and `extra` lines) on `file` with variables "y1 y2 x";
  // the saved draws by label, empty when the run failed.
  std::map<std::string, arma::vec> run(const std::string& file, const std::string& model,
                                       const std::string& extra, arma::uword iterations,
                                       const std::string& name) {
    if (!std::filesystem::exists(folder / file))
      std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/" + file, folder / file);
    write("DATA: " + file + ";\nVARIABLES: y1 y2 x;\nMISSING: -999;\nFIXED: x;\nMODEL: " + model +
              "\n" + extra + "SEED: 4711;\nCHAINS: 2;\nBURN: 5000;\nITERATIONS: " +
              std::to_string(iterations) + ";\nSAVE: iterations = " + name +
              ".csv; labelfile = " + name + ".dat;\n",
          name + ".imp");
    const testing_support::engine_outcome o = testing_support::run_engine(folder, {name + ".imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    if (o.code != 0) return {};
    return testing_support::draws_by_label(folder / (name + ".csv"), folder / (name + ".dat"));
  }
};

// log(y1) ~ x; y2 ~ y1 with y1 incomplete. The conjugate solver would fold
// the log-scale conditional of y1 with y2's data-scale contribution; with no
// solver for a transformed outcome, the default run and the run without the
// solver draw from one posterior, whose slope of y2 on y1 lies near the
// least-squares fit of the complete records (y2 given y1 does not depend on
// which y1 are missing).
TEST_F(TransformedOutcomeCliTest, ImputedLogOutcomeHasOnePosteriorWithAndWithoutTheSolver) {
  const std::string model = "log(y1) ~ x; y2 ~ y1;";
  const auto solved = run("transformed_predictor.dat", model, "", 10000, "solved");
  const auto plain =
      run("transformed_predictor.dat", model, "DEBUG: use_autosolver = false;\n", 10000, "plain");
  ASSERT_FALSE(solved.empty());
  ASSERT_FALSE(plain.empty());
  for (const char* label : {"y2|Beta|y1", "y2|Beta|Intercept", "y2|Variance|Residual Var."}) {
    SCOPED_TRACE(label);
    ASSERT_EQ(solved.count(label), 1u);
    ASSERT_EQ(plain.count(label), 1u);
    const mc_moments a = batch_moments(solved.at(label), chains);
    const mc_moments b = batch_moments(plain.at(label), chains);
    EXPECT_NEAR(a.mean.value, b.mean.value, 4.0 * std::hypot(a.mean.mcse, b.mean.mcse));
    EXPECT_NEAR(a.sd.value, b.sd.value, 4.0 * std::hypot(a.sd.mcse, b.sd.mcse));
  }

  const arma::mat all = data_file("transformed_predictor.dat");
  const arma::mat records = all.rows(arma::find(all.col(0) != -999.0));
  const arma::uword n = records.n_rows;
  const arma::mat X = arma::join_rows(arma::ones<arma::vec>(n), records.col(0));
  const arma::mat XtX_inverse = arma::inv_sympd(X.t() * X);
  const arma::vec beta = XtX_inverse * X.t() * records.col(1);
  const arma::vec r = records.col(1) - X * beta;
  const double se = std::sqrt(arma::dot(r, r) / static_cast<double>(n - 2) * XtX_inverse(1, 1));
  EXPECT_NEAR(arma::mean(solved.at("y2|Beta|y1")), beta[1], 2.0 * se);
}

// A labelled lambda has the uniform prior on [0, 2] that an unlabelled one
// has: yjt(y1, lam) ~ x; yjt(y2, lam) ~ x shares one lambda, and a label used
// once still leaves lambda drawn. With flat priors on the coefficients and
// the default prior of each residual variance, integrating them out leaves
//   p(lambda | y) proportional to prod_m RSS_m(lambda)^-(n_m - 4) / 2
//                                        exp((lambda - 1) J_m) on [0, 2],
// the product over the Yeo-Johnson outcomes m, with RSS_m the least-squares
// residual sum of squares of psi(y_m, lambda) on x over the n_m complete
// records of outcome m, and J_m = sum sign(y) log(1 + |y|) over them. The
// data put lambda near 0, so a lost prior shows.
TEST_F(TransformedOutcomeCliTest, LabelledYeoJohnsonLambdaKeepsItsPriorAndMatchesQuadrature) {
  struct labelled_case {
    const char* model;
    std::vector<arma::uword> transformed;  // data columns of the yjt outcomes
    std::vector<std::string> labels;
  };
  const labelled_case cases[] = {
      {"yjt(y1, lam) ~ x; yjt(y2, lam) ~ x;", {0, 1},
       {"yjt(y1,lam)|Transform|Yeo-Johnson (lambda)", "yjt(y2,lam)|Transform|Yeo-Johnson (lambda)"}},
      {"yjt(y1, lam) ~ x; y2 ~ x;", {0}, {"yjt(y1,lam)|Transform|Yeo-Johnson (lambda)"}},
  };
  const arma::mat all = data_file("shared_lambda.dat");
  // psi(y, lambda) in the published power form, lambda kept off 0 and 2.
  const auto psi = [](double v, double l) {
    return v >= 0.0 ? std::expm1(l * std::log1p(v)) / l
                    : -std::expm1((2.0 - l) * std::log1p(-v)) / (2.0 - l);
  };
  const arma::uword points = 2001;
  const arma::vec grid = arma::linspace(1e-6, 2.0 - 1e-6, points);
  int run_number = 0;
  for (const labelled_case& c : cases) {
    SCOPED_TRACE(c.model);
    const auto draws =
        run("shared_lambda.dat", c.model, "", 20000, "run" + std::to_string(++run_number));
    ASSERT_FALSE(draws.empty());
    for (const std::string& label : c.labels) ASSERT_EQ(draws.count(label), 1u) << label;
    const arma::vec& lambda = draws.at(c.labels.front());
    for (const std::string& label : c.labels)
      EXPECT_TRUE(arma::approx_equal(lambda, draws.at(label), "absdiff", 0.0));
    EXPECT_GE(lambda.min(), 0.0);
    EXPECT_LE(lambda.max(), 2.0);

    arma::vec log_density(points, arma::fill::zeros);
    for (const arma::uword m : c.transformed) {
      const arma::uvec rows = arma::find(all.col(m) != -999.0);
      const arma::vec y = all.col(m).eval().elem(rows);
      const arma::mat X =
          arma::join_rows(arma::ones<arma::vec>(rows.n_elem), all.col(2).eval().elem(rows));
      const arma::mat hat = X * arma::inv_sympd(X.t() * X) * X.t();
      double J = 0.0;
      for (const double v : y) J += v >= 0.0 ? std::log1p(v) : -std::log1p(-v);
      const double a = (static_cast<double>(y.n_elem) - 4.0) / 2.0;
      for (arma::uword k = 0; k < points; ++k) {
        arma::vec t(y.n_elem);
        for (arma::uword i = 0; i < t.n_elem; ++i) t[i] = psi(y[i], grid[k]);
        const arma::vec r = t - hat * t;
        log_density[k] += -a * std::log(arma::dot(r, r)) + (grid[k] - 1.0) * J;
      }
    }
    const arma::vec weight = arma::exp(log_density - log_density.max());
    const double mass = arma::as_scalar(arma::trapz(grid, weight));
    const double mean = arma::as_scalar(arma::trapz(grid, grid % weight)) / mass;
    const double square = arma::as_scalar(arma::trapz(grid, grid % grid % weight)) / mass;
    const double sd = std::sqrt(square - mean * mean);

    const mc_moments engine = batch_moments(lambda, chains);
    EXPECT_NEAR(engine.mean.value, mean, 4.0 * engine.mean.mcse);
    EXPECT_NEAR(engine.sd.value, sd, 4.0 * engine.sd.mcse);
    EXPECT_LT(engine.mean.mcse, 0.1 * sd);
  }
}

}  // namespace
}  // namespace velto
