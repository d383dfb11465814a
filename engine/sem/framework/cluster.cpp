/*
 * Maps each cluster to the positions of its entries and hands them out as views into one shared
 * column. Construction lays the clusters' positions end to end and records a start and a count for
 * each; lookups by level and cluster then only slice that column. Cluster numbers in lookups are
 * places in the `clusters` argument, not identifiers.
 */
#include "sem/framework/cluster.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace estimator {

cluster::selector::selector() : rows(std::make_shared<arma::Col<arma::uword>>()) {}

cluster::selector::selector(const arma::vec& ids, const arma::vec& clusters) {
  // Sorting the positions by identifier once finds every cluster's entries by
  // bisection, instead of a pass over all entries per cluster. A stable sort
  // keeps each cluster's positions ascending.
  std::vector<arma::uword> order;
  order.reserve(ids.n_elem);
  for (arma::uword i = 0; i < ids.n_elem; ++i) {
    // NaN compares false with everything, which would break the ordering that the sort and the
    // bisections rely on.
    if (!std::isnan(ids[i])) order.push_back(i);
  }
  const auto by_id = [&ids](arma::uword a, arma::uword b) { return ids[a] < ids[b]; };
  std::stable_sort(order.begin(), order.end(), by_id);

  starts.reserve(clusters.n_elem);
  counts.reserve(clusters.n_elem);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  ranges.reserve(clusters.n_elem);
  std::size_t total = 0;
  for (arma::uword j = 0; j < clusters.n_elem; ++j) {
    const double v = clusters[j];
    std::size_t first = 0;
    std::size_t last = 0;
    // Bisecting for NaN would select every entry, as all comparisons are false; the range stays
    // empty instead.
    if (!std::isnan(v)) {
      const auto lo = std::lower_bound(order.begin(), order.end(), v,
                                       [&ids](arma::uword i, double x) { return ids[i] < x; });
      const auto hi = std::upper_bound(lo, order.end(), v,
                                       [&ids](double x, arma::uword i) { return x < ids[i]; });
      first = static_cast<std::size_t>(lo - order.begin());
      last = static_cast<std::size_t>(hi - order.begin());
    }
    // For ids 2, 1, 2, NaN and clusters 1, 2, 3, `order` is 1, 0, 2 and the ranges are [0, 1), [1,
    // 3) and [3, 3). Starts become 0, 1, 3 and counts 1, 2, 0. An identifier without entries keeps
    // its place with count 0, and one listed twice gets its positions twice.
    ranges.emplace_back(first, last);
    starts.push_back(static_cast<int>(total));
    counts.push_back(static_cast<int>(last - first));
    total += last - first;
  }

  // Allocated once, after the loop has summed the counts; the copying follows cluster order so
  // that it matches `starts`.
  rows = std::make_shared<arma::Col<arma::uword>>(total);
  arma::uword* out = rows->memptr();
  for (const auto& range : ranges) {
    out = std::copy(order.begin() + static_cast<std::ptrdiff_t>(range.first),
                    order.begin() + static_cast<std::ptrdiff_t>(range.second), out);
  }
}

// The view refers to the selector's own column, so it must not outlive that column.
const arma::subview_col<arma::uword> cluster::selector::operator[](const arma::uword& k) const {
  if (k >= counts.size()) {
    throw error_debug("Cluster " + std::to_string(k) + " does not exist; the selector has " +
                      std::to_string(counts.size()) + " clusters.");
  }
  const auto start = static_cast<arma::uword>(starts[k]);
  const auto count = static_cast<arma::uword>(counts[k]);
  if (count == 0) {
    // An empty view of an empty column would bind a null element; take it of
    // a column that has one.
    static const arma::Col<arma::uword> one(1, arma::fill::zeros);
    return one.head(0);
  }
  // The last index is inclusive: start 1 and count 2 give rows 1 to 2. A count of 0 would wrap
  // below the start, so it returns earlier.
  return rows->rows(start, start + count - 1);
}

const arma::subview_col<arma::uword> cluster::sel(const int& level, const int& k) const {
  // Negative values are rejected before the casts to unsigned would turn them into huge ones. The
  // upper limit of `k` is left to the selector.
  if (level < 0 || static_cast<std::size_t>(level) >= selectors.size() || k < 0) {
    throw error_debug("Cluster " + std::to_string(k) + " of level " + std::to_string(level) +
                      " does not exist; the view has " + std::to_string(selectors.size()) +
                      " levels above it.");
  }
  return (*selectors[static_cast<std::size_t>(level)])[static_cast<arma::uword>(k)];
}

// Gives the lowest position in the cluster, since positions are stored in ascending order.
std::uint32_t cluster::sel0(const int& level, const int& k) const {
  const arma::subview_col<arma::uword> units = sel(level, k);
  if (units.n_elem == 0) {
    throw error_debug("Cluster " + std::to_string(k) + " of level " + std::to_string(level) +
                      " has no units.");
  }
  return static_cast<std::uint32_t>(units[0]);
}

}  // namespace estimator
}  // namespace sem
}  // namespace velto
