#ifndef VELTO_SEM_FRAMEWORK_WEIGHTS_HPP
#define VELTO_SEM_FRAMEWORK_WEIGHTS_HPP

#include <armadillo>

#include <vector>

#include "sem/framework/cluster.hpp"

namespace velto {
namespace sem {
namespace estimator {

/// Sampling weights normalised once per chain. Row weights sum to the number
/// of rows of every cluster, cluster weights to the number of clusters, and
/// the combined per-row weights to the number of data rows. At most one
/// cluster level is supported.
class weights {
 public:
  /// The row weights, then one weight per cluster of each higher level.
  std::vector<arma::Col<double>> level_weights;
  /// One weight per data row.
  arma::Col<double> combined;

  /// No weights set.
  weights() = default;
  /// Normalises `W` (one row per data row; the row weights first, then one
  /// column per higher level of `rows`, read at each cluster's first row).
  /// `rows` is the view of the data rows. `error_debug` "Improper weights."
  /// for the wrong number of columns, "Too many levels." above two levels;
  /// `error` for negative or non-finite weights and clusters or columns whose
  /// weights sum to 0.
  weights(const cluster& rows, const arma::Mat<double>& W);
};

/// What a weighted model sees of the weights: the per-level columns that
/// concern its level and the weights of its own units.
class weight {
 public:
  std::vector<const arma::Col<double>*> level_weights;
  const arma::Col<double>* combined = nullptr;
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
