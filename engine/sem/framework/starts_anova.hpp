#ifndef VELTO_SEM_FRAMEWORK_STARTS_ANOVA_HPP
#define VELTO_SEM_FRAMEWORK_STARTS_ANOVA_HPP

#include <armadillo>

#include <vector>

#include "sem/framework/cluster.hpp"

namespace velto {
namespace sem {
namespace sem {

/// The nested analysis of variance of a complete column over the levels of a
/// cluster view.
struct level_anova {
  /// MS_0 (within the clusters of the first higher level) up to MS_L (between
  /// the clusters of the highest level).
  std::vector<double> mean_squares;
  /// The variance of each cluster level, lowest first (L entries).
  std::vector<double> components;
};

/// Decomposes `y` (complete: missing values already filled) over the first
/// `levels` levels above the view. For the data-row view `y` is read at every
/// row; above the data rows at the view's unit rows, grouped by the view's
/// unit-to-cluster maps. Cluster sizes are the mean number of units of the
/// level below, so balanced data give the classical nested mean squares.
/// `grand_mean` is the mean of the data-row column; above the data rows the
/// mean of the unit values takes its place. `error_debug` when the view has
/// fewer levels than asked for.
level_anova decomposeVariance(const arma::Col<double>& y, const double& grand_mean,
                              const estimator::cluster& cluster, const int& levels);

}  // namespace sem
}  // namespace sem
}  // namespace velto

#endif
