// Whole chains with shared labelled parameters against their closed-form
// posteriors. Tolerances come from the Monte Carlo standard error of each
// posterior mean (batch means), with fixed seeds.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "core/random.hpp"
#include "sem/framework/auto_constraint.hpp"
#include "sem/sampler/label_chain_fixture.hpp"

namespace velto {
namespace {

using labels_test::columns;
using labels_test::label_chain;

struct autosolver_switch {
  bool before = sem::Estimator::use_autosolver;
  explicit autosolver_switch(bool on) { sem::Estimator::use_autosolver = on; }
  ~autosolver_switch() { sem::Estimator::use_autosolver = before; }
};

/// Burn-in with tuning in its first half, then `n` draws of the models'
/// parameters (without the summaries computed after each draw).
arma::Mat<double> run(sem::Mcmc& mcmc, unsigned burn, unsigned n) {
  const sem::Outcomes& set = dynamic_cast<const sem::Outcomes&>(*mcmc.outcomes);
  for (unsigned i = 1; i <= burn; ++i) {
    mcmc.oneRep();
    if (i < burn / 2 && i % 100 == 0) mcmc.tune();
  }
  arma::Mat<double> draws;
  for (unsigned i = 0; i < n; ++i) {
    mcmc.oneRep();
    const arma::Col<double> p = set.params();
    if (i == 0) draws.set_size(p.n_elem, n);
    draws.col(i) = p;
  }
  return draws;
}

/// Two data sets of 40 records: y on x and z on fx, both with slope 0.6.
struct two_sets {
  arma::Col<double> x, fx, y, z;
  two_sets() {
    Random g(2028, 7);
    x.set_size(40);
    fx.set_size(40);
    y.set_size(40);
    z.set_size(40);
    for (arma::uword r = 0; r < 40; ++r) {
      x[r] = g.rnorm();
      fx[r] = 1.0 + g.rnorm();
      y[r] = 0.6 * x[r] + g.rnorm();
      z[r] = 0.5 + 0.6 * fx[r] + 1.5 * g.rnorm();
    }
  }
  columns values() const {
    auto v = [](const arma::Col<double>& c) { return std::vector<double>(c.begin(), c.end()); };
    return {{"x", v(x)}, {"fx", v(fx)}, {"y", v(y)}, {"z", v(z)}};
  }
};

// A coefficient shared by two regressions without intercept whose residual
// variances are fixed at 1: under a flat prior its posterior is normal with
// mean sum(x*y)/sum(x^2) and variance 1/sum(x^2) over both data sets; a
// PARAMETER normal prior (0, v0) adds 1/v0 to the precision. Drawn directly
// (autosolver) and by Metropolis, both agree with the closed form, also when
// the second model holds the label inside a computed term of coefficient 1.
TEST(SharedCoefficient, PosteriorIsTheClosedFormNormal) {
  const two_sets d;
  const double sxy = arma::dot(d.x, d.y) + arma::dot(d.fx, d.z);
  const double sxx = arma::dot(d.x, d.x) + arma::dot(d.fx, d.fx);
  const double v0 = 0.02;

  struct Row {
    bool autosolver;
    bool prior;
    const char* second;  // the second model
  } rows[] = {{true, false, "z ~ 0 fx@b"},       {false, false, "z ~ 0 fx@b"},
              {true, true, "z ~ 0 fx@b"},        {false, true, "z ~ 0 fx@b"},
              {true, false, "z ~ 0 (b*fx)@1"},   {false, false, "z ~ 0 (b*fx)@1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.second) + (row.autosolver ? ", autosolver" : ", Metropolis") +
                 (row.prior ? ", normal prior" : ", flat"));
    const autosolver_switch solver(row.autosolver);
    std::vector<std::string> parameters;
    if (row.prior) parameters.push_back("b ~ normal(0, " + std::to_string(v0) + ")");
    label_chain c({"y ~ 0 x@b", row.second, "y ~~ y@1", "z ~~ z@1"}, parameters, d.values());
    sem::Mcmc& mcmc = c.start(20281);
    ASSERT_EQ(c.set().constraints.size(), 1u);

    const double precision = sxx + (row.prior ? 1.0 / v0 : 0.0);
    const double mean = sxy / precision;
    const double variance = 1.0 / precision;

    // y: residual variance, b; z: residual variance, b (or the computed
    // term's coefficient).
    const arma::Mat<double> draws = run(mcmc, 2000, 20000);
    const arma::Col<double> b = draws.row(1).t();
    const arma::Col<double> z = draws.row(3).t();
    if (std::string(row.second) == "z ~ 0 fx@b") {
      EXPECT_TRUE(arma::approx_equal(b, z, "absdiff", 0.0));
    } else {
      EXPECT_TRUE(arma::all(z == 1.0));
    }
    EXPECT_NEAR(arma::mean(b), mean, 4.0 * test::batch_se(b));
    EXPECT_NEAR(arma::var(b), variance, 0.1 * variance);
  }
}

// A residual variance shared by two regressions (flat coefficients, an
// intercept and a slope each): its marginal posterior is inverse gamma with
// shape a + (n1 + n2 - p1 - p2)/2 and scale b + (SSE1 + SSE2)/2, where the
// prior (a, b) follows the prior code, or is the PARAMETER statement's own.
// Drawn directly (autosolver) and by Metropolis over the models' likelihoods,
// where the prior must count once, not once per model.
TEST(SharedResidualVariance, PosteriorIsTheClosedFormInverseGamma) {
  const two_sets d;
  auto sse = [](const arma::Col<double>& x, const arma::Col<double>& y) {
    const arma::Mat<double> X = arma::join_rows(arma::ones<arma::vec>(x.n_elem), x);
    const arma::Col<double> e = y - X * arma::solve(X, y);
    return arma::dot(e, e);
  };
  const double ss = sse(d.x, d.y) + sse(d.fx, d.z);
  const double df = 40.0 + 40.0 - 2.0 - 2.0;

  struct Row {
    bool autosolver;
    int code;
    const char* parameter;    // a PARAMETER prior, or none
    double factor_shape;      // the solver's first factor
    double factor_scale;
    double a, b;              // the prior as the posterior sees it
  } rows[] = {
      {true, 1, "", 1.0, 0.5, 1.0, 0.5},
      {true, 2, "", -1.0, 0.0, -1.0, 0.0},
      {true, 3, "", 0.0, 0.0, 0.0, 0.0},
      {true, 2, "v ~ invgamma(3, 2)", 0.0, 0.0, 3.0, 2.0},
      {false, 1, "", 0.0, 0.0, 1.0, 0.5},
      {false, 2, "", 0.0, 0.0, -1.0, 0.0},
      {false, 3, "", 0.0, 0.0, 0.0, 0.0},
      {false, 2, "v ~ invgamma(3, 2)", 0.0, 0.0, 3.0, 2.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("prior code " + std::to_string(row.code) + " " + row.parameter +
                 (row.autosolver ? ", autosolver" : ", Metropolis"));
    const autosolver_switch solver(row.autosolver);
    std::vector<std::string> parameters;
    if (*row.parameter) parameters.push_back(row.parameter);
    label_chain c({"y ~ x", "z ~ fx", "y ~~ y@v", "z ~~ z@v"}, parameters, d.values());
    c.priors[0] = row.code;
    sem::Mcmc& mcmc = c.start(20282);
    ASSERT_EQ(c.set().constraints.size(), 1u);
    const auto* shared = dynamic_cast<const sem::estimator::auto_constraint<sem::autosolver::inv_gamma>*>(
        c.set().constraints[0].get());
    if (row.autosolver) {
      ASSERT_NE(shared, nullptr);
      const sem::autosolver::inv_gamma first =
          shared->solver->factors.at(0)(mcmc.data, sem::autosolver::inv_gamma());
      EXPECT_EQ(first.shape, row.factor_shape);
      EXPECT_EQ(first.scale, row.factor_scale);
    } else {
      ASSERT_EQ(shared, nullptr);
    }

    const double shape = row.a + df / 2.0;
    const double scale = row.b + ss / 2.0;
    const arma::Mat<double> draws = run(mcmc, row.autosolver ? 1000 : 4000, 10000);
    const arma::Col<double> v = draws.row(0).t();
    // z's residual variance (after y's three parameters) is the same draw.
    EXPECT_TRUE(arma::approx_equal(v, arma::Col<double>(draws.row(3).t()), "absdiff", 0.0));
    EXPECT_NEAR(arma::mean(v), scale / (shape - 1.0), 4.0 * test::batch_se(v));
  }
}

// A generated parameter is computed from the same draw it is stored with.
TEST(GeneratedParameter, DifferenceOfTwoCoefficientsDrawByDraw) {
  const two_sets d;
  label_chain c({"y ~ x@b1 fx@b2"}, {"d = b1 - b2"}, d.values());
  sem::Mcmc& mcmc = c.start(20283);
  const arma::Mat<double> draws = run(mcmc, 100, 500);
  // y: residual variance, intercept, b1, b2; then d.
  ASSERT_EQ(draws.n_rows, 5u);
  EXPECT_TRUE(arma::approx_equal(draws.row(4), draws.row(2) - draws.row(3), "absdiff", 0.0));
  EXPECT_GT(arma::stddev(draws.row(4)), 0.0);
}

}  // namespace
}  // namespace velto
