// Starting values of the ordinal models.
#include "sem/models/ordinal/ordinal.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {

template <class Core>
void OrdinalCore<Core>::start_latent(const arma::Col<double>& start_thresholds, const double* sd) {
  if (start_thresholds.n_elem != thresholds.n_elem) {
    throw error_debug("Starting values have " + std::to_string(start_thresholds.n_elem) +
                      " thresholds; the ordinal model has " + std::to_string(thresholds.n_elem) +
                      ".");
  }
  thresholds = start_thresholds;
  threshold_stats = Threshold(thresholds);

  // y* around the intercept's start: within its category for an observed
  // unit, free for a missing one.
  const auto& beta = this->beta;
  const arma::Col<double> m(latent_values.n_elem,
                            arma::fill::value(this->has_intercept && !beta.is_empty() ? beta[0] : 0.0));
  if (sd != nullptr) {
    drawLatent(m, arma::Col<double>(m.n_elem, arma::fill::value(*sd * *sd)));
  } else {
    drawLatent(m);
  }
  const double s = sd != nullptr ? *sd : std::sqrt(this->RegressionCore::residVar());
  for (const auto i : this->missing_rows) latent_values[i] = m[i] + s * this->rng->rnorm();
}

template void OrdinalCore<WeightedCore>::start_latent(const arma::Col<double>&, const double*);
template void OrdinalCore<NormalScale>::start_latent(const arma::Col<double>&, const double*);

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
  start_latent(starts.tail(T), nullptr);
}

}  // namespace sem
}  // namespace velto
