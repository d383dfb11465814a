#ifndef VELTO_EVALUATE_CLUSTER_INDEX_HPP
#define VELTO_EVALUATE_CLUSTER_INDEX_HPP

#include <vector>

#include <armadillo>

namespace velto {
namespace evaluate {

/// The rows of a column grouped by cluster identifier, built once so that
/// cluster statistics take one pass over the data whatever the number of
/// clusters. Rows with equal identifiers (exact equality) form a cluster;
/// each cluster lists its rows in data order (the order of the clusters
/// themselves is unspecified). Rows whose identifier is missing belong to no
/// cluster.
class cluster_index {
 public:
  explicit cluster_index(const arma::vec& id);

  arma::uword n_clusters() const { return bounds_.n_elem - 1; }
  /// Number of rows of cluster k.
  arma::uword size(arma::uword k) const { return bounds_[k + 1] - bounds_[k]; }
  /// Pointer to the row numbers of cluster k, `size(k)` of them.
  const arma::uword* rows(arma::uword k) const { return order_.memptr() + bounds_[k]; }
  /// Rows of the largest cluster; 0 when there is none.
  arma::uword largest() const { return largest_; }
  /// Rows whose identifier is missing, ascending.
  const arma::uvec& unassigned() const { return unassigned_; }

  /// A result column of n rows, missing in the rows that belong to no
  /// cluster; the caller writes every other row.
  arma::vec result(arma::uword n) const {
    arma::vec out(n);
    out.elem(unassigned_).fill(arma::datum::nan);
    return out;
  }

  /// Visits the clusters one by one: gathers the values of `x` in each
  /// cluster's rows, in data order, and calls visit(rows, values) with the row
  /// numbers and those values. `values` aliases one buffer sized for the
  /// largest cluster, so the per-cluster work allocates nothing; the visitor
  /// may reorder it, and it is valid only during the call.
  template <class Visit>
  void gather(const arma::vec& x, Visit visit) const {
    arma::vec buffer(largest_);
    for (arma::uword k = 0; k < n_clusters(); ++k) {
      const arma::uword n = size(k);
      const arma::uword* cluster_rows = rows(k);
      for (arma::uword j = 0; j < n; ++j) buffer[j] = x[cluster_rows[j]];
      arma::vec values(buffer.memptr(), n, false, true);
      visit(cluster_rows, values);
    }
  }

 private:
  void set_bounds(const std::vector<arma::uword>& counts);

  arma::uvec order_;       // rows with an identifier, cluster after cluster
  arma::uvec bounds_;      // cluster k is order_[bounds_[k], bounds_[k + 1])
  arma::uvec unassigned_;
  arma::uword largest_ = 0;
};

}  // namespace evaluate
}  // namespace velto

#endif
