#ifndef VELTO_TESTS_SEM_MODELS_WEIGHT_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_WEIGHT_FIXTURES_HPP

// Sampling-weight columns for the weighted models' tests, and the check of
// independent normal draws their conjugate steps are tested with.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>

#include "sem/framework/weights.hpp"

namespace velto {
namespace sem_test {

/// Weight columns of a model and its view: per row, per cluster of the level
/// above, and combined per row. The view points into the columns, which must
/// outlive the model.
struct weight_columns {
  arma::Col<double> rows, clusters, combined;
  sem::estimator::weight view() const {
    sem::estimator::weight v;
    v.level_weights.push_back(&rows);
    if (!clusters.is_empty()) v.level_weights.push_back(&clusters);
    v.combined = &combined;
    return v;
  }
};

/// Unit weights of a data set of `rows` rows and `clusters` clusters.
inline weight_columns unit_weights(arma::uword rows, arma::uword clusters) {
  return {arma::ones(rows), clusters > 0 ? arma::Col<double>(arma::ones(clusters)) : arma::Col<double>(),
          arma::ones(rows)};
}

/// Mean and covariance of independent draws (one per row) against N(mean, V),
/// each within four Monte Carlo standard errors.
inline void expect_normal_draws(const arma::Mat<double>& draws, const arma::Col<double>& mean,
                                const arma::Mat<double>& V) {
  const double N = static_cast<double>(draws.n_rows);
  const arma::Row<double> sample_mean = arma::mean(draws);
  const arma::Mat<double> sample_cov = arma::cov(draws);
  for (arma::uword a = 0; a < V.n_rows; ++a) {
    EXPECT_NEAR(sample_mean[a], mean[a], 4.0 * std::sqrt(V(a, a) / N)) << a;
    for (arma::uword b = 0; b < V.n_rows; ++b) {
      const double se = std::sqrt((V(a, a) * V(b, b) + V(a, b) * V(a, b)) / N);
      EXPECT_NEAR(sample_cov(a, b), V(a, b), 4.0 * se) << a << "," << b;
    }
  }
}

}  // namespace sem_test
}  // namespace velto

#endif
