// A label shared by a mean coefficient and a coefficient of the same
// outcome's variance model, run through the engine as a user runs it and
// checked against a two-dimensional quadrature of its posterior.
//
// tests/data/shared_scale_label.dat: 200 records "y x z", made once with
// Python's random.Random (seed 4003), x, z ~ N(0, 1) and
// y = 1 + 0.3 x + e, e ~ N(0, exp(0.3 z)).
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;

class LabelledVarianceModelCliTest : public testing_support::ScriptTest {};

// y ~ x@g; var(y) ~ z@g: y_i ~ N(b0 + g x_i, v_i), log v_i = c + g z_i, flat
// priors on b0, g and c. The data weigh in once: integrating b0 out,
//   p(g, c | y) proportional to prod_i v_i^-1/2 (sum_i w_i)^-1/2
//                               exp(-1/2 sum_i w_i (r_i - rbar)^2),
// with w_i = 1 / v_i, r_i = y_i - g x_i and rbar their w-weighted mean; given
// (g, c), b0 is normal with mean rbar and variance 1 / sum_i w_i.
TEST_F(LabelledVarianceModelCliTest, LabelOnMeanAndVarianceCoefficientMatchesQuadrature) {
  const std::string file = "shared_scale_label.dat";
  std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/" + file, folder / file);
  write("DATA: " + file + ";\nVARIABLES: y x z;\nFIXED: x z;\nMODEL: y ~ x@g; var(y) ~ z@g;\n"
        "SEED: 4712;\nCHAINS: 2;\nBURN: 5000;\nITERATIONS: 20000;\n"
        "SAVE: iterations = draws.csv; labelfile = labels.dat;\n",
        "a.imp");
  const testing_support::engine_outcome o = testing_support::run_engine(folder, {"a.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  const std::map<std::string, arma::vec> draws =
      testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  const std::string labels[] = {"y|Beta|x", "var(y)|Beta|Intercept", "y|Beta|Intercept"};
  for (const std::string& label : labels) ASSERT_EQ(draws.count(label), 1u) << label;
  ASSERT_EQ(draws.count("var(y)|Beta|z"), 1u);
  EXPECT_TRUE(arma::approx_equal(draws.at("y|Beta|x"), draws.at("var(y)|Beta|z"), "absdiff", 0.0));

  arma::mat records;
  if (!records.load(std::string(VELTO_TEST_DATA_DIR) + "/" + file, arma::raw_ascii))
    throw std::runtime_error("cannot read " + file);
  const arma::vec y = records.col(0), x = records.col(1), z = records.col(2);
  const arma::vec gs = arma::linspace(-0.2, 0.8, 201), cs = arma::linspace(-0.8, 0.8, 201);
  arma::mat log_density(gs.n_elem, cs.n_elem), b0_mean(gs.n_elem, cs.n_elem),
      b0_square(gs.n_elem, cs.n_elem);
  for (arma::uword a = 0; a < gs.n_elem; ++a) {
    const arma::vec r = y - gs[a] * x;
    for (arma::uword b = 0; b < cs.n_elem; ++b) {
      const arma::vec log_v = cs[b] + gs[a] * z;
      const arma::vec w = arma::exp(-log_v);
      const double total = arma::accu(w);
      const double rbar = arma::dot(w, r) / total;
      log_density(a, b) = -0.5 * arma::accu(log_v) - 0.5 * std::log(total) -
                          0.5 * arma::dot(w, arma::square(r - rbar));
      b0_mean(a, b) = rbar;
      b0_square(a, b) = rbar * rbar + 1.0 / total;
    }
  }
  // Sums over an even grid: its spacing cancels from every ratio.
  const arma::mat weight = arma::exp(log_density - log_density.max());
  const double mass = arma::accu(weight);
  const arma::mat G = arma::repmat(gs, 1, cs.n_elem), C = arma::repmat(cs.t(), gs.n_elem, 1);
  const arma::mat firsts[] = {G, C, b0_mean};
  const arma::mat seconds[] = {G % G, C % C, b0_square};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(labels[k]);
    const double mean = arma::accu(firsts[k] % weight) / mass;
    const double sd = std::sqrt(arma::accu(seconds[k] % weight) / mass - mean * mean);
    const mc_moments engine = batch_moments(draws.at(labels[k]), 2);
    EXPECT_NEAR(engine.mean.value, mean, 4.0 * engine.mean.mcse);
    EXPECT_NEAR(engine.sd.value, sd, 4.0 * engine.sd.mcse);
    EXPECT_LT(engine.mean.mcse, 0.1 * sd);
  }
}

}  // namespace
}  // namespace velto
