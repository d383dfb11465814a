#ifndef VELTO_TESTS_SEM_MODELS_NOMINAL_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_NOMINAL_FIXTURES_HPP

// Multinomial logit models over the nested data sets of the normal-model
// tests, with a nominal outcome drawn from known linear predictors.

#include <armadillo>

#include <cmath>
#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/models/logit/nominal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace sem_test {

/// The nominal parts of a model statement: one dummy column per
/// non-reference category, the category values (reference first), the
/// proportions handed to the imputation's proposal and the column of codes.
struct nominal_parts {
  index_column dummies{1, 4};
  arma::Col<double> values{1.0, 2.0, 3.0};
  arma::Row<double> props{0.4, 0.3, 0.3};
  index_column codes{3};
};

/// A nominal model over `w`, with the normal models' setup.
inline std::shared_ptr<sem::Nominal> make_nominal(normal_world& w, normal_setup s = {},
                                                  const nominal_parts& n = {}) {
  const unsigned L = w.tables.levels - 1 - s.own_level;
  s.levels.resize(L);
  s.level_computes.resize(L);
  if (s.random_intercepts.empty()) {
    for (const auto& cols : s.levels)
      s.random_intercepts.push_back(!cols.is_empty() && cols[0] == 0 ? 1u : 0u);
  }
  return std::make_shared<sem::Nominal>(
      &w.owner, s.missing, n.codes, n.values, n.dummies, s.predictors, s.predictor_computes,
      s.levels, s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level),
      s.priors.data(), s.draw_resid, s.has_intercept, s.random_intercepts, n.props);
}

/// Writes into the `dummies` columns a category drawn per row with
/// P(k) proportional to e^eta_k, eta_0 = 0 and eta_k = B.row(k - 1) times
/// the row's `predictors`.
inline void nominal_outcome(normal_world& w, const arma::Mat<double>& B,
                            const index_column& predictors, const index_column& dummies,
                            int seed = 77) {
  Random draws(seed, 5);
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    arma::Row<double> p(B.n_rows + 1);
    p[0] = 1.0;
    for (arma::uword k = 0; k < B.n_rows; ++k) {
      double eta = 0.0;
      for (arma::uword j = 0; j < predictors.n_elem; ++j) eta += B(k, j) * w.data(i, predictors[j]);
      p[k + 1] = std::exp(eta);
    }
    p /= arma::accu(p);
    const double u = draws.runif();
    double cumulative = 0.0;
    arma::uword c = 0;
    for (; c + 1 < p.n_elem; ++c) {
      cumulative += p[c];
      if (u < cumulative) break;
    }
    for (arma::uword k = 0; k < dummies.n_elem; ++k) w.data(i, dummies[k]) = c == k + 1 ? 1.0 : 0.0;
  }
}

}  // namespace sem_test
}  // namespace velto

#endif
