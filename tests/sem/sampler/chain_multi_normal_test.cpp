// Whole chains of one equation with two continuous outcomes, "(y z) ~ x":
// the outcome set builds the multivariate regression, and its posterior is
// that of the same data as two regressions joined by "y <-> z", run as an
// independent sampler. Fixed seeds; four Monte Carlo standard errors.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "core/variable_type.hpp"
#include "model/model.hpp"
#include "model/model_reader_support.hpp"
#include "sem/models/block/multi_normal.hpp"
#include "sem/models/block/multi_unstruct.hpp"
#include "sem/sampler/chain_fixture.hpp"
#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace {

using chain_test::as_vector;
using chain_test::bivariate;
using chain_test::mcse;
using chain_test::normal_chain;
using chain_test::sample;

/// The records of these tests come from seed 91.
constexpr int records_seed = 91;

/// Allows several outcomes in one equation while it lives.
struct multivariate_allowed {
  multivariate_allowed() { Model::allow_multivariate = true; }
  ~multivariate_allowed() { Model::allow_multivariate = false; }
};

std::unique_ptr<normal_chain> chain_of(const bivariate& d, const std::vector<std::string>& model) {
  auto c = std::make_unique<normal_chain>(
      model_test::single_level(), std::vector<std::string>{},
      chain_test::columns{{"y", as_vector(d.y)}, {"x", as_vector(d.x)}, {"z", as_vector(d.z)}},
      std::vector<std::string>{"x"});
  c->list = model_test::read(c->v, model);
  auto& models = c->list.models;
  models.erase(std::remove_if(models.begin(), models.end(),
                              [](const Model& m) { return m.kind() == data::latent; }),
               models.end());
  return c;
}

const sem::Outcomes& outcome_set(const sem::Mcmc& mcmc) {
  return dynamic_cast<const sem::Outcomes&>(*mcmc.outcomes);
}

TEST(ChainMultiNormal, PosteriorIsThatOfTwoRegressionsInAResidualBlock) {
  const multivariate_allowed allowed;
  bivariate d(120, records_seed);
  for (const arma::uword r : {4u, 19u, 33u, 60u, 61u, 90u}) d.y[r] = arma::datum::nan;
  d.z[75] = arma::datum::nan;
  const std::uint32_t draws = 8000;

  // The multivariate regression: variances, covariance, B column by column.
  const auto multi = chain_of(d, {"(y z) ~ x"});
  sem::Mcmc& m1 = multi->start(20261221);
  const sem::Outcomes& set1 = outcome_set(m1);
  ASSERT_EQ(set1.models.size(), 1u);
  const auto model = std::dynamic_pointer_cast<sem::MultiNormal>(set1.models[0]);
  ASSERT_TRUE(model);
  const arma::uword iy = multi->column("y") == model->outcome_columns[0] ? 0 : 1, iz = 1 - iy;
  arma::Mat<double> a(7, draws);
  sample(m1, 500, draws, [&](std::uint32_t i) {
    const arma::Mat<double>& B = model->coefficients;
    const arma::Mat<double>& S = model->sigma;
    a.col(i) = arma::Col<double>{S(iy, iy), S(iz, iz), S(iy, iz), B(0, iy), B(1, iy), B(0, iz),
                                 B(1, iz)};
  });
  // The missing values were drawn, by the conjugate conditional or not.
  EXPECT_TRUE(m1.data.col(multi->column("y")).is_finite());

  const auto block = chain_of(d, {"y ~ x", "z ~ x", "y <-> z"});
  sem::Mcmc& m2 = block->start(20261222);
  const sem::Outcomes& set2 = outcome_set(m2);
  std::shared_ptr<sem::estimator::Outcome> y, z;
  std::shared_ptr<sem::MultiUnstruct> joint;
  for (std::size_t k = 0; k < block->list.models.size(); ++k) {
    const Model& m = block->list.models[k];
    if (m.kind() == data::multi_marker) {
      joint = std::dynamic_pointer_cast<sem::MultiUnstruct>(set2.models[k]);
    } else if (m.outcomes.front().variable == block->v["y"]) {
      y = set2.models[k];
    } else {
      z = set2.models[k];
    }
  }
  ASSERT_TRUE(joint && y && z);
  const arma::uword jy = joint->position_of(static_cast<unsigned>(block->column("y")));
  const arma::uword jz = 1 - jy;
  arma::Mat<double> b(7, draws);
  sample(m2, 500, draws, [&](std::uint32_t i) {
    const arma::Mat<double>& by = *y->betas();
    const arma::Mat<double>& bz = *z->betas();
    b.col(i) = arma::Col<double>{joint->sigma(jy, jy), joint->sigma(jz, jz), joint->sigma(jy, jz),
                                 by[0], by[1], bz[0], bz[1]};
  });

  const arma::Col<double> ma = arma::mean(a, 1), mb = arma::mean(b, 1);
  const arma::Col<double> sa = mcse(a), sb = mcse(b);
  const char* const names[] = {"var(y)", "var(z)", "cov", "y0", "y1", "z0", "z1"};
  for (arma::uword j = 0; j < 7; ++j)
    EXPECT_NEAR(ma[j], mb[j], 4 * std::hypot(sa[j], sb[j])) << names[j];
  // The spread of the slopes agrees too: four standard errors of the log
  // ratio of two sample variances, each from its effective sample size.
  for (const arma::uword j : {4u, 6u}) {
    const double va = arma::var(arma::Row<double>(a.row(j)));
    const double vb = arma::var(arma::Row<double>(b.row(j)));
    const double na = va / (sa[j] * sa[j]), nb = vb / (sb[j] * sb[j]);
    EXPECT_NEAR(std::log(va / vb), 0.0, 4 * std::sqrt(2 / na + 2 / nb)) << names[j];
  }
}

}  // namespace
}  // namespace velto
