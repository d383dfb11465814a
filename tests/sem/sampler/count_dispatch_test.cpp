// A count outcome builds the negative-binomial model, and its missing values
// start as geometric counts with the observed mean.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/models/logit/nbinomial.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::columns;
using sem_test::outcome_chain;

const double nan = arma::datum::nan;

model_test::variables with_count() {
  model_test::variables v = model_test::single_level();
  v.add("c", 0, data::count);
  v.list.update_id();
  return v;
}

/// n records: the count c (every other one missing, the rest `observed`
/// in turn) and the fixed predictor fx.
columns records(const std::vector<double>& observed, const std::size_t n) {
  std::vector<double> c(n), fx(n);
  for (std::size_t i = 0; i < n; ++i) {
    c[i] = i % 2 == 1 ? nan : observed[(i / 2) % observed.size()];
    fx[i] = static_cast<double>(i % 3);
  }
  return {{"c", c}, {"fx", fx}};
}

TEST(CountDispatch, MissingCountsStartGeometricWithTheObservedMean) {
  outcome_chain chain(with_count(), {"c ~ fx"}, records({0, 1, 2, 5}, 2000));
  const auto set = chain.build();
  const auto count = std::dynamic_pointer_cast<sem::NBinomial>(set->models.front());
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->impute);
  EXPECT_TRUE(count->estimate_dispersion);
  EXPECT_EQ(count->missing_rows.n_elem, 1000u);
  EXPECT_EQ(count->n_params, 3);
  // The starts put the moment estimate (v - m) / m^2 of alpha into the
  // dispersion: mean 2, variance 3.5 with divisor n - 1 over 1,000 values.
  EXPECT_NEAR(count->dispersion, (3.5 * 1000 / 999 - 2.0) / 4.0, 1e-12);

  const arma::Col<double> c = chain.column("c");
  const arma::Col<double> given = chain.given.col(chain.v["c"]->index);
  double sum = 0;
  for (arma::uword i = 0; i < c.n_elem; ++i) {
    if (i % 2 == 0) {
      ASSERT_EQ(c[i], given[i]);
      continue;
    }
    ASSERT_TRUE(c[i] >= 0 && c[i] == std::floor(c[i])) << c[i];
    sum += c[i];
  }
  // Geometric with mean 2: variance m (m + 1) = 6.
  EXPECT_NEAR(sum / 1000, 2.0, 4 * std::sqrt(6.0 / 1000));
}

// A dispersion the script fixes is not drawn and starts at its value.
TEST(CountDispatch, AFixedDispersionIsNotDrawn) {
  outcome_chain chain(with_count(), {"c ~ fx"}, records({0, 1, 2, 5}, 40));
  model::parameter& dispersion = chain.list.models.front().residualVariance;
  dispersion.isEstimated = false;
  dispersion.fixedValue = 0.3;
  const auto set = chain.build();
  const auto count = std::dynamic_pointer_cast<sem::NBinomial>(set->models.front());
  ASSERT_NE(count, nullptr);
  EXPECT_FALSE(count->estimate_dispersion);
  EXPECT_DOUBLE_EQ(count->dispersion, 0.3);
}

TEST(CountDispatch, AllZeroCountsStartAtZeroAndNoneObservedIsRefused) {
  {
    outcome_chain chain(with_count(), {"c ~ fx"}, records({0}, 12));
    const auto set = chain.build();
    EXPECT_TRUE(arma::all(chain.column("c") == 0.0));
  }
  outcome_chain chain(with_count(), {"c ~ fx"}, records({nan}, 12));
  EXPECT_EQ(thrown([&] { chain.build(); }),
            "ERROR: Unable to compute starting values for the model of 'c'.\n"
            "       The variable has no observed values.");
}

}  // namespace
}  // namespace velto
