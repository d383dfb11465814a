#include "sem/models/normal.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

// Model-fit likelihood and shared-parameter records.
arma::Col<double> Normal::marginal_logLiklihood(const arma::Mat<double>&) const {
  throw error_debug("Normal::marginal_logLiklihood is not available.");
}

double Normal::betaCovB(const arma::Mat<double>&, const unsigned&) const {
  throw error_debug("Normal::betaCovB is not available.");
}

estimator::constraint Normal::constraint(const parameter_type&, const unsigned&,
                                         const unsigned&) {
  throw error_debug("Normal::constraint is not available.");
}

}  // namespace sem
}  // namespace velto
