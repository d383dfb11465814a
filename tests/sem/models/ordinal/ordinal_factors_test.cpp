#include <gtest/gtest.h>

#include <armadillo>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/debug_text.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/models/core/fixed_solution.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"

namespace velto {
namespace {

using sem::autosolver::normal;
using sem::autosolver::normal_1D;
using sem::autosolver::solution;
using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::ordinal_world;

const double inf = std::numeric_limits<double>::infinity();

/// y* on an intercept, x1 and x2 with a random intercept: 4 clusters of 3
/// records, latent values and effects set apart from the categories, so a
/// factor that read the category column would differ.
struct factor_world {
  ordinal_world w{{3}, 4};
  std::shared_ptr<sem_test::ordinal_probe> m;
  arma::Col<double> eta;

  factor_world() {
    normal_setup s;
    s.levels = {index_column{0}};
    m = w.make_ordinal(s);
    m->beta = {0.5, 1.5, -0.8};
    m->random_effects[0] = arma::Col<double>{0.3, -0.4, 1.1, 0.0};
    m->latent_values = arma::linspace(-2.0, 2.5, 12);
    eta = w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
    for (arma::uword r = 0; r < 12; ++r) eta[r] += m->random_effects[0](r / 3, 0);
  }
};

/// N(m0, v0) times the likelihood N(y; o + a x, 1) summed over records.
void expect_product(const double& mean, const double& variance, const double& m0,
                    const double& v0, const double& sum_ar, const double& sum_aa) {
  const double precision = 1.0 / v0 + sum_aa;
  EXPECT_NEAR(variance, 1.0 / precision, 1e-12);
  EXPECT_NEAR(mean, (m0 / v0 + sum_ar) / precision, 1e-12);
}

// The factors of a variable in the model regress y* at variance 1.0: an
// empty incoming conditional gives the model's prediction (mu, 1.0); a
// predictor of the model's level one product per record; one above it one
// product per level-2 cluster; a scalar parameter one product, flat or
// informative.
TEST(OrdinalFactors, FactorsRegressTheLatentResponsesAtUnitVariance) {
  factor_world f;
  const arma::Mat<double>& data = f.w.data;
  for (const auto code : {sem::plain_predictor, sem::computed_predictor}) {
    for (const int level : {0, 1}) {
      const normal got = f.m->distributionFunc(code, solution(), level)(data, normal());
      ASSERT_EQ(got.mean.n_elem, 12u);
      EXPECT_LT(arma::abs(got.mean - f.eta).max(), 1e-12);
      EXPECT_TRUE(arma::all(got.variance == 1.0));
    }
  }

  // x1 (coefficient 1.5, data column 2) at the records' level.
  const arma::Col<double> r = f.m->latent_values - (f.eta - 1.5 * data.col(2));
  const normal in(arma::linspace(-1.0, 1.0, 12), arma::linspace(0.5, 2.0, 12));
  const normal own =
      f.m->distributionFunc(sem::plain_predictor, solution::constant(1, 2), 0)(data, in);
  ASSERT_EQ(own.mean.n_elem, 12u);
  for (arma::uword i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    expect_product(own.mean[i], own.variance[i], in.mean[i], in.variance[i], 1.5 * r[i], 2.25);
  }

  // The same predictor as a level-2 variable: one result per cluster.
  const normal upper(arma::Col<double>{0.5, -0.5, 1.0, 0.0}, arma::Col<double>{1.0, 2.0, 0.5, 1.5});
  const normal clusters =
      f.m->distributionFunc(sem::plain_predictor, solution::constant(1, 2), 1)(data, upper);
  ASSERT_EQ(clusters.mean.n_elem, 4u);
  for (arma::uword c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const double sum_ar = 1.5 * arma::accu(r.subvec(3 * c, 3 * c + 2));
    expect_product(clusters.mean[c], clusters.variance[c], upper.mean[c], upper.variance[c],
                   sum_ar, 3 * 2.25);
  }

  // A coefficient label entering with multiplier a and removed part b.
  const arma::Col<double> a = arma::linspace(0.5, 1.6, 12);
  const arma::Col<double> b = -0.7 * a;
  const auto param = f.m->distributionFunc(sem::scalar_parameter, sem_test::solution_of(a, b));
  const double sum_ar = arma::dot(a, f.m->latent_values - f.eta - b), sum_aa = arma::dot(a, a);
  const normal_1D informed = param(data, normal_1D(0.4, 2.5));
  expect_product(informed.mean, informed.variance, 0.4, 2.5, sum_ar, sum_aa);
  const normal_1D flat = param(data, normal_1D(0.0, inf));
  EXPECT_NEAR(flat.mean, sum_ar / sum_aa, 1e-12);
  EXPECT_NEAR(flat.variance, 1.0 / sum_aa, 1e-12);
}

TEST(OrdinalFactors, RefusalsNameTheOrdinalModel) {
  factor_world f;
  const solution one = solution::constant(0, 4);
  const std::string no_factor = "Unable to get autosolver function for Ordinal.";
  const auto refused = [&](const sem::distribution_type& kind, const int& level) {
    return test::debug_text([&] { f.m->distributionFunc(kind, one, level); });
  };
  EXPECT_EQ(refused(sem::scalar_parameter, 0), no_factor);
  EXPECT_EQ(refused(sem::variance_parameter, 0), no_factor);
  EXPECT_EQ(refused(sem::phantom_predictor, 1), no_factor);  // another level than its own
  // A phantom variable's factor needs the conditional folded so far.
  EXPECT_EQ(test::debug_text([&] {
              f.m->distributionFunc(sem::phantom_predictor, one, 0)(f.w.data, normal());
            }),
            "Cannot be null distribution for Ordinal solving Phantom.");
  EXPECT_EQ(test::debug_text([&] { f.m->distributionFunc(sem::plain_predictor, one); }), no_factor);
  EXPECT_EQ(test::debug_text([&] { f.m->distributionFunc(sem::variance_parameter); }),
            "Cannot obtain distribution for Ordinal variables.");
  auto solver = std::make_shared<sem::autosolver::solver<normal>>(f.m->rng);
  EXPECT_EQ(test::debug_text([&] { f.m->addDist(solver, sem::computed_predictor); }),
            "Unable to set autosolver for Ordinal.");
  EXPECT_EQ(f.m->impute_solver, nullptr);
}

}  // namespace
}  // namespace velto
