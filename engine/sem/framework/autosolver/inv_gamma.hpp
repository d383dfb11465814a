#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_INV_GAMMA_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_INV_GAMMA_HPP

#include <armadillo>

#include <limits>

namespace velto {
namespace sem {
namespace autosolver {

/// An inverse-gamma conditional; the default (NaN, NaN) starts a fold.
class inv_gamma {
 public:
  double shape = std::numeric_limits<double>::quiet_NaN();
  double scale = std::numeric_limits<double>::quiet_NaN();

  inv_gamma() = default;
  inv_gamma(const double& shape, const double& scale) : shape(shape), scale(scale) {}

  /// The prior pair, whatever came before: bound to its two numbers as the
  /// first factor of a fold.
  static inv_gamma _prior(const arma::Mat<double>& data, const inv_gamma& accumulated,
                          const double& shape, const double& scale);
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
