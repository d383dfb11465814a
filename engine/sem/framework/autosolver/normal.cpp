/*
 * Holds one independent normal per element and draws the listed elements as mean plus standard
 * deviation times a standard normal. The by-value draw passes a new column to the in-place one, so
 * both use the generator alike.
 */
#include "sem/framework/autosolver/normal.hpp"

#include <cmath>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace autosolver {

normal::normal(const arma::Col<double>& mean, const double& variance)
    : mean(mean), variance(mean.n_elem) {
  this->variance.fill(variance);
}

normal::normal(const arma::Col<double>& mean, const arma::Col<double>& variance)
    : mean(mean), variance(variance) {
  if (mean.n_elem != variance.n_elem) {
    throw error_debug("Distribution Mean and Variance not same elements");
  }
}

arma::Col<double> normal::draw(const index_column& which, Random* generator) const {
  arma::Col<double> z;
  draw(which, generator, z);
  return z;
}

void normal::draw(const index_column& which, Random* generator, arma::Col<double>& z) const {
  if (!generator) throw error_debug("Normal draw without a generator.");
  // Checked before the first random value, so a bad index leaves the generator where it was;
  // `max()` needs at least one element.
  if (!which.is_empty() && which.max() >= mean.n_elem) {
    throw error_debug("Normal draw of an element beyond the distribution.");
  }
  // All standard normal values first, in order, then the transformation.
  if (z.n_elem != which.n_elem) z.set_size(which.n_elem);
  for (double& v : z) v = generator->rnorm();
  for (arma::uword i = 0; i < which.n_elem; ++i) {
    // An index listed twice gets two separate draws. Mean 2, variance 9 and z = -1 give 2 - 3 =
    // -1.
    z(i) = mean(which(i)) + z(i) * std::sqrt(variance(which(i)));
  }
}

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
