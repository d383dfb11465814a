#ifndef VELTO_TESTS_SEM_MODELS_LOGISTIC_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_LOGISTIC_FIXTURES_HPP

// Logistic models over the nested data sets of the normal-model tests, with
// a binary outcome drawn from a known linear predictor.

#include <armadillo>

#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/models/logit/logistic.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace sem_test {

/// A logistic model over `w`, with the normal models' setup and the
/// imputation's proposal probability of a 1.
inline std::shared_ptr<sem::Logistic> make_logistic(normal_world& w, normal_setup s = {},
                                                    double imp_step = 0.5) {
  const unsigned L = w.tables.levels - 1 - s.own_level;
  s.levels.resize(L);
  s.level_computes.resize(L);
  if (s.random_intercepts.empty()) {
    for (const auto& cols : s.levels)
      s.random_intercepts.push_back(!cols.is_empty() && cols[0] == 0 ? 1u : 0u);
  }
  return std::make_shared<sem::Logistic>(
      &w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
      s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level), s.priors.data(),
      s.draw_resid, s.has_intercept, s.random_intercepts, imp_step);
}

/// Replaces y (column 1) by Bernoulli draws with P(y = 1) = logistic(eta),
/// eta = beta' (1, x1, x2) + the cluster's effect (lowest cluster level; one
/// N(0, tau2) draw per cluster when `tau2` > 0). Returns the effects.
inline arma::Col<double> binary_outcome(normal_world& w, const arma::Col<double>& beta,
                                        double tau2 = 0.0, int seed = 99) {
  Random draws(seed, 5);
  const arma::uword n = w.data.n_rows;
  arma::Col<double> effects;
  if (tau2 > 0.0) {
    const arma::Col<arma::uword>& cluster = w.tables.row_cluster[1];
    effects = std::sqrt(tau2) * arma::Col<double>(draws.randn(static_cast<int>(cluster.max() + 1), 1));
  }
  for (arma::uword i = 0; i < n; ++i) {
    double eta = beta[0];
    for (arma::uword k = 1; k < beta.n_elem; ++k) eta += beta[k] * w.data(i, 1 + k);
    if (tau2 > 0.0) eta += effects[w.tables.row_cluster[1][i]];
    w.data(i, 1) = draws.runif() < sem::logistic_probability(eta) ? 1.0 : 0.0;
  }
  return effects;
}

}  // namespace sem_test
}  // namespace velto

#endif
