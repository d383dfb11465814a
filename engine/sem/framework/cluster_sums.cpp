/*
 * Adds up per-unit values within the clusters of a higher level, turning one entry per unit into
 * one per cluster, and refuses a view whose tables do not fit the values.
 */
#include "sem/framework/cluster_sums.hpp"

#include <string>
#include <utility>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace estimator {

arma::Col<double> sum_by_level(const cluster& view, arma::Col<double> values,
                               const unsigned& own_level, const int& level, const char* model) {
  if (level <= static_cast<int>(own_level)) return values;
  const arma::uword n = values.n_elem;
  // Higher levels are indexed from the one just above the model's own: own level 1 and `level` 3
  // give m = 1. The early return keeps this unsigned subtraction from wrapping.
  const std::size_t m = static_cast<std::size_t>(level) - own_level - 1;
  if (m >= view.parents.size() || m >= view.counts.size() || view.parents[m] == nullptr ||
      view.parents[m]->n_elem != n) {
    throw error_debug("Level " + std::to_string(level) + " gives no cluster of every row of the " +
                      model + " model.");
  }
  const arma::uword n_clusters = *view.counts[m];
  const arma::uword* cluster_of = view.parents[m]->memptr();
  // Starting from zeros, a cluster without units keeps the sum 0.
  arma::Col<double> sums(n_clusters, arma::fill::zeros);
  for (arma::uword i = 0; i < n; ++i) {
    if (cluster_of[i] >= n_clusters) {
      throw error_debug("Row " + std::to_string(i) + " belongs to cluster " +
                        std::to_string(cluster_of[i]) + " of " + std::to_string(n_clusters) + ".");
    }
    sums[cluster_of[i]] += values[i];
  }
  return sums;
}

}  // namespace estimator
}  // namespace sem
}  // namespace velto
