#ifndef VELTO_SEM_FRAMEWORK_CLUSTER_HPP
#define VELTO_SEM_FRAMEWORK_CLUSTER_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <vector>

namespace velto {
namespace sem {
namespace estimator {

/// The level structure as one model level sees it. The sampler of a chain
/// owns every table; a view only points into them, so copies are cheap and
/// stay valid as long as the sampler lives. Per-level lists run over the
/// levels above the view's own, lowest first (higher level 0 is the one just
/// above).
class cluster {
 public:
  /// Units grouped by cluster: the positions of every cluster's units, stored
  /// cluster after cluster in one column that all copies share.
  class selector {
   public:
    std::vector<int> starts;  ///< position of each cluster's first entry in `rows`
    std::vector<int> counts;  ///< number of entries of each cluster
    std::shared_ptr<arma::Col<arma::uword>> rows;

    /// No clusters.
    selector();
    /// Groups the positions of `ids` by the values of `clusters`, in that
    /// order; within a cluster the positions ascend. A value that no entry of
    /// `ids` carries (NaN included) gets no entries.
    selector(const arma::vec& ids, const arma::vec& clusters);

    /// The positions of cluster k, a view into the shared column; `error_debug`
    /// for k at or beyond the number of clusters.
    const arma::subview_col<arma::uword> operator[](const arma::uword& k) const;
    /// Number of clusters.
    arma::uword size() const { return counts.size(); }
  };

  /// Representative data row of every unit; empty when the units are the data
  /// rows themselves.
  const arma::Col<arma::uword>* rows = nullptr;
  /// Per higher level, the cluster of each unit (for the data-row view: of
  /// each data row).
  std::vector<const arma::Col<arma::uword>*> parents;
  /// Per level, the cluster of each data row; above the data rows the list
  /// starts with the view's own level.
  std::vector<const arma::Col<arma::uword>*> row_index;
  /// Per higher level, its number of clusters.
  std::vector<const unsigned*> counts;
  /// Per higher level, the units grouped by cluster of that level.
  std::vector<const selector*> selectors;
  /// Number of units of the view's own level.
  int n_units = 0;

  /// The units of cluster k of higher level `level`; `error_debug` for a
  /// level or cluster the view does not have.
  const arma::subview_col<arma::uword> sel(const int& level, const int& k) const;
  /// The first unit of cluster k of higher level `level`; `error_debug` as
  /// `sel`, and for a cluster without units.
  std::uint32_t sel0(const int& level, const int& k) const;
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
