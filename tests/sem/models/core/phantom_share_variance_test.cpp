/*
 * Runs a weighted normal, a factor and a weighted factor model on simulated data and checks that
 * the chain of the residual variance sigma^2 has the mean and SD of a reference posterior found by
 * quadrature. A table of cases supplies one builder per model, and a single loop does the rest: it
 * simulates the outcome, sets the weights, fixes the phantom share, computes the reference, runs
 * the sweeps and compares. The weighted models read their weights through pointers into a
 * `weights_of`, which has to outlive them.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/weights.hpp"
#include "sem/models/factor/factor.hpp"
#include "sem/models/factor/factor_fixtures.hpp"
#include "sem/models/factor/factor_weighted.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/normal/normal_weighted.hpp"
#include "sem/models/core/phantom_share_fixtures.hpp"

namespace velto {
namespace {

using sem_test::holding;
using sem_test::normal_setup;
using sem_test::normal_world;
using sem_test::expect_moments;
using sem_test::share_posterior;
using sem_test::variance_chain;

// `view` hands out the addresses of these two columns, so the struct must stay in place while a
// model uses the view. The test loop declares it before the model, which is therefore released
// first.
struct weights_of {
  arma::Col<double> rows, combined;
  sem::estimator::weight view() const {
    sem::estimator::weight out;
    out.level_weights.push_back(&rows);
    out.combined = &combined;
    return out;
  }
};

// The residual variance of a weighted or latent-factor model under a phantom
// share follows its posterior given P (`share_posterior`, P in column 4); the inverse gamma of the residual with
// the phantom part put back is about a third wider. The factors' latent
// column is held by dependants that reject every move away from it.
TEST(PhantomShareVariance, ResidualVarianceFollowsItsPosteriorGivenThePhantom) {
  const arma::uword n = 400;
  const double c = 0.6;
  struct row {
    const char* what;
    bool weighted;
    std::function<std::shared_ptr<sem::RegressionCore>(normal_world&, const normal_setup&,
                                                       const weights_of&)>
        make;
  };
  const auto held = [](normal_world& w, sem::RegressionCore& m) {
    m.addLL(holding(w.data.col(1), 1), sem::estimator::likelihood_data);
  };
  const std::vector<row> rows = {
      {"weighted normal", true,
       [](normal_world& w, const normal_setup& s, const weights_of& wt) {
         return std::make_shared<sem::NormalWeighted>(
             &w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
             s.level_computes, s.phantoms, 0, 0, w.view(0), s.priors.data(), s.draw_resid,
             s.has_intercept, s.random_intercepts, wt.view());
       }},
      {"factor", false,
       [held](normal_world& w, const normal_setup& s, const weights_of&) {
         auto m = std::make_shared<sem::Factor>(
             &w.owner, s.outcome, s.predictors, s.predictor_computes, s.levels, s.level_computes,
             s.phantoms, 0, 0, w.view(0), s.priors.data(), s.draw_resid, s.has_intercept,
             s.random_intercepts);
         held(w, *m);
         return m;
       }},
      {"weighted factor", true,
       [held](normal_world& w, const normal_setup& s, const weights_of& wt) {
         auto m = std::make_shared<sem::FactorWeighted>(
             &w.owner, s.outcome, s.predictors, s.predictor_computes, s.levels, s.level_computes,
             s.phantoms, 0, 0, w.view(0), s.priors.data(), s.draw_resid, s.has_intercept,
             s.random_intercepts, wt.view());
         held(w, *m);
         return m;
       }},
  };
  for (const row& r : rows) {
    // Each case rebuilds the world and the noise from the same seeds, so changes a sweep makes to
    // the data table cannot reach the next model.
    normal_world w({}, static_cast<unsigned>(n), 5151);
    Random noise(77, 3);
    const arma::Col<double> e = noise.randn(static_cast<int>(n), 1);
    // With c = 0.6 and sigma^2 = 2 the phantom's multiplier is sqrt(1.2), about 1.095, and the
    // noise variance is 0.8.
    for (arma::uword i = 0; i < n; ++i)
      w.data(i, 1) = 1.0 + std::sqrt(2.0 * c) * w.data(i, 4) + std::sqrt(2.0 * (1.0 - c)) * e[i];
    weights_of wt{arma::ones(n), arma::ones(n)};
    if (r.weighted) {
      // The weights cycle through 0.5, 1.0 and 1.5 and so average close to 1. The factor case
      // keeps its ones, which turns the reference into plain unweighted sums.
      for (arma::uword i = 0; i < n; ++i) wt.rows[i] = wt.combined[i] = 0.5 + 0.5 * (i % 3);
    }
    normal_setup s = w.completed({});
    s.predictors = {0};
    s.phantoms = {{4}};
    const auto m = r.make(w, s, wt);
    m->phantom_corr[0] = c;
    m->resid_var = 2.0;
    m->compute_LL_correlation(0.0, w.data);

    // The reference is computed before the chain because the sweeps take the data table as
    // writable.
    double ref_mean = 0.0, ref_sd = 0.0;
    share_posterior(w.data.col(1), w.data.col(4), wt.combined, c, ref_mean, ref_sd);
    const arma::Col<double> chain = variance_chain(*m, w.data);
    expect_moments(chain, ref_mean, ref_sd, r.what);
    // The loadings and the unique variance follow the drawn sigma^2.
    EXPECT_NEAR(m->phantom_loadings[0], std::sqrt(c * m->resid_var), 1e-12) << r.what;
    // Checked at the chain's last draw v: the squared loading c v and this variance (1 - c) v add
    // up to v.
    EXPECT_NEAR(m->residVar(), (1.0 - c) * m->resid_var, 1e-12) << r.what;
  }
}

}  // namespace
}  // namespace velto
