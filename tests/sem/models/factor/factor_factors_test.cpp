// The factor model's conjugate factors: what its callables compute, the
// solver it keeps, and the refusals that name the factor class.
#include <gtest/gtest.h>

#include <armadillo>

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/autosolver/truncate.hpp"
#include "sem/models/factor/factor_fixtures.hpp"
#include "sem/models/core/fake_multi.hpp"

namespace velto {
namespace {

using sem::autosolver::inv_gamma;
using sem::autosolver::normal;
using sem::autosolver::normal_1D;
using sem_test::make_factor;
using sem_test::normal_setup;
using sem_test::normal_world;

const double inf = std::numeric_limits<double>::infinity();

std::string debug_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const error_debug& e) {
    return e.what();
  }
  return "no error";
}

/// The factor's column 1 on an intercept and x1 (column 2) with a random
/// intercept over 4 clusters of 3 rows, and an own-level phantom variable
/// in column 4 with loading 0.6.
struct phantom_factor {
  normal_world w{{3}, 4};
  std::shared_ptr<sem::Factor> m;
  double s2 = 0.64;

  phantom_factor() {
    normal_setup s;
    s.predictors = {0, 2};
    s.levels = {{0}};
    s.phantoms = {{4}, {}};
    m = make_factor(w, s);
    m->beta = {0.5, -0.8};
    m->random_effects[0] = arma::Col<double>{0.3, -0.4, 1.1, 0.0};
    m->resid_var = 1.0;
    m->phantom_loadings = {0.6};
    m->unique_var = s2;  // what the phantom loading leaves of the variance
  }
  /// The prediction without the phantom term.
  arma::Col<double> rest() const {
    arma::Col<double> q = 0.5 - 0.8 * w.data.col(2);
    for (arma::uword r = 0; r < q.n_elem; ++r) q[r] += m->random_effects[0](r / 3, 0);
    return q;
  }
};

TEST(FactorFactors, EmptyConditionalGivesTheOwnPredictionAtTheReducedVariance) {
  phantom_factor f;
  const sem::autosolver::solution none;
  const normal own = f.m->distributionFunc(sem::plain_predictor, none, 0)(f.w.data, normal());
  const arma::Col<double> eta = f.rest() + 0.6 * f.w.data.col(4);
  ASSERT_EQ(own.mean.n_elem, 12u);
  EXPECT_TRUE(arma::approx_equal(own.mean, eta, "absdiff", 1e-12));
  EXPECT_TRUE(arma::all(arma::abs(own.variance - f.s2) < 1e-15));
  // In a residual block the block's conditional variance takes its place.
  f.m->addMulti(std::make_shared<sem_test::FakeMulti>(&f.w.owner));
  const normal blocked = f.m->distributionFunc(sem::plain_predictor, none, 0)(f.w.data, normal());
  EXPECT_TRUE(arma::all(blocked.variance == 0.75));
}

// The phantom value's factor is the incoming normal times
// N(y; q + c x, s2), element by element.
TEST(FactorFactors, PhantomFactorIsTheProductWithTheOwnLikelihood) {
  phantom_factor f;
  const arma::uword n = 12;
  const normal in(arma::linspace(-1.0, 1.0, n), arma::linspace(0.5, 2.0, n));
  const normal got = f.m->_dist_phantom_d1(f.w.data, in, 0, 0);
  const arma::Col<double> y = f.w.data.col(1), q = f.rest();
  const double c = 0.6;
  for (arma::uword i = 0; i < n; ++i) {
    const double v = in.variance[i];
    const double precision = 1.0 / v + c * c / f.s2;
    EXPECT_NEAR(got.variance[i], 1.0 / precision, 1e-12) << i;
    EXPECT_NEAR(got.mean[i], (in.mean[i] / v + c * (y[i] - q[i]) / f.s2) / precision, 1e-12) << i;
  }
}

