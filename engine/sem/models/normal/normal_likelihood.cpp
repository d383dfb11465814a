#include "sem/models/normal/normal.hpp"

namespace velto {
namespace sem {

// Conditional likelihood of the outcome.
arma::Col<double> Normal::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  return unit_logLiklihood(data, level);
}

double Normal::logLiklihood(const arma::Mat<double>& data) const {
  return compute_LL_node(0.0, data);
}

}  // namespace sem
}  // namespace velto
