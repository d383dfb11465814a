/*
 * Adds up the log-likelihood columns of a list of model terms, element by element, so that the
 * model drawing a shared quantity gets a single value per row or cluster.
 */
#include "sem/framework/likelihood.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace estimator {

arma::Col<double> likelihood::logLiklihood(const arma::Mat<double>& data,
                                           const int& level) const {
  if (empty()) return arma::Col<double>();
  arma::Col<double> sum = front()(data, level);
  for (std::size_t k = 1; k < size(); ++k) {
    const arma::Col<double> term = (*this)[k](data, level);
    // Checked by hand so that the error can name the term that disagrees, before the sum is
    // touched.
    if (term.n_elem != sum.n_elem) {
      throw error_debug("Likelihood term " + std::to_string(k) + " gives " +
                        std::to_string(term.n_elem) + " values where the first gives " +
                        std::to_string(sum.n_elem) + ".");
    }
    sum += term;
  }
  return sum;
}

}  // namespace estimator
}  // namespace sem
}  // namespace velto