// A parameter entering every row with multiplier a = beta_1 = -0.8 while
// x1's term is taken out: flat incoming factors give the least-squares
// form, a finite one the precision-weighted product, and the incoming
// truncation stays.
TEST(FactorFactors, ACoefficientLabelIsNormalOrFlatAndKeepsItsTruncation) {
  phantom_factor f;
  const auto factor = f.m->distributionFunc(sem::scalar_parameter,
                                            sem::autosolver::solution::constant(1, 2));
  const arma::Col<double> a(12, arma::fill::value(-0.8));
  const arma::Col<double> rest = f.rest() + 0.8 * f.w.data.col(2) + 0.6 * f.w.data.col(4);
  const double sum_ar = arma::dot(a, f.w.data.col(1) - rest), sum_aa = arma::dot(a, a);

  const auto bounds = std::make_shared<sem::autosolver::_truncate<double>>(0.0, 1.0, 1);
  const normal_1D informed = factor(f.w.data, normal_1D(0.4, 2.5, bounds));
  const double precision = 1.0 / 2.5 + sum_aa / f.s2;
  EXPECT_NEAR(informed.variance, 1.0 / precision, 1e-12);
  EXPECT_NEAR(informed.mean, (0.4 / 2.5 + sum_ar / f.s2) / precision, 1e-12);
  EXPECT_EQ(informed.truncation, bounds);
  for (const normal_1D& flat : {normal_1D(), normal_1D(0.0, inf), normal_1D(-inf, 1.0, bounds)}) {
    const normal_1D got = factor(f.w.data, flat);
    EXPECT_NEAR(got.mean, sum_ar / sum_aa, 1e-12);
    EXPECT_NEAR(got.variance, f.s2 / sum_aa, 1e-12);
    EXPECT_EQ(got.truncation, flat.truncation);
  }
}

TEST(FactorFactors, AddDistKeepsTheSolverOfTheLatentColumn) {
  normal_world w({}, 6);
  const auto m = make_factor(w);
  auto solver = std::make_shared<sem::autosolver::solver<normal>>();
  m->addDist(solver, sem::plain_predictor);
  EXPECT_EQ(m->impute_solver, solver);
  auto second = std::make_shared<sem::autosolver::solver<normal>>();
  m->addDist(second, sem::plain_predictor);
  EXPECT_EQ(m->impute_solver, second);
  EXPECT_EQ(solver.use_count(), 1);
}

TEST(FactorFactors, RefusalsNameTheFactorClass) {
  phantom_factor f;
  const auto& m = *f.m;
  const sem::autosolver::solution none;
  const std::string no_function = "Unable to get autosolver function for Factor.";
  const arma::uword n = 12;
  const normal in(arma::zeros(n), arma::ones(n));
  struct row {
    const char* what;
    std::function<void()> call;
    std::string text;
  };
  const row rows[] = {
      {"addDist of a computed term",
       [&] { f.m->addDist(nullptr, sem::computed_predictor); },
       "Unable to set autosolver for Factor."},
      {"a parameter through the normal form",
       [&] { m.distributionFunc(sem::scalar_parameter, none, 0); }, no_function},
      // Asked at another level, type 2 fails before the factor could say so.
      {"a phantom at another level",
       [&] { m.distributionFunc(sem::phantom_predictor, none, 1); }, no_function},
      {"a predictor through the 1-D form",
       [&] { m.distributionFunc(sem::plain_predictor, none); }, no_function},
      {"a predictor through the variance form",
       [&] { m.distributionFunc(sem::plain_predictor); }, no_function},
      {"the phantom factor at another level", [&] { m._dist_phantom_d1(f.w.data, in, 0, 1); },
       "Cannot derive for other levels."},
      {"the phantom factor without a conditional",
       [&] { m.distributionFunc(sem::phantom_predictor, none, 0)(f.w.data, normal()); },
       "Cannot be null distribution for Factor solving Phantom."},
      {"a variance factor without a finite shape",
       [&] { m.distributionFunc(sem::variance_parameter)(f.w.data, inv_gamma(inf, 1.0)); },
       "Null distribuiton not allowed."},
  };
  for (const row& r : rows) EXPECT_EQ(debug_text(r.call), r.text) << r.what;
}

}  // namespace
}  // namespace velto
