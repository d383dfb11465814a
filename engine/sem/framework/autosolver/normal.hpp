#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_NORMAL_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_NORMAL_HPP

#include <armadillo>

#include "core/random.hpp"
#include "sem/framework/autosolver/computation.hpp"

namespace velto {
namespace sem {
namespace autosolver {

/// Independent normal conditionals of the elements of a column. Both columns
/// empty is the start value of a fold.
class normal {
 public:
  arma::Col<double> mean;
  arma::Col<double> variance;

  normal() = default;
  /// Every element with the same variance.
  normal(const arma::Col<double>& mean, const double& variance);
  /// Throws `error_debug` when the lengths differ.
  normal(const arma::Col<double>& mean, const arma::Col<double>& variance);

  /// One draw per listed element, in the order listed.
  arma::Col<double> draw(const index_column& which, Random* generator) const;
  /// The same draws written into `values`, resized only when its length
  /// differs.
  void draw(const index_column& which, Random* generator, arma::Col<double>& values) const;
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
