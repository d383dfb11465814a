#ifndef VELTO_MANIFEST_VAR_HPP
#define VELTO_MANIFEST_VAR_HPP

#include <armadillo>

#include <vector>

#include "core/random.hpp"
#include "manifest/cluster_rows.hpp"
#include "manifest/data_u.hpp"

namespace velto {
namespace manifest {

class Level;
class MI;

/// The imputation model of one incomplete continuous variable at one level: a
/// normal regression on the other columns of the level's matrix (and, in
/// cluster-mean mode `manifest`, on cluster means) with one random intercept
/// per level above, and one residual variance or one per cluster of the level
/// directly above. The root of the ordinal and nominal samplers.
class Var {
 public:
  using uword = arma::uword;

  /// The residual variance(s) of a sampler and their precisions.
  class VarE {
   public:
    /// Per missing row of the sampler, its cluster at the level above (heterogeneous only).
    std::vector<int> misCluster;
    /// Clusters of the level directly above when heterogeneous; 0 otherwise.
    int clusterCount = 0;
    /// The residual-variance prior choice (0 only without cluster identifiers).
    int priorKind = 2;
    std::vector<double> variances;
    arma::Col<double> precisions;
    /// b: scale of the cluster variances' common distribution.
    double priorScale = 1.0;
    /// g = 1 / nu: reciprocal degrees of freedom of that distribution.
    double invDf = 1.0;
    bool heterogeneous = false;

    /// Starts every variance at `s`.
    VarE(const Level& level, const int& prior, const bool& hev, const double& s);

    double get(const int& i) const;
    double getInv(const int& i) const;
    /// The overall residual variance: the mean of the cluster variances when heterogeneous.
    double getO() const;
    /// The variance of each missing row's cluster.
    arma::Col<double> getMis() const;
    void setMis(std::vector<int> clustersOfMissing);
    /// Fixes every variance and precision at 1.
    void setOrd();
    /// Redraws the store from the residuals `e` (indexed as the sampler's
    /// `clusterRows`); returns the last gamma draw.
    double draw(const arma::Col<double>& e, Random* rng, const Level& level, const Var* var);
  };

  const MI* mi = nullptr;
  Random* rng = nullptr;
  arma::Col<uword> missRows;
  /// Per level above, nearest first: the columns with a random coefficient there.
  std::vector<arma::Col<uword>> ranCols;
  arma::Col<uword> predCols;
  /// Columns of the level's cluster-mean matrix entering as further predictors.
  arma::Col<uword> meanCols;
  arma::Col<uword> yCols;
  unsigned interceptPos = 0;
  int nParams = 0;
  /// Per level above, the clusters that enter the draws.
  std::vector<int> nClusters;
  /// Per level above, per cluster: rows of the level (Gibbs) or positions
  /// within `obsRows` (MICE).
  std::vector<ClusterSets> clusterRows;
  arma::Col<double> beta;
  /// Per level above, the random intercepts with their expansion to the rows.
  std::vector<DataU> ranEffects;
  /// Per level above, 1 x 1: the precision of the random intercepts.
  std::vector<arma::Mat<double>> ranPrec;
  VarE resVar;
  arma::Col<uword> obsRows;

  Var(const Level& level, const MI& engine, Random* generator, arma::Col<uword> missing,
      arma::Col<uword> observed, arma::Col<int> columns, std::vector<arma::Col<uword>> randomCols,
      bool hev);
  Var(const Var&) = default;
  Var(Var&&) = default;
  Var& operator=(const Var&) = delete;
  virtual ~Var() = default;

  virtual int getTCount() const { return 0; }
  virtual double getDY() { return 0.0; }
  virtual int getParamCount() const { return nParams; }
  /// Random-intercept variances (nearest level first), the residual
  /// variance, the coefficients.
  virtual arma::Mat<double> getParam() const;
  /// Percent of the level's rows in which the variable is missing.
  virtual double getMissingDataRate() const;

  /// Adds cluster-mean predictors with zero coefficients.
  void updateBs(arma::Col<uword> columns);
  void genCmpClst(const Level& level);
  /// One draw of every parameter, then new imputations into `D`.
  void oneRep(arma::Mat<double>& D, Level& level);
  /// The predicted means `f` of the missing rows plus residual noise.
  arma::Col<double> impute(const arma::Col<double>& f);

