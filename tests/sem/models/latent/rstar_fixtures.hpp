#ifndef VELTO_TESTS_SEM_MODELS_RSTAR_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_RSTAR_FIXTURES_HPP

// Missingness models over the nested data set of the normal-model tests:
// column 1 is made missing where a probit model of the predictors says so.

#include <armadillo>

#include <cmath>
#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/latent/rstar.hpp"

namespace velto {
namespace sem_test {

/// A missingness model that opens its sweep's working state to the tests.
class rstar_probe : public sem::Rstar {
 public:
  using RegressionCore::work;

  rstar_probe(normal_world& w, const normal_setup& s, const unsigned& L,
              const index_column& missing, const index_column& observed)
      : Outcome(&w.owner, 6, index_column{s.outcome}, s.predictors, s.predictor_computes,
                s.levels, s.level_computes, s.phantoms, L, s.own_level, !missing.is_empty()),
        Rstar(&w.owner, missing, observed, s.outcome, s.predictors, s.predictor_computes,
              s.levels, s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level),
              s.priors.data(), s.has_intercept, s.random_intercepts) {}
};

/// `normal_world` whose column 1 is missing (NaN) exactly where
/// a + b x1 + e > 0, e standard normal, at the data rows.
class rstar_world : public normal_world {
 public:
  rstar_world(const std::vector<unsigned>& per_cluster, unsigned top, double a = -0.3,
              double b = 0.8, int seed = 2024)
      : normal_world(per_cluster, top, seed) {
    Random e(seed + 5, 1);
    for (arma::uword i = 0; i < data.n_rows; ++i)
      if (a + b * data(i, 2) + e.rnorm() > 0.0) data(i, 1) = arma::datum::nan;
  }

  /// The units of own level t whose column 1 is missing (`missing` true) or
  /// observed.
  index_column units(unsigned own_level, bool missing) const {
    arma::Col<double> y = data.col(1);
    if (own_level > 0) y = arma::Col<double>(y.elem(*view(own_level).rows));
    const arma::uvec rows = missing ? arma::uvec(arma::find_nonfinite(y))
                                    : arma::uvec(arma::find_finite(y));
    return arma::conv_to<index_column>::from(rows);
  }

  /// The missing-data indicator of every data row.
  arma::Col<double> indicator() const {
    arma::Col<double> r(data.n_rows);
    for (arma::uword i = 0; i < data.n_rows; ++i) r[i] = std::isfinite(data(i, 1)) ? 0.0 : 1.0;
    return r;
  }

  std::shared_ptr<rstar_probe> make_rstar(normal_setup s = {}) {
    s = completed(s);
    const unsigned L = tables.levels - 1 - s.own_level;
    return std::make_shared<rstar_probe>(*this, s, L, units(s.own_level, true),
                                         units(s.own_level, false));
  }
};

}  // namespace sem_test
}  // namespace velto

#endif
