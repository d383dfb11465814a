#include "sem/models/normal.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

// Conditional likelihood of the outcome.
arma::Col<double> Normal::logLiklihood(const arma::Mat<double>&, const int&) const {
  throw error_debug("Normal::logLiklihood(data, level) is not available.");
}

double Normal::logLiklihood(const arma::Mat<double>&) const {
  throw error_debug("Normal::logLiklihood(data) is not available.");
}

}  // namespace sem
}  // namespace velto
