#ifndef VELTO_MANIFEST_MI_HPP
#define VELTO_MANIFEST_MI_HPP

#include <armadillo>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "manifest/cluster_rows.hpp"
#include "manifest/data.hpp"
#include "manifest/level.hpp"

namespace velto {

class Summary;

namespace manifest {

/// The fully conditional imputation engine of one chain. Y is the working
/// matrix: column 0 the intercept, column j + 1 the data column `varCols[j]`.
/// Levels are numbered 1 (records) ... `nLevels`; identifier column k,
/// innermost first, defines the clusters of level k + 2. Built on the main
/// thread, then driven by its chain's thread only.
class MI {
 public:
  using uword = arma::uword;

  /// n x q: the identifier values, `data` columns `idCols`.
  arma::Mat<double> ids;
  /// One Level per level with an incomplete variable, ascending.
  std::vector<Level> levels;
  /// The data matrix as given, NaN for missing.
  arma::Mat<double> data;
  /// Data column of every incomplete nominal variable, ascending.
  arma::Col<int> nomCols;
  /// Data column of every nominal variable, ascending.
  arma::Col<int> allNomCols;
  /// Per entry of `nomCols`, its dummy positions among the imputation columns.
  std::vector<arma::Col<uword>> nomDummyPos;
  /// Per entry of `nomCols`, its categories ascending.
  std::vector<arma::Col<double>> nomCategories;
  /// Per entry of `allNomCols`, its categories ascending.
  std::vector<arma::Col<double>> allNomCategories;
  /// Data columns of the identifiers, innermost first.
  arma::Col<uword> idCols;
  /// Positions among the imputation columns of the continuous and ordinal columns.
  arma::Col<uword> contOrdPos;
  /// Cluster-level screening threshold.
  double iccCutoff = 0.01;
  /// Per level 1 ... `nLevels`: 1 when an incomplete column lives there.
  std::vector<int> levelFlags;
  /// Y columns with a missing cell, ascending.
  arma::Col<uword> missCols;
  /// Level of every Y column.
  arma::Col<int> levelOf;
  /// Per column of the cluster-mean matrix, the imputation-column position of its source.
  arma::Col<uword> meanSource;
  /// Y with its cluster-level aggregates: the current completed data.
  Data dataStore;
  /// The cluster-mean matrix with its aggregates (cluster-mean mode 1 only).
  Data meansStore;
  /// The engine's own copy of the chain's generator.
  std::shared_ptr<Random> rng;
  /// Per identifier column, the rows of each cluster, ascending identifier value.
  std::vector<ClusterSets> clusterRows;
  /// Clusters per identifier column.
  std::vector<int> nClusters;
  /// {0}: the Y column of the intercept.
  arma::Col<uword> interceptCol;
  /// Per entry of `missCols`, its missing rows.
  std::vector<arma::Col<uword>> missRows;
  /// 0 without cluster-mean predictors (`noclmean`, `nomean`), 1 with (`manifest`).
  int clusterMeanMode = 0;
  int ranEffPrior = 2;
  int resVarPrior = 2;
  /// Data columns of the imputation variables.
  arma::Col<uword> varCols;
  /// Cluster-specific level-1 residual variances.
  bool heterogeneous = false;
  /// Coefficients from each variable's observed rows instead of Gibbs.
  bool mice = false;
  /// Type code per Y column: 0 intercept and continuous, 1 ordinal, data column + 3 nominal.
  arma::Col<int> types;
  /// True until the first iteration has ended.
  bool firstPass = true;
  /// Per Y column, per cluster level above its own: 1 kept, 0 screened out.
  std::vector<std::vector<int>> iccKeep;
  /// Per identifier column, per Y column: 1 used at that level, 0 screened out.
  std::vector<arma::Col<uword>> levelUse;
  /// Per Y column, its variance components from its own level up.
  std::vector<std::vector<double>> varComps;
  int nLevels = 1;

  MI(const arma::Mat<double>& dataMatrix, const Random& generator, const arma::Col<uword>& idCols,
     const arma::Col<uword>& varCols, const arma::Col<int>& typeCodes,
     const int& clusterMeanMode, const int* priors, const bool& heterogeneous, const bool& mice,
     const double& iccCutoff);
  ~MI();
  MI(const MI&) = delete;
  MI& operator=(const MI&) = delete;

  /// One iteration: every level from the lowest up draws its samplers, with
  /// its matrix refreshed from the records before and spread down after.
  void impute();
  /// At a tuning point of the burn-in: every ordinal sampler's threshold
  /// proposal adapts its scale and covariance; they change nowhere else.
  void adaptThresholds();
  /// Every sampler's parameters, level by level from the lowest; fixed length.
  arma::Mat<double> getParams() const;
  /// The first `nCols` data columns with the current imputations: columns
  /// `outCols` receive the continuous and ordinal imputation columns in
  /// order, each incomplete nominal column its categories back.
  arma::Mat<double> getData(arma::Col<unsigned long long> outCols, int nCols) const;
  /// Row k of the result is 0 for a row of zeros of `dummies` and k for a
  /// row whose k-th dummy is 1.
  static arma::Mat<double> convertDM(const arma::Mat<double>& dummies);
  /// Per level, its Y columns.
  std::vector<std::vector<int>> getY() const;

  /// The cluster-mean predictors of variable i of the level at position a;
  /// empty in mode 0 and at the top level.
  arma::Col<uword> getM(int a, int i) const;

  // Set-up checks and printed output. `names` is the run's name list, one
  // name per data column; the printers write to an open stream and leave
  // opening, checking and closing it to the caller.

  /// Refuses data that cannot be imputed: no incomplete variable, linearly
  /// dependent working columns, and under MICE clusters without an observed
  /// value or variables with no more complete cases than coefficients.
  void checkMiss(const std::vector<std::string>& names) const;
  /// Queues one warning naming the variables screened out as predictors at
  /// a cluster level; nothing when none was.
  void printWarn(const std::vector<std::string>& names) const;
  /// The data information and the variables of the imputation model.
  void printVarInfo(FILE* out, std::vector<std::string> names) const;
  /// The printed name of data column `index` of type code `code`; for a
  /// dummy column with `category` >= 1, "name#category".
  std::string getName(int index, int code, int category,
                      const std::vector<std::string>& names) const;

  /// One label list per incomplete variable, in parameter-vector order.
  std::vector<std::vector<std::string>> parameterNames(std::vector<std::string> names) const;
  /// The numbered parameter labels, grouped per incomplete variable.
  void printParameterLabels(FILE* out, const std::vector<std::string>& names) const;
  /// The label file: the road line, then one line per parameter.
  void printParameterLabelsFile(FILE* out, const std::vector<std::string>& names) const;
  /// One table of `summary` rows per incomplete variable; the rows are the
  /// parameters in the order of `getParams`.
  void printCovariates(FILE* out, std::vector<std::string> names, const Summary& summary) const;

 private:
  /// The name of working column c >= 1 (its category 0).
  std::string columnName(uword c, const std::vector<std::string>& names) const;

  // Set-up steps of the constructor.
  void findLevel(const arma::Mat<double>& Y);
  void findMissi(const arma::Mat<double>& Y);
  arma::Mat<double> convertID(int u) const;
  void nominalSetup();
  void checkMns(arma::Mat<double> Y);
  void createMeans(const arma::Mat<double>& Y);
};

}  // namespace manifest
}  // namespace velto

#endif
