#ifndef VELTO_MANIFEST_LEVEL_HPP
#define VELTO_MANIFEST_LEVEL_HPP

#include <armadillo>

#include <vector>

#include "manifest/cluster_rows.hpp"
#include "manifest/nom_var.hpp"
#include "manifest/ord_var.hpp"
#include "manifest/var.hpp"

namespace velto {
namespace manifest {

class MI;

/// The incomplete variables of one level of the engine, the clusters of every
/// level above in this level's rows, and, in cluster-mean mode `manifest`,
/// where each variable's cluster means lie in the means store. Variables are
/// numbered continuous first, then ordinal, then nominal.
class Level {
 public:
  using uword = arma::uword;

  /// The owning engine; not owned.
  MI& mi;
  /// The continuous samplers, in creation order; the ordinal and then the
  /// nominal samplers follow them in the variable order.
  std::vector<Var> vars;
  std::vector<OrdVar> ordVars;
  std::vector<NomVar> nomVars;
  /// Per variable, the positions of its own cluster means; empty in mode 0.
  std::vector<arma::Col<uword>> ownMeanCols;
  /// Per variable, the positions of its cluster-mean predictors; empty in mode 0.
  std::vector<arma::Col<uword>> meanPredCols;
  /// The variable being drawn during a pass in mode `manifest`.
  int meanCursor = 0;
  /// Per level above (nearest first), the rows of this level in each cluster.
  std::vector<ClusterSets> clusters;
  /// Per level above, its number of clusters.
  std::vector<int> clusterCounts;
  int levelsAbove = 0;
  /// The level number, 1 = records.
  int level = 0;

  /// The level at position a (level number a + 1) of `engine`; `ids` holds the
  /// identifiers of the levels above in this level's rows, nearest first.
  Level(MI& engine, int a, arma::Mat<double> ids);
  Level(Level&&) = default;
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  Level& operator=(Level&&) = delete;

  /// One pass: every sampler draws its model and imputes into this level's
  /// matrix. The threshold moves are tuned only at the chain's tuning points
  /// (`MI::adaptThresholds`).
  void oneRep();
  /// Under MICE, the first data column of every variable with no more
  /// observed rows than coefficients; empty under Gibbs.
  std::vector<int> checkMICE() const;
  /// Under MICE, the first data column of every variable whose predictors are
  /// linearly dependent among its observed rows; empty under Gibbs.
  std::vector<int> checkMICERank() const;

  /// Per continuous and ordinal sampler its data column, then every data
  /// column of each nominal sampler.
  std::vector<int> getY() const;
  /// The parameters of every sampler, stacked in variable order.
  arma::Mat<double> getParam() const;
  arma::uword paramCount() const;
  /// Writes `getParam()` from `out` on.
  void writeParams(double* out) const;
  arma::Col<uword> getX(const int& i) const { return var(i).getX(); }
  std::vector<arma::Col<uword>> getZ(const int& i) const { return var(i).getZ(); }
  int getBCount(const int& i) const { return var(i).getBCount(); }
  int getTCount(const int& i) const { return var(i).getTCount(); }
  int getNCount(const int& i) const { return static_cast<int>(var(i).yCols.n_elem); }
  double getMissingDataRate(const int& i) const { return var(i).getMissingDataRate(); }

  /// Appends the mean positions of the variable with data columns `cols`.
  void setMnVec(arma::Col<uword> cols);
  /// The current means of the columns `cols` of this level's matrix M at every
  /// level above, one row per row of M, column i * `levelsAbove` + b for the
  /// i-th column at the b-th level above.
  arma::Mat<double> updateMeans(const arma::Mat<double>& M, arma::Col<uword> cols) const;
  /// Every entry of `ownMeanCols`, variable after variable.
  std::vector<int> getYmns() const;

 private:
  /// The sampler of variable index i.
  const Var& var(const int& i) const;
  /// Every sampler as its Var part, in variable order.
  std::vector<const Var*> samplers() const;
};

}  // namespace manifest
}  // namespace velto

#endif
