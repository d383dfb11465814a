#ifndef VELTO_SEM_MODELS_ONE_VAR_HPP
#define VELTO_SEM_MODELS_ONE_VAR_HPP

#include <armadillo>

#include <memory>
#include <ostream>
#include <vector>

#include "core/centering.hpp"
#include "core/random.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/tune.hpp"
#include "sem/framework/variable.hpp"
#include "sem/models/covariate/component.hpp"
#include "sem/models/covariate/covariate_steps.hpp"

namespace velto {
namespace sem {

/// The covariate model of a continuous or latent predictor: a grand mean plus
/// one component per level from the variable's own level up to the first
/// level without variability (J components). Component j holds the values at
/// relative level j (the variable itself for j = 0, its latent cluster means
/// above), regressed on that level's predictors, around the value of the
/// enclosing cluster one level up (the grand mean above the highest).
///
/// Notation of the comments: s_j, gamma_j, sigma2_j the scores, coefficients
/// and residual variance of component j; mu the grand mean; P_j the parent
/// row of every unit of component j; R_j the unit of component j of every
/// data row.
class OneVar : public virtual Variable {
 public:
  std::shared_ptr<Random> rng;
  double grand_mean;
  /// Per component: the start variance, later the level's total variance
  /// (residual plus explained by the predictors).
  std::vector<double> level_variances;
  /// Index 0: the own level.
  std::vector<std::unique_ptr<Component>> components;
  /// Units of the own level to impute (rows of component 0).
  arma::Col<arma::uword> missing_units;
  /// Entry j: the row in component j + 1 of every unit of component j.
  std::vector<arma::Col<arma::uword>*> parent_index;
  /// Entry j: the number of clusters of component j + 1.
  std::vector<unsigned*> cluster_counts;
  /// Entry j: the units of component j grouped by their cluster one level up.
  std::vector<estimator::cluster::selector*> selectors;
  /// Entry j: the unit of component j of every data row (empty at the data
  /// rows themselves).
  std::vector<arma::Col<arma::uword>*> row_index;
  /// Entry j: the number of units of component j in every cluster one up.
  std::vector<arma::Col<double>> cluster_sizes;
  /// Length of `params`, fixed at construction.
  unsigned num_params;
  /// [0] imputation, [1 .. levels_above] level values, last the grand mean.
  std::vector<tune_obj> tune_records;
  /// Absolute level of the highest component, where the grand mean is drawn.
  unsigned mean_level;
  /// The current draw's total standard deviation of the variable as the
  /// outcome models see it; handed out by `sd`, so its address is fixed.
  double total_sd = 1.0;
  /// One 1.0 per level above the own level; handed out by `sdLatentMeans`.
  std::vector<double> latent_sd;

  /// `values`: the variable at its own level with starting values at the
  /// `missing` units; `predictors` and `no_variance` one entry per level from
  /// the own level up (the first flag clear, set flags end the parts);
  /// `cluster_counts`, `parent_index` and `selectors` one entry per part but
  /// the highest, `row_index` one per part; `start_variances` the variance
  /// record (within mean square, then one component per level above), empty
  /// for a variable at the top level. The parts start from the record's
  /// first J entries, made usable by `make_positive`. `error_debug` for
  /// arguments that do not fit together.
  OneVar(const arma::Mat<double>& values, const arma::Col<arma::uword>& missing,
         const arma::Col<arma::uword>& columns,
         const std::vector<arma::Col<arma::uword>>& predictors, std::shared_ptr<Random> rng,
         const std::vector<unsigned*>& cluster_counts,
         const std::vector<arma::Col<arma::uword>*>& parent_index,
         const std::vector<estimator::cluster::selector*>& selectors, const unsigned& levels,
         const int& kind, const arma::Col<arma::uword>& data_columns,
         const std::vector<arma::Col<arma::uword>*>& row_index,
         const std::vector<bool>& no_variance, const int& prior_code,
         const std::vector<double>& start_variances);

