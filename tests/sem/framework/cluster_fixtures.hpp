#ifndef VELTO_TESTS_SEM_FRAMEWORK_CLUSTER_FIXTURES_HPP
#define VELTO_TESTS_SEM_FRAMEWORK_CLUSTER_FIXTURES_HPP

// The level tables of a chain's sampler and the cluster views it hands to its
// models, built from identifier columns the way the sampler builds them, for
// tests that need a model's view of one to three levels.

#include <armadillo>

#include <algorithm>
#include <vector>

#include "sem/framework/cluster.hpp"

namespace velto {
namespace sem_test {

using estimator_cluster = sem::estimator::cluster;
using selector = sem::estimator::cluster::selector;

/// Tables indexed by own level t (0 the data rows, 1 level-2 clusters, 2
/// level-3 clusters). Clusters are numbered in ascending order of their
/// identifier. Views point into the tables, which are therefore not copyable.
struct level_tables {
  unsigned levels = 1;
  arma::uword n_rows = 0;
  std::vector<arma::Col<arma::uword>> parent_index;     ///< L - 1: units of t to clusters of t + 1
  std::vector<selector> unit_selectors;                 ///< L - 1: units of t by cluster of t + 1
  std::vector<selector> row_selectors;                  ///< L - 1: data rows by cluster of t + 1
  std::vector<unsigned> cluster_counts;                 ///< L - 1: clusters of t + 1
  std::vector<arma::Col<arma::uword>> row_cluster;      ///< L: entry 0 empty
  std::vector<arma::Col<arma::uword>> cluster_first_row;  ///< L: entry 0 empty

  /// `ids`: one row per data row, one identifier column per cluster level,
  /// the lowest cluster level first; no columns for a one-level analysis.
  explicit level_tables(const arma::Mat<double>& ids)
      : levels(static_cast<unsigned>(ids.n_cols) + 1), n_rows(ids.n_rows) {
    row_cluster.emplace_back();
    cluster_first_row.emplace_back();
    for (arma::uword j = 0; j + 1 < levels; ++j) {
      const arma::Col<double> row_ids = ids.col(j);
      const arma::Col<double> clusters = arma::unique(row_ids);
      arma::Col<double> unit_ids = row_ids;
      if (j > 0) unit_ids = row_ids.elem(cluster_first_row[j]);
      unit_selectors.emplace_back(unit_ids, clusters);
      cluster_counts.push_back(static_cast<unsigned>(clusters.n_elem));
      parent_index.push_back(number_of(unit_ids, clusters));
      row_selectors.emplace_back(row_ids, clusters);
      row_cluster.push_back(number_of(row_ids, clusters));
      arma::Col<arma::uword> first(clusters.n_elem);
      for (arma::uword k = 0; k < clusters.n_elem; ++k) first[k] = row_selectors.back()[k][0];
      cluster_first_row.push_back(first);
    }
  }
  level_tables(const level_tables&) = delete;
  level_tables& operator=(const level_tables&) = delete;

  /// The view of one model level, by level index (0 the highest level,
  /// L - 1 the data rows).
  estimator_cluster view(int level_index) const {
    const unsigned t = levels - 1 - static_cast<unsigned>(level_index);
    estimator_cluster c;
    c.rows = &cluster_first_row[t];
    if (t == 0 && levels == 1) {
      c.n_units = static_cast<int>(n_rows);
      return c;
    }
    if (t >= 1) c.row_index.push_back(&row_cluster[t]);
    for (unsigned j = t; j + 1 < levels; ++j) {
      if (t >= 1) c.parents.push_back(&parent_index[j]);
      c.row_index.push_back(&row_cluster[j + 1]);
      c.counts.push_back(&cluster_counts[j]);
      c.selectors.push_back(t == 0 ? &row_selectors[j] : &unit_selectors[j]);
    }
    if (t == 0) {
      c.parents = c.row_index;
      c.n_units = static_cast<int>(n_rows);
    } else {
      c.n_units = static_cast<int>(cluster_first_row[t].n_elem);
    }
    return c;
  }

 private:
  static arma::Col<arma::uword> number_of(const arma::Col<double>& values,
                                          const arma::Col<double>& clusters) {
    arma::Col<arma::uword> numbers(values.n_elem);
    for (arma::uword i = 0; i < values.n_elem; ++i) {
      numbers[i] = static_cast<arma::uword>(
          std::lower_bound(clusters.begin(), clusters.end(), values[i]) - clusters.begin());
    }
    return numbers;
  }
};

/// Identifier columns of balanced nested data: `per_cluster[0]` rows in every
/// level-2 cluster, `per_cluster[1]` level-2 clusters in every level-3
/// cluster, and so on up to `top` clusters of the highest level. Identifiers
/// count from 1 in row order.
inline arma::Mat<double> balanced_ids(const std::vector<unsigned>& per_cluster, unsigned top) {
  arma::uword n = top;
  for (const unsigned k : per_cluster) n *= k;
  arma::Mat<double> ids(n, per_cluster.size());
  arma::uword block = 1;
  for (std::size_t j = 0; j < per_cluster.size(); ++j) {
    block *= per_cluster[j];
    for (arma::uword i = 0; i < n; ++i) ids(i, j) = static_cast<double>(i / block + 1);
  }
  return ids;
}

}  // namespace sem_test
}  // namespace velto

#endif
