// The conditional and marginal likelihoods of a regression model read from
// the chain's data matrix, as the model set asks for them.
#include <string>

#include "core/error.hpp"
#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem {

// A model with a residual block answers with zeros and evaluates no likelihood, but the vector
// still has one entry per unit of the requested level.
arma::Col<double> RegressionCore::unit_logLiklihood(const arma::Mat<double>& data,
                                                    const int& level) const {
  if (multi) {
    if (level > static_cast<int>(own_level)) {
      const std::size_t m = static_cast<std::size_t>(level) - own_level - 1;
      // With own_level 0, level 1 reads `counts[0]`. The test comes before the pointer at m is
      // followed.
      if (m >= clusters.counts.size()) {
        throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
      }
      return arma::Col<double>(*clusters.counts[m], arma::fill::zeros);
    }
    return arma::Col<double>(static_cast<arma::uword>(clusters.n_units), arma::fill::zeros);
  }
  arma::Mat<double> buffer;
  return compute_logLiklihood(model_rows(data, buffer), level);
}

arma::Col<double> RegressionCore::unit_marginal_logLiklihood(const arma::Mat<double>& data) const {
  if (multi) {
    // Marginal values are per cluster of the highest level, the last entry of `counts`, or per
    // unit when the model has no levels above it.
    const arma::uword n = clusters.counts.empty()
                              ? static_cast<arma::uword>(clusters.n_units)
                              : static_cast<arma::uword>(*clusters.counts.back());
    return arma::Col<double>(n, arma::fill::zeros);
  }
  // `model_rows` may place its result in this buffer, which therefore has to live until the
  // likelihood is computed.
  arma::Mat<double> buffer;
  return compute_marginal_logLiklihood(model_rows(data, buffer));
}

}  // namespace sem
}  // namespace velto
