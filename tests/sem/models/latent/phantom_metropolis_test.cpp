// The Metropolis step of a phantom variable P between two normal loading
// models that hold their predictors less P's term: the changes of the log
// target it decides on, and the sums its correlation's evaluations read,
// against the whole values of the list within rounding; and its chain
// against the closed-form conditional of P.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/autosolver/statistics.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/framework/scoped_static.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/latent/phantom.hpp"
#include "sem/models/latent/phantom_fixtures.hpp"

namespace velto {
namespace {

using sem::Phantom;
using sem::autosolver::test::FitsCdf;
using sem::autosolver::test::normal_cdf;

constexpr double eps = std::numeric_limits<double>::epsilon();

/// P (column 5) loading on y ~ 1 + x1 (column 1) and w ~ 1 + x2 (column 4)
/// of n rows, its likelihood terms the models' own and P's prior, or the
/// same behind wrappers that hide their type (the list path).
struct loaded_pair {
  sem_test::normal_world world;
  sem_test::FakeEstimator set;
  std::shared_ptr<sem::Normal> first, second;
  std::unique_ptr<Phantom> p;
  loaded_pair(const unsigned n, const bool hidden) : world({}, n, 59) {
    world.data.insert_cols(5, 1);
    for (arma::uword i = 0; i < world.data.n_rows; ++i)
      world.data(i, 5) = std::sin(1.0 + static_cast<double>(i));
    sem_test::make_two_loadings(world, first, second);
    first->beta = {0.4, -0.7};
    second->beta = {-0.2, 0.5};
    p = std::make_unique<Phantom>(&set, 5, 0, world.view(0));
    sem_test::wire_two_loadings(*p, *first, *second, hidden);
  }
  std::vector<const sem::Normal*> models() const { return {first.get(), second.get()}; }
};

// The step weighs each proposal by the change of every term from the
// current to the proposed value, formed from the residual at the current
// one; summed over the terms it must be the list's difference of whole
// values up to the rounding of those values.
TEST(PhantomMetropolis, ChangesOfTheTermsAreTheListsDifferencesToRounding) {
  loaded_pair f(400, false);
  f.p->fix(-0.45, f.world.data);
  arma::Mat<double>& data = f.world.data;
  for (const sem::Normal* m : f.models()) ASSERT_TRUE(m->hold_phantom_base(data, 5));
  std::vector<sem::RegressionCore::held_row_ll> rows(2);
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(f.models()[k]->held_row_terms(data, rows[k]));

  Random g(8, 2);
  const arma::Col<double> x = data.col(5);
  arma::Col<double> q = x;
  // Small, ordinary and far moves.
  for (arma::uword i = 0; i < q.n_elem; ++i)
    q[i] += std::ldexp(g.rnorm(), -static_cast<int>(i % 30));
  const arma::Col<double> before = f.p->likelihood_terms->logLiklihood(data, 0);
  data.col(5) = q;
  const arma::Col<double> after = f.p->likelihood_terms->logLiklihood(data, 0);
  data.col(5) = x;
  // The rounding of a value is relative to its quadratic part and its
  // constant apart, as they may cancel.
  const auto size = [](const sem::RegressionCore::held_row_ll& row, const arma::uword& i,
                       const double& v) {
    const double constant = row.log_root_2pi + row.log_sd;
    return std::abs(row(i, v) + constant) + std::abs(constant);
  };
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    double change = -0.5 * ((q[i] - x[i]) * (q[i] + x[i]));
    double scale = 0.5 * (x[i] * x[i] + q[i] * q[i]) + 2.0;
    for (const auto& row : rows) {
      const double c = row.change(i, x[i], q[i]);
      const double s = size(row, i, x[i]) + size(row, i, q[i]);
      EXPECT_LE(std::abs(c - (row(i, q[i]) - row(i, x[i]))), 8 * eps * s) << i;
      change += c;
      scale += s;
    }
    EXPECT_LE(std::abs(change - (after[i] - before[i])), 16 * eps * scale) << i;
  }
  for (const sem::Normal* m : f.models()) m->release_phantom_base();
}

// While the loading models hold their predictors, the correlation's
// evaluations read sums of the held residual taken once, at whatever
// loading the first asks for; each must be the total of the model's pass
// (a twin that never holds) up to rounding. Once P's step has read the held
// pass (after which P may move), and after the release, the evaluations are
// the pass's own totals.
TEST(PhantomMetropolis, HeldSumsGiveTheCorrelationsTotalsToRounding) {
  loaded_pair f(500, false), twin(500, false);
  arma::Mat<double>& data = f.world.data;
  const auto both = [&](const double& r, const std::size_t& k) {
    f.p->rho.write(r);
    twin.p->rho.write(r);
    return std::make_pair(f.p->rho.funcs[k](1.0, data),
                          twin.p->rho.funcs[k](1.0, twin.world.data));
  };
  for (const sem::Normal* m : f.models()) ASSERT_TRUE(m->hold_phantom_base(data, 5));
  for (const double r : {0.3, 0.31, -0.6, 0.95, 0.0, -0.999, 0.3}) {
    for (std::size_t k = 0; k < 2; ++k) {
      SCOPED_TRACE("rho " + std::to_string(r) + " model " + std::to_string(k));
      const auto [held, whole] = both(r, k);
      EXPECT_NEAR(held, whole, 64 * eps * data.n_rows * std::abs(whole));
    }
  }
  // P's step reads each model's held pass: from then on whole passes, at
  // P's new values.
  sem::RegressionCore::held_row_ll row;
  for (const sem::Normal* m : f.models()) ASSERT_TRUE(m->held_row_terms(data, row));
  data.col(5) *= 0.5;
  twin.world.data.col(5) *= 0.5;
  for (std::size_t k = 0; k < 2; ++k) {
    const auto [held, whole] = both(0.2, k);
    EXPECT_EQ(held, whole);
  }
  for (const sem::Normal* m : f.models()) m->release_phantom_base();
  data.col(5) *= 0.5;
  twin.world.data.col(5) *= 0.5;
  const auto [after, whole] = both(-0.4, 1);
  EXPECT_EQ(after, whole);
}

/// P's conditional given both models: N(v sum lambda (y - base) / s2,
/// v = 1 / (1 + sum lambda^2 / s2)), with each model's base from its
/// coefficients; the values of P standardised by it.
std::vector<double> standardised(const loaded_pair& f) {
  const arma::Mat<double>& d = f.world.data;
  double precision = 1.0;
  for (const sem::Normal* m : f.models())
    precision += m->phantom_loadings[0] * m->phantom_loadings[0] / m->residVar();
  const double v = 1.0 / precision;
  std::vector<double> z;
  for (arma::uword i = 0; i < d.n_rows; ++i) {
    double s = 0.0;
    for (const sem::Normal* m : f.models()) {
      const arma::uword x = m == f.first.get() ? 2 : 3;
      const double base = m->beta[0] + m->beta[1] * d(i, x);
      s += m->phantom_loadings[0] * (d(i, m->outcome_columns[0]) - base) / m->residVar();
    }
    z.push_back((d(i, 5) - v * s) / std::sqrt(v));
  }
  return z;
}

// Every unit is its own chain under a held correlation, so after the
// burn-in the units are a sample of their conditionals: by the changes of
// the held models and by the list's whole values alike.
TEST(PhantomMetropolis, BothPathsDrawTheConditionalOfTwoLoadingModels) {
  const sem_test::scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, false);
  for (const bool hidden : {false, true}) {
    for (const double r : {0.6, -0.3}) {
      SCOPED_TRACE(std::string(hidden ? "list" : "held models") + " rho " + std::to_string(r));
      loaded_pair f(2000, hidden);
      f.p->fix(r, f.world.data);
      for (int t = 0; t < 200; ++t) f.p->draw(f.world.data);
      EXPECT_TRUE(FitsCdf(standardised(f), normal_cdf));
      // Nothing stays held after a draw.
      sem::RegressionCore::held_row_ll row;
      for (const sem::Normal* m : f.models()) EXPECT_FALSE(m->held_row_terms(f.world.data, row));
      const double rate = f.p->tuning.rate();
      EXPECT_GT(rate, 0.1);
      EXPECT_LT(rate, 0.9);
    }
  }
}

// Both paths draw the same proposals and uniforms, and their decision
// quantities differ by rounding only, so a decision can differ only where
// log u lies within about 1e-13 of the change: none of the 60,000 here is
// expected to. Under a held correlation the units are separate chains, so
// one such decision would move one unit alone.
TEST(PhantomMetropolis, HeldModelsAndTheListDecideAlike) {
  const sem_test::scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, false);
  loaded_pair held(2000, false), list(2000, true);
  for (loaded_pair* f : {&held, &list}) f->p->fix(0.7, f->world.data);
  for (int t = 0; t < 30; ++t) {
    held.p->draw(held.world.data);
    list.p->draw(list.world.data);
  }
  const arma::uword apart = arma::accu(held.world.data.col(5) != list.world.data.col(5));
  EXPECT_LE(apart, 1u);
  EXPECT_GT(held.p->tuning.accepted, 0u);
  EXPECT_LE(std::max(held.p->tuning.accepted, list.p->tuning.accepted) -
                std::min(held.p->tuning.accepted, list.p->tuning.accepted),
            30u);
}

}  // namespace
}  // namespace velto
