#ifndef VELTO_TESTS_SEM_MODELS_NBINOMIAL_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_NBINOMIAL_FIXTURES_HPP

// Count models over the nested data sets of the normal-model tests, with a
// count outcome drawn from a known linear predictor and dispersion.

#include <armadillo>

#include <cmath>
#include <memory>

#include "core/random.hpp"
#include "sem/models/logit/nbinomial.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace sem_test {

/// A count model over `w` with the normal models' setup.
inline std::shared_ptr<sem::NBinomial> make_nbinomial(normal_world& w, normal_setup s = {},
                                                      bool estimate_dispersion = true) {
  s = w.completed(s);
  const unsigned L = w.tables.levels - 1 - s.own_level;
  return std::make_shared<sem::NBinomial>(
      &w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
      s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level), s.priors.data(),
      estimate_dispersion, s.has_intercept, s.random_intercepts);
}

/// Replaces y (column 1) by NB(1/alpha, p_i) counts, p_i = 1/(1 + e^psi_i),
/// psi_i = beta' (1, x1, x2, ...) over the first coefficients' columns.
inline void count_outcome(normal_world& w, const arma::Col<double>& beta, double alpha,
                          int seed = 99) {
  Random draws(seed, 5);
  const arma::uword n = w.data.n_rows;
  arma::vec p(n);
  for (arma::uword i = 0; i < n; ++i) {
    double psi = beta[0];
    for (arma::uword k = 1; k < beta.n_elem; ++k) psi += beta[k] * w.data(i, 1 + k);
    p[i] = 1 / (1 + std::exp(psi));
  }
  w.data.col(1) = draws.rnbin(1 / alpha, p);
}

}  // namespace sem_test
}  // namespace velto

#endif
