#ifndef VELTO_SEM_SAMPLER_MCMC_HPP
#define VELTO_SEM_SAMPLER_MCMC_HPP

#include <armadillo>

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/patterns.hpp"
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/variable.hpp"
#include "sem/framework/weights.hpp"
#include "sem/sampler/column_sd.hpp"
#include "sem/sampler/simple_list.hpp"

namespace velto {

class Model;
class ModelList;
class Summary;
namespace model { class waldtest; }  // Wald-test report (printWaldTest)

namespace sem {

/// The complete state of one chain: its generators, its working copy of the
/// data, the level tables (at most three levels), the sampling weights, one
/// covariate model per modelled variable of the covariate side and, once
/// `addOutcomes` has run, the outcome set.
///
/// Per-level tables are indexed by own level t (0 the data rows, 1 level-2
/// clusters, 2 level-3 clusters; `ownLevel` converts from the level index of
/// descriptors and models). Clusters of a level are numbered in ascending
/// order of their identifier value; a cluster's first data row represents it
/// in `data`. Never copied; the views it hands out point into its tables.
class Mcmc {
 public:
  using uword = arma::uword;
  using selector = estimator::cluster::selector;

  /// Run-wide report switches (DEBUG keywords).
  static bool sort_rcorrs;
  static bool print_all_rcorrs;
  static bool print_fixed_values;

  /// The chain's generator, shared with the covariate models and outcome set.
  std::shared_ptr<Random> rng;
  /// Draws residual correlations only; installed by the chain set-up.
  std::shared_ptr<Random> rng_corr;
  /// Data column of every covariate column, variable after variable.
  std::vector<unsigned> covariate_columns;
  /// Identifier columns, lowest cluster level first.
  arma::Col<uword> id_columns;
  /// The working data: imputations, latent values, centred copies, means.
  arma::Mat<double> data;
  /// The given columns before the intercept, missing values as NaN.
  arma::Mat<double> observed;
  std::vector<std::unique_ptr<Variable>> covariate_models;
  /// Per own level: one row per unit, one column per covariate column.
  std::vector<arma::Mat<double>> level_components;
  /// Per covariate column: the own level of its variable.
  arma::Col<int> column_levels;
  /// Per covariate model: its variable's cluster-mean columns.
  std::vector<arma::Col<uword>> latent_mean_columns;
  /// Entry j - 1 for own level j: per covariate column, 1 when it has a
  /// component at that level.
  std::vector<arma::Col<uword>> level_variance;
  SimpleList simple_list;
  /// Per data column: the own level of the values it holds (a cluster-mean
  /// column at its clusters' level); -1 where no variable of the list says.
  std::vector<int> data_column_levels;
  /// The standard deviations of moderators in standard-deviation units that
  /// no covariate model supplies: set by `addSimpleSlopes`, refreshed from
  /// the working data by `computeSimpleSlopes`.
  std::vector<column_sd> simple_sds;
  /// Per covariate column: 1 when its variable is fixed.
  std::vector<unsigned> column_fixed;
  estimator::weights sampling_weights;
  /// Entry j - 1: for every unit of own level j - 1, its own-level-j cluster.
  std::unique_ptr<std::vector<arma::Col<uword>>> parent_index;
  /// Entry j - 1: the units of own level j - 1 grouped by own-level-j cluster.
  std::unique_ptr<std::vector<selector>> unit_selectors;
  /// Entry j - 1: the data rows grouped by own-level-j cluster.
  std::unique_ptr<std::vector<selector>> row_selectors;
  /// Entry j - 1: the number of clusters of own level j.
  std::unique_ptr<std::vector<unsigned>> cluster_counts;
  /// Entry 0 empty; entry j: every data row's own-level-j cluster.
  std::unique_ptr<std::vector<arma::Col<uword>>> row_cluster;
  /// Entry 0 empty; entry j: the first data row of every own-level-j cluster.
  std::unique_ptr<std::vector<arma::Col<uword>>> cluster_first_row;
  /// The outcome set; null until `addOutcomes`, and without models.
  std::unique_ptr<Estimator> outcomes;
  /// Own column of every modelled nominal variable of the covariate side.
  std::vector<unsigned> nominal_columns;
  /// Their category codes, parallel to `nominal_columns`.
  std::vector<arma::Col<double>> nominal_categories;
  patterns missing_patterns;
  /// Number of levels, 1 to 3.
  unsigned levels;

  /// Builds the sampler of one chain from the variables, the data (rows x
  /// variables, NaN missing) and the identifier columns, lowest level first.
  /// Neither the list, the data nor the generator are kept or changed.
  Mcmc(const VariableList& list, const arma::Mat<double>& data,
       const arma::Col<uword>& id_columns, const Random& rng,
       const int& covariate_prior, const double& icc_cutoff);
  /// The identifier columns are those of `VariableList::id()`.
  Mcmc(const VariableList& list, const arma::Mat<double>& data,
       const Random& rng, const int& covariate_prior, const double& icc_cutoff);
  /// A generator seeded with `seed` on stream 0, start pair (1, 0).
  Mcmc(const VariableList& list, const arma::Mat<double>& data,
       const arma::Col<uword>& id_columns, const int& seed,
       const int& covariate_prior, const double& icc_cutoff);
  Mcmc(const VariableList& list, const arma::Mat<double>& data,
       const int& seed, const int& covariate_prior, const double& icc_cutoff);
  /// The start pair follows the start dispersion.
  Mcmc(const VariableList& list, const arma::Mat<double>& data,
       const int& seed, const int& covariate_prior, const double& icc_cutoff,
       const double& dispersion);

