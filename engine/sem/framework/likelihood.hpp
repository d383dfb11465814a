#ifndef VELTO_SEM_FRAMEWORK_LIKELIHOOD_HPP
#define VELTO_SEM_FRAMEWORK_LIKELIHOOD_HPP

#include <armadillo>

#include <functional>
#include <vector>

namespace velto {
namespace sem {
namespace estimator {

/// One log-likelihood term: (data, level) to one value per data row (level 0)
/// or per cluster of the level.
using likelihood_function =
    std::function<arma::Col<double>(const arma::Mat<double>&, const int&)>;

/// The log-likelihood terms of the models that depend on one quantity, handed
/// to the model that draws it.
class likelihood : public std::vector<likelihood_function> {
 public:
  using std::vector<likelihood_function>::vector;

  /// The element-wise sum of every term's column, in list order; empty for an
  /// empty list. `error_debug` when the terms' lengths differ.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const;
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
