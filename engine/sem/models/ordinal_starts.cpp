// Starting values of the ordinal model.
#include "sem/models/ordinal.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {

void Ordinal::addStarts(const arma::Col<double>& starts) {
  const arma::uword T = thresholds.n_elem;
  arma::uword length = beta.n_elem + 1 + T;
  for (const auto& S : level_covariances) length += S.n_rows * (S.n_rows + 1) / 2;
  if (starts.n_elem != length) {
    throw error_debug("Starting values have " + std::to_string(starts.n_elem) +
                      " elements; the ordinal model needs " + std::to_string(length) + ".");
  }
  // Covariances, residual variance and coefficients as the core takes them;
  // it brings the random effects and phantom loadings in line.
  RegressionCore::addStarts(starts.head(length - T));
  thresholds = starts.tail(T);
  threshold_stats = Threshold(thresholds);

  // y* around the intercept's start: within its category for an observed
  // unit, free for a missing one.
  const arma::Col<double> m(latent_values.n_elem,
                            arma::fill::value(has_intercept && !beta.is_empty() ? beta[0] : 0.0));
  drawLatent(m);
  const double sd = std::sqrt(residVar());
  for (const auto i : missing_rows) latent_values[i] = m[i] + sd * rng->rnorm();
}

}  // namespace sem
}  // namespace velto