  Mcmc(const Mcmc&) = delete;
  Mcmc& operator=(const Mcmc&) = delete;
  /// The outcome set (whose links call into the covariate models) goes first.
  ~Mcmc();

  /// The cluster view of the level with this level index (0 the highest).
  estimator::cluster clusters(const int& level_index) const;
  /// The sampling-weight view of the level with this level index.
  estimator::weight weights(const int& level_index) const;

  /// Centres fixed variables, links the covariate models to their centring
  /// and cluster means, and builds the outcome set. Nothing happens for an
  /// empty model list.
  void addOutcomes(const VariableList& list, const ModelList& models,
                   int* prior);
  /// Takes a copy of the run's conditional-effect list and binds it to the
  /// chain's models. A moderator column in standard-deviation units takes
  /// its covariate model's standard deviation, any other one that of its
  /// current values over the units of its level (`simple_sds`); a column
  /// left without either is `error_debug`.
  void addSimpleSlopes(const SimpleList& list);
  /// Refreshes `simple_sds`, then recomputes every bound conditional effect
  /// from the current draw.
  void computeSimpleSlopes();
  /// The conditional effects of the current draw, group by group.
  arma::Col<double> getSimpleSlopes() const;

  // ===== one sweep and the tuning of its Metropolis steps ====================
  void oneRep();
  void tune() const;
  void tune_check() const;
  bool tune_warning() const;
  bool hasTuningInfo() const;
  void computePostDraw() const;
  std::vector<double> getPostDraw() const;

  // ===== accessors joining the outcome set and the covariate models ==========
  arma::Col<double> getParams() const;
  arma::Col<double> getParams(unsigned column) const;
  unsigned getTotalParams() const;
  unsigned getTotalParams(unsigned column) const;
  unsigned getCovariateModelNumParams() const;
  unsigned getCovariateEstimatedNParams() const;
  unsigned getNumberCorrelations() const;
  arma::Cube<double> getLikelihoods() const;
  arma::Col<double> getCorrelations() const;

  // ===== imputed data sets ===================================================
  arma::Mat<double> getData(const bool& latent, const bool& predicted, const bool& residual);
  arma::Mat<double> getData();
  arma::Mat<double> getLatent() const;
  std::vector<std::string> dataNames(const VariableList& list, const ModelList& models,
                                     const bool& latent, const bool& predicted,
                                     const bool& residual) const;

  // ===== report sections (defined with the results) ==========================
  void printCorrelations(FILE* out, const ModelList& models, const Summary& summary) const;
  void printTuningInfo(FILE* out, const VariableList& list, const ModelList& models,
                       const bool& all) const;
  void printInfo(FILE* out, const VariableList& list, const ModelList& models) const;
  int printOutcomes(FILE* out, const VariableList& list, const ModelList& models,
                    const Summary& estimates, const Summary& simple) const;
  int printSimpleSlopes(FILE* out, const unsigned& model_index, const Model& model,
                        const arma::Mat<double>& statistics,
                        const std::vector<std::string>& column_names) const;
  void printCovariates(FILE* out, const VariableList& list, const Summary& summary) const;
  void printParameterLabels(FILE* out, const VariableList& list, const ModelList& models,
                            const Summary& burn) const;
  void printParameterLabelsFile(FILE* out, const VariableList& list,
                                const ModelList& models) const;
  void printWaldTest(FILE* out, const model::waldtest& test, const arma::Mat<double>& draws) const;  // Wald-test report

 private:
  // Level tables from the identifier values (one column per cluster level).
  void buildLevels(const arma::Mat<double>& ids);
  // Normalised sampling weights; nothing without weight variables.
  void buildWeights(const VariableList& list);
  // Fixed variables of the covariate side centred in place in `data`.
  void centerFixed(const data::variable& var);

  // ===== covariate-model set-up ==============================================
  // Steps run by the constructor in this order, on the covariate values (one
  // column per covariate column; centred outcomes by their own, uncentred
  // column). `level_variance` is all ones before the screening; `column_fixed`
  // and the nominal tables are filled before the models are built;
  // `level_components` holds zero matrices before it is filled.
  // Clears the levels of each covariate column whose share of its variance
  // is too small (`error` for a group-mean-centred variable without
  // variance between clusters).
  void screenVariances(const VariableList& list, const arma::Mat<double>& covariate_values,
                       const double& icc_cutoff);
  // One covariate model per modelled variable, in covariate-side order, from
  // the installed factory; starting values are drawn from `rng` variable by
  // variable. `error` when sampling weights are set.
  void buildCovariateModels(const VariableList& list, const arma::Mat<double>& covariate_values,
                            const int& covariate_prior);
  // The models' deviations at every level they have, and the fixed variables
  // at their own level about their overall mean.
  void fillLevelComponents(const VariableList& list);
  // Imputing models write their starting values into `data`.
  void writeFirstImputations();
  // Variance record of covariate column c.
  std::vector<double> columnRecord(const arma::Mat<double>& covariate_values,
                                   const arma::uword& c) const;
  // ===== end of covariate-model set-up =======================================
};

/// Debug dump of the covariate-model tables.
std::ostream& operator<<(std::ostream& out, const Mcmc& mcmc);

}  // namespace sem
}  // namespace velto

#endif