  int getBCount() const { return static_cast<int>(beta.n_rows); }
  arma::Col<uword> getX() const { return predCols; }
  arma::Col<uword> getY() const { return yCols; }
  std::vector<arma::Col<uword>> getZ() const { return ranCols; }

  /// The standard normal quantile; outside (0, 1) a debug line on standard
  /// output and 0.0; NaN for NaN.
  static double iPhi(const double& p);

 private:
  // Buffers of one pass, sized at construction (and by `updateBs`) and reused.
  void sizeBuffers();
  const arma::Mat<double>* meansMatrix(const Level& level) const;
  void imputeInto(const arma::Col<double>& means, arma::Col<double>& out);
  /// Points `cols` at the design's columns over the model rows: `predCols`
  /// of D, then `meanCols` of M; under MICE gathered into `X`.
  void designColumns(const arma::Mat<double>& D, const arma::Mat<double>* M, const Level& level);
  /// Under MICE, per predictor column that is another sampler's of this
  /// level, the positions of `obsRows` and of `missRows` that it imputes.
  void findRefreshes(const Level& level);
  /// e = y (by model position) less the random intercepts, `XtX` = X'WX and `Xte` = X'We (W the
  /// cluster precisions when heterogeneous, else the identity).
  void crossProducts(const double* y, const bool& every);
  /// e -= X beta, then the nearest level's random intercepts added back.
  void subtractFit(const bool& every);
  /// Model positions per block of the design passes.
  static constexpr uword designBlock = 256;
  /// The rows entering the model: every row (Gibbs) or `obsRows` (MICE).
  arma::Col<uword> modelRows;
  /// Per level above, the cluster of every position of `modelRows`.
  std::vector<arma::Col<uword>> positionCluster;
  /// The cluster of the nearest level above of every model position
  /// (`noCluster` for none), and the residual's sum over each.
  arma::Col<uword> nearCluster;
  arma::Col<double> clusterSums;
  /// The design's columns in the data (and means) matrix of the pass, and
  /// those of the current block.
  std::vector<const double*> cols;
  std::vector<const double*> blockCols;
  std::vector<const double*> weightedCols;
  /// The columns and sums of one row of the products.
  std::vector<const double*> groupCols;
  arma::Col<double> groupSums;
  arma::Mat<double> XtX;
  arma::Col<double> Xte;
  /// The coefficients' covariance, its upper Cholesky root and their mean.
  arma::Mat<double> coefCov;
  arma::Mat<double> coefRoot;
  arma::Col<double> coefMean;
  /// Under MICE: the design at the observed and at the missing rows, the
  /// data matrix they were gathered from, and which of their columns have no
  /// missing value anywhere.
  arma::Mat<double> X;
  arma::Mat<double> Xmis;
  /// Under MICE: the own column at the observed rows, and per level above
  /// the cluster of each observed and of each missing row (empty when one
  /// has none, or when there are no such rows).
  arma::Col<double> yObs;
  std::vector<arma::Col<uword>> obsCluster;
  std::vector<arma::Col<uword>> misCluster;
  const double* designData = nullptr;
  uword designRows = 0;
  std::vector<bool> completeCol;
  std::vector<bool> refreshed;
  std::vector<arma::Col<uword>> refreshObs;
  std::vector<arma::Col<uword>> refreshMis;
  /// The rows each refreshed position is read from.
  std::vector<arma::Col<uword>> refreshObsFrom;
  std::vector<arma::Col<uword>> refreshMisFrom;
  /// False until the MICE designs are gathered at the current size.
  bool designCurrent = false;
  /// The design position of the intercept when its column holds ones
  /// (`noCluster` otherwise), and a block of ones read in its place.
  uword onesAt = noCluster;
  arma::Col<double> onesBlock;
  arma::Mat<double> tBlock;
  arma::Col<double> wBlock;
  arma::Col<double> wFit;
  arma::Col<double> e;
  arma::Col<double> f;
  arma::Col<double> noise;
  arma::Row<double> z;
};

}  // namespace manifest
}  // namespace velto

#endif
