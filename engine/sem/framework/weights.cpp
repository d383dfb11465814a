/*
 * Turns a raw matrix of sampling weights into one normalised column per level and one combined
 * weight per data row. Without a higher level, the single column scaled to the row count serves as
 * both. With one, row weights are first rescaled inside their clusters, then multiplied by the
 * normalised cluster weight and a common factor. Weights are checked before they are summed, and
 * sums before they divide.
 */
#include "sem/framework/weights.hpp"

#include <cmath>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace estimator {

namespace {

// A negative or infinite weight, or a group of weights summing to 0, would
// spread NaN through every weighted draw.
const char* const bad_weights =
    "ERROR: Sampling weights must be finite and not negative, and the weights\n"
    "       of every cluster must have a positive sum.";

void check_weight(const double& w) {
  if (!std::isfinite(w) || w < 0.0) throw error(bad_weights);
}

void check_sum(const double& s) {
  // Written as a negated comparison so that a NaN sum is refused too.
  if (!(s > 0.0) || !std::isfinite(s)) throw error(bad_weights);
}

}  // namespace

weights::weights(const cluster& rows, const arma::Mat<double>& W) {
  const std::size_t higher = rows.selectors.size();
  if (W.n_cols != higher + 1) throw error_debug("Improper weights.");
  if (rows.counts.size() < higher || rows.parents.size() < higher) {
    throw error_debug("The cluster view lacks the tables of its higher levels.");
  }
  const auto n = static_cast<double>(W.n_rows);

  if (higher == 0) {
    arma::Col<double> w = W.col(0);
    w.for_each(check_weight);
    const double s = arma::accu(w);
    check_sum(s);
    // With weights 1 and 3, n is 2 and s is 4, which gives 0.5 and 1.5.
    w.for_each([&](double& x) { x = x * n / s; });
    level_weights.push_back(w);
    combined = w;
    return;
  }

  // Row weights, rescaled within each cluster of the first higher level.
  arma::Col<double> row_weights = W.col(0);
  row_weights.for_each(check_weight);
  const cluster::selector& first = *rows.selectors[0];
  const unsigned n_first = *rows.counts[0];
  for (unsigned k = 0; k < n_first; ++k) {
    const arma::subview_col<arma::uword> members = first[k];
    // An empty cluster has nothing to scale, and its sum of 0 would fail the check below.
    if (members.n_elem == 0) continue;
    double s = 0.0;
    for (const arma::uword r : members) s += row_weights[r];
    check_sum(s);
    const double factor = static_cast<double>(members.n_elem) / s;
    for (const arma::uword r : members) row_weights[r] *= factor;
  }
  level_weights.push_back(row_weights);

  // One weight per cluster of each higher level, from the cluster's first row.
  for (std::size_t h = 0; h < higher; ++h) {
    const unsigned m = *rows.counts[h];
    arma::Col<double> w(m);
    for (unsigned j = 0; j < m; ++j) {
      w[j] = W(rows.sel0(static_cast<int>(h), static_cast<int>(j)), h + 1);
      check_weight(w[j]);
    }
    const double s = arma::accu(w);
    check_sum(s);
    w *= static_cast<double>(m) / s;
    level_weights.push_back(w);
  }

  if (level_weights.size() != 2) throw error_debug("Too many levels.");

  const arma::Col<double>& cluster_weights = level_weights[1];
  // H is what the products sum to before the last scaling. Clusters of 1 and 3 rows with weights
  // 0.5 and 1.5 give H = 5, so unit row weights become 0.4 and three times 1.2, which sum to n =
  // 4.
  double H = 0.0;
  for (unsigned k = 0; k < n_first; ++k) {
    H += cluster_weights[k] * static_cast<double>(first.counts[k]);
  }
  check_sum(H);
  const arma::Col<arma::uword>& parent = *rows.parents[0];
  combined.set_size(row_weights.n_elem);
  for (arma::uword i = 0; i < row_weights.n_elem; ++i) {
    combined[i] = row_weights[i] * cluster_weights[parent[i]] * n / H;
  }
}

}  // namespace estimator
}  // namespace sem
}  // namespace velto