  // The `Variable` interface. Every covariate model declares it whole: the
  // bodies differ by the scale the model hands out (here the values
  // themselves; category values for an ordinal, probabilities for a nominal
  // variable), while the steps they share live in `covariate_steps`.
  void drawComponent(const Estimator& outcomes, const arma::Mat<double>& data,
                     const index_column& mean_columns, const unsigned& l,
                     const arma::Mat<double>& Y, const arma::Mat<double>& X) override;
  void drawComponent(const unsigned& l, const arma::Mat<double>& Y,
                     const arma::Mat<double>& X) override;
  /// Nothing: the own level of a continuous variable has no latent values.
  void drawComponent(const arma::Mat<double>& X) const override;
  void drawParam(const unsigned& l, const arma::Mat<double>& X) const override;
  void drawImputation(const arma::Mat<double>& X) override;
  void drawImputation(const Estimator& outcomes, const arma::Mat<double>& data,
                      const arma::Mat<double>& X) override;
  void drawGrandMean(const arma::Mat<double>& X) override;
  void drawGrandMean(const Estimator& outcomes, const arma::Mat<double>& X,
                     const arma::Mat<double>& data, const index_column& mean_columns) override;
  ~OneVar() override;

  unsigned grandMeanLevel() const override { return mean_level; }
  arma::Mat<double> deviation(const unsigned& l) const override;
  bool isDeviation(const unsigned& l) const override { return l < components.size(); }
  arma::Mat<double> data() const override;
  arma::Mat<double> uncenteredData() const override;
  arma::Col<double> params() const override;
  unsigned numParams() const override { return num_params; }
  unsigned n_estimated() const override;
  unsigned numThresh() const override { return 0; }
  void tune(const bool& with_outcomes) override;
  tune_results tuneResults() const override;
  arma::Mat<double> latentMeans() const override;
  arma::Mat<double> getLatent() const override;
  std::vector<const double*> sd() const override { return {&total_sd}; }
  std::vector<const double*> sdLatentMeans() const override;
  double getMissingPercent() const override;
  score_function setScoreFunction() override;
  data_function dataFunction() const override;
  void print_debug(std::ostream& os) const override;

  /// Recomputes the total variance of component l from the design X of its
  /// level, and `total_sd`.
  void variances(const unsigned& l, const arma::Mat<double>& X);

 private:
  lm centring() const { return static_cast<lm>(centering_kind); }
  lm means_centring() const { return static_cast<lm>(means_kind); }
  arma::uword data_rows() const;
  /// The unit of component j of every data row; null when the units are the
  /// data rows.
  const arma::uword* units_of_rows(const unsigned& j) const;
  /// Values per unit of component j, one row per data row.
  arma::Mat<double> expanded(const arma::Mat<double>& values, const unsigned& j) const;
  /// Conditional mean of every missing unit, into `missing_mean`.
  void imputationMean(const arma::Mat<double>& X);
  /// Copies `data` into `proposal_data`.
  void copyData(const arma::Mat<double>& data);
  /// Writes the own values `s0` (per unit of component 0), centred as the
  /// variable is, into the variable's columns of `proposal_data`.
  void writeOwnValues(const arma::Mat<double>& s0, const double& mu);

  /// Scratch sized at construction, one set per component, so that the
  /// steps allocate nothing (the likelihoods the estimator returns excepted).
  using level_work = covariate_steps::level_scratch;
  std::vector<level_work> work;
  arma::Mat<double> missing_mean;    ///< per missing unit
  arma::Mat<double> missing_values;  ///< per missing unit: the new values
  /// The working data with a proposal written in; sized on its first use.
  arma::Mat<double> proposal_data;
  /// Offsets of the coefficient steps, one per component.
  mutable std::vector<arma::Mat<double>> offsets;
};

}  // namespace sem
}  // namespace velto

#endif
